// Byte layouts of the configuration store requests ('h'224 to 'h'231). Packed, fixed-width,
// little-endian as the driver reads and answers them, and checked on size and offsets so
// they hold on x86-64 and 32-bit x86 alike; the request table checks each against its code
// when it is passed to a wrapper.
#pragma once

#include <cstddef>
#include <cstdint>

#include "qim/driver/uzcd_request_table.hpp"

#pragma pack(push, 1)

// An entry's key as the driver lays it out in every request that names one.
struct pps_key_bytes {
    uint16_t type;       // +0
    uint16_t first_id;   // +2
    uint16_t reserved4;  // +4, zero
    uint16_t second_id;  // +6
};

// 'h'228: delete one entry.
struct pps_key {
    pps_key_bytes key;     // +0
    uint8_t reserved8[8];  // +8, zero
};

// Header of 'h'226 and 'h'227; the data space follows it in the same buffer.
struct pps_entry {
    pps_key_bytes key;  // +0
    uint32_t capacity;  // +8 bytes of data space after the header
    uint32_t length;    // +12 bytes of data held
    // data follows
};

// 'h'224: six words the module passes on without interpreting them.
struct pps_info_record {
    uint32_t word[6];  // +0
};

// 'h'225.
struct pps_control_block {
    uint8_t value8;        // +0
    uint8_t reserved1[7];  // +1, zero
    uint32_t value_a;      // +8
    uint32_t value_b;      // +12
};

// 'h'229 and 'h'230. The driver keeps its walk position in `cursor`, which goes back to it
// unchanged on every step.
struct pps_enum_block {
    uint32_t mode;        // +0 pps_enum_mode
    uint16_t type;        // +4 type filter (modes 2 and 3)
    uint16_t first_id;    // +6 first-id filter (mode 3)
    pps_key_bytes found;  // +8 key of the entry found
    uint32_t length;      // +16 data length of the entry found
    uint8_t cursor[20];   // +20
};

// 'h'231.
struct pps_query_block {
    uint16_t kind;           // +0 pps_query_kind
    uint16_t number;         // +2
    uint8_t reserved4[4];    // +4, zero
    unsigned char uuid[16];  // +8
};

#pragma pack(pop)

inline constexpr size_t pps_entry_header_size = sizeof(pps_entry);

static_assert(sizeof(pps_key_bytes) == 8);
static_assert(offsetof(pps_key_bytes, first_id) == 2 && offsetof(pps_key_bytes, second_id) == 6);
static_assert(sizeof(pps_key) == uzcd_ioc_size(uzcd_code::pps_delete));
static_assert(sizeof(pps_entry) == uzcd_ioc_size(uzcd_code::pps_write));
static_assert(sizeof(pps_entry) == uzcd_ioc_size(uzcd_code::pps_read));
static_assert(offsetof(pps_entry, capacity) == 8 && offsetof(pps_entry, length) == 12);
static_assert(sizeof(pps_info_record) == uzcd_ioc_size(uzcd_code::pps_info));
static_assert(sizeof(pps_control_block) == uzcd_ioc_size(uzcd_code::pps_control));
static_assert(offsetof(pps_control_block, value_a) == 8 &&
              offsetof(pps_control_block, value_b) == 12);
static_assert(sizeof(pps_enum_block) == uzcd_ioc_size(uzcd_code::pps_enum_first));
static_assert(sizeof(pps_enum_block) == uzcd_ioc_size(uzcd_code::pps_enum_next));
static_assert(offsetof(pps_enum_block, type) == 4 && offsetof(pps_enum_block, first_id) == 6 &&
              offsetof(pps_enum_block, found) == 8 && offsetof(pps_enum_block, length) == 16 &&
              offsetof(pps_enum_block, cursor) == 20);
static_assert(sizeof(pps_query_block) == uzcd_ioc_size(uzcd_code::pps_query));
static_assert(offsetof(pps_query_block, number) == 2 && offsetof(pps_query_block, uuid) == 8);
