// Byte layouts of the driver request records that several parts of the library share, or that
// the wrappers fill or convert themselves. Every record is packed, built from fixed-width
// fields with explicit reserved bytes, little-endian as the driver answers, and checked here
// on size and on every field offset, so the layouts hold on x86-64 and on 32-bit x86 alike.
// Records read by one consumer alone are laid out by that consumer; the request table checks
// their size against the request code when they are passed to a wrapper.
#pragma once

#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)

// 'h'23: the ioctl interface version the driver speaks.
struct uzcd_api_version_record {
    uint32_t major;  // +0
    uint32_t minor;  // +4
};

// 'h'50: driver version numbers, flags and the version text.
struct uzcd_version_record {
    uint32_t word0;               // +0, not read
    uint32_t api_major;           // +4 interface major as the driver reports it
    uint32_t api_minor;           // +8 interface minor
    uint32_t word12;              // +12, not read
    uint32_t word16;              // +16, not read
    uint32_t driver_major;        // +20
    uint32_t driver_minor;        // +24
    uint32_t driver_micro;        // +28
    uint32_t driver_build;        // +32, never compared
    uint8_t leb_map_present;      // +36
    uint8_t upgrade_in_progress;  // +37
    uint8_t reserved38[2];        // +38
    char text[1024];              // +40
};

// One u32 handed to the driver: channel word ('h'10, 'h'11, 'h'12), event-log mode ('h'6,
// an 8-bit value zero-extended), attach flags ('h'149), detach ('h'150, zero) and detach
// start ('h'151, zero going in, its low byte answers the ready flag).
struct uzcd_word_record {
    uint32_t value;  // +0
};

// 'h'51: the driver's per-device ioctl lock, held by a process id.
enum uzcd_ioctl_lock_op : uint32_t {
    uzcd_ioctl_lock_op_release = 0,
    uzcd_ioctl_lock_op_acquire = 1,
    uzcd_ioctl_lock_op_query = 2,
    uzcd_ioctl_lock_op_clear = 3,
};
struct uzcd_ioctl_lock_record {
    uint32_t operation;  // +0 uzcd_ioctl_lock_op
    uint32_t pid;        // +4 the caller's for acquire, 0 otherwise; the holder's after a query
};

// 'h'17: locator light. The query answers the state in the low byte of word 0.
enum uzcd_beacon_op : uint32_t {
    uzcd_beacon_op_off = 0,
    uzcd_beacon_op_on = 1,
    uzcd_beacon_op_query = 2,
};
struct uzcd_beacon_record {
    uint32_t operation;  // +0 uzcd_beacon_op; the state comes back in its low byte
    uint32_t zero;       // +4
};

// 'h'41: does the device keep a persistent LEB map.
struct uzcd_leb_map_record {
    uint32_t channel;  // +0
    uint32_t answer;   // +4 non-zero when a persistent LEB map exists
};

// 'h'114: number of good LEBs in a range.
struct uzcd_good_leb_count_record {
    uint32_t channel;    // +0
    uint16_t first_leb;  // +4
    uint16_t zero;       // +6 always sent as zero
    uint32_t count;      // +8 number of LEBs asked about
    uint32_t good;       // +12 answer
};

// 'h'5: one LEB's mapping information. Only the channel and LEB number go in; the rest is
// zero on the way in and answered by the driver although the code says "write".
inline constexpr unsigned uzcd_leb_record_banks = 12;
inline constexpr unsigned uzcd_leb_record_planes = 2;
struct uzcd_leb_record {
    uint32_t channel;      // +0
    uint16_t leb;          // +4
    uint16_t reserved6;    // +6
    uint32_t state;        // +8 LEB state (0, 1 or 2)
    uint32_t lwl_retired;  // +12 non-zero: retired by wear levelling
    // +16: pad bitmaps, one word per bank and plane (bank b, plane p at +16 + 8b + 4p).
    uint32_t pad_bitmaps[uzcd_leb_record_banks][uzcd_leb_record_planes];
};

// 'h'31: node kind.
inline constexpr uint32_t uzcd_node_kind_control = 2;
struct uzcd_node_record {
    uint32_t zero;          // +0 zero on the way in
    uint32_t kind;          // +4 answer: 2 control device
    uint8_t reserved8[80];  // +8
};

// Bytes 8..215 of the channel information record: the part the channel object keeps.
// Field comments give the offset within the whole 'h'1 record.
struct uzcd_channel_geometry {
    uint32_t erase_blocks;               // +8 (the device attribute takes the low 16 bits)
    uint32_t planes;                     // +12
    uint8_t reserved16[8];               // +16
    uint32_t banks;                      // +24
    uint32_t data_pads;                  // +28
    uint32_t parity_pads;                // +32
    uint32_t total_pads;                 // +36
    uint8_t reserved40[20];              // +40
    uint32_t pages_per_block;            // +60
    uint32_t block_bytes;                // +64
    uint8_t reserved68[4];               // +68
    uint32_t raw_block_bytes;            // +72
    uint8_t reserved76[12];              // +76
    uint32_t phys_page_bytes;            // +88
    uint32_t phys_page_oob_bytes;        // +92
    uint32_t page_bytes;                 // +96
    uint32_t raw_page_bytes;             // +100
    uint8_t reserved104[8];              // +104
    uint32_t sector_size_multiplier;     // +112
    uint8_t reserved116[12];             // +116
    uint32_t default_sector_size;        // +128
    uint8_t reserved132[16];             // +132
    uint32_t ecc_correctable_bits;       // +148
    uint32_t ecc_hw_corrected_bits;      // +152
    uint8_t reserved156[4];              // +156
    uint32_t ecc_chunk_data_bytes;       // +160
    uint32_t ecc_chunk_bytes;            // +164
    uint8_t reserved168[4];              // +168
    uint32_t expected_ecc_bits;          // +172
    uint32_t reduced_write_threshold;    // +176, hundredths of a percent
    uint32_t reserve_warning_threshold;  // +180, hundredths of a percent
    uint32_t read_only_threshold;        // +184, hundredths of a percent
    uint32_t maker_reserve;              // +188, hundredths of a percent
    uint8_t reserved192[24];             // +192
};
inline constexpr size_t uzcd_channel_geometry_offset = 8;

// 'h'1: channel geometry, ECC parameters and thresholds.
struct uzcd_channel_info_record {
    uint32_t channel;                // +0 in
    uint8_t reserved4[4];            // +4
    uzcd_channel_geometry geometry;  // +8 .. +215
    uint8_t reserved216[24];         // +216
};

// 'h'21: device state and progress, polled by the long operations.
struct uzcd_status_record {
    uint32_t channel;         // +0 in
    uint32_t state;           // +4 1 detached; 2, 4, 5 attach phases; 6 attached; 7 detaching;
                              //    8, 9 shutdown; 10 failed
    int32_t progress;         // +8 progress of the running client operation
    uint8_t reserved12[8];    // +12
    int32_t op_errno;         // +20 errno of the finished low-level operation
    uint32_t op_state;        // +24 low-level operation state: above 1 busy, 2 format/erase
    uint32_t minimal_reason;  // +28 flag bits of the minimal-mode reason
    uint8_t minimal_mode;     // +32 minimal-mode flag
    uint8_t reserved33[7];    // +33
};

// One 16-byte identification area header, as 'h'63 answers it and 'h'38/'h'39 take it.
struct uzcd_area_header {
    uint8_t bytes[16];
};

// 'h'63: headers of the two identification areas.
struct uzcd_identification_areas_record {
    uint8_t reserved0[16];    // +0
    uzcd_area_header first;   // +16
    uint8_t reserved32[16];   // +32
    uzcd_area_header second;  // +48
    uint8_t reserved64[64];   // +64
};

// 'h'38 (read) and 'h'39 (clear): an identification area.
struct uzcd_identification_record {
    uzcd_area_header header;  // +0 from the 'h'63 answer or built by the caller
    uint8_t reserved16[8];    // +16
    uint8_t blob[1032];       // +24 the identification blob as the driver returns it
};

// 'h'38 sent as the change of a card's virtual controllers: the identification code and
// length, all bytes zero but the mode and its argument.
enum uzcd_vc_change_mode : uint8_t {
    uzcd_vc_change_merge = 1,
    uzcd_vc_change_split = 2,
};
struct uzcd_vc_change_record {
    uint8_t reserved0[20];     // +0
    uint8_t mode;              // +20 uzcd_vc_change_mode
    uint8_t reserved21;        // +21
    uint16_t argument;         // +22
    uint8_t reserved24[1032];  // +24
};

// 'h'137: the erase count of a range of LEBs (the carry-over sends one LEB per record).
struct uzcd_leb_erase_count_record {
    uint32_t zero0;      // +0
    uint16_t first_leb;  // +4
    uint16_t last_leb;   // +6
    uint32_t count;      // +8
    uint32_t zero12;     // +12
};

// 'h'134 as the driver answers it: four groups, in order total, lifespan, power, thermal.
inline constexpr unsigned uzcd_write_regulation_groups = 4;
struct uzcd_write_regulation_answer_group {
    uint32_t average;             // +0 thousandths of a percent
    uint32_t window;              // +4 only the low 16 bits: averaging window in seconds
    uint64_t update_accumulator;  // +8
    uint64_t update_count;        // +16
};
struct uzcd_write_regulation_answer {
    uzcd_write_regulation_answer_group group[uzcd_write_regulation_groups];
};

// The caller's converted form of 'h'134 (uzcd_write_regulation), groups in the same order.
enum uzcd_write_regulation_group : unsigned {
    uzcd_write_regulation_total = 0,
    uzcd_write_regulation_lifespan = 1,
    uzcd_write_regulation_power = 2,
    uzcd_write_regulation_thermal = 3,
};
struct uzcd_write_regulation_group_values {
    float average_percent;        // +0
    uint16_t window_seconds;      // +4
    uint8_t reserved6[2];         // +6
    uint64_t update_accumulator;  // +8
    uint64_t update_count;        // +16
    uint32_t level;               // +24 0, 10, 20 or 30
};
struct uzcd_write_regulation_record {
    uzcd_write_regulation_group_values group[uzcd_write_regulation_groups];
};

// 'h'136: header of the per-LEB erase-count table; `count` u32 erase counts follow it in the
// same buffer (the size in the request code covers the header only).
struct uzcd_leb_erase_count_header {
    uint32_t zero;         // +0
    uint32_t count;        // +4 number of LEBs
    uint8_t reserved8[8];  // +8
    // +16: uint32_t erase_count[count], LEB 0 first
};

// 'h'45..'h'48: register and configuration-space access.
enum uzcd_csr_width : uint32_t {
    uzcd_csr_width_8 = 0,
    uzcd_csr_width_16 = 1,
    uzcd_csr_width_32 = 2,
    uzcd_csr_width_64 = 3,
};
struct uzcd_csr_ioctl_record {
    uint32_t domain;        // +0 configuration-space target; zero for register requests
    uint32_t bus;           // +4
    uint32_t device;        // +8
    uint32_t function;      // +12
    uint32_t offset;        // +16 register offset in the window, or configuration-space offset
    uint32_t width;         // +20 uzcd_csr_width
    uint32_t config_space;  // +24 1 in configuration-space requests, 0 in register requests
    uint32_t pid;           // +28 caller's process id for register requests, else 0
    uint64_t value;         // +32 written for 'h'46/'h'48, answered for 'h'45/'h'47
};

// 'h'2: the fixed part of a raw flash command. The data to write (or the room for the data
// to read) follows it in the caller's buffer; the request code covers the fixed part only.
inline constexpr uint32_t uzcd_raw_no_address = 0xFFFFFFFFu;
enum uzcd_raw_class : uint32_t {
    uzcd_raw_class_erase = 0,
    uzcd_raw_class_send = 1,
    uzcd_raw_class_receive = 2,
    uzcd_raw_class_no_data = 4,
    uzcd_raw_class_page_write = 6,
};
struct uzcd_raw_command_record {
    uint32_t result[15];        // +0 answered by the driver, copied into the channel
    uint32_t channel;           // +60
    uint32_t command_class;     // +64 uzcd_raw_class
    uint32_t operation[2];      // +68, +72
    uint32_t address[2];        // +76, +80 uzcd_raw_no_address for none
    uint32_t page_address;      // +84 as the page query answers it
    uint16_t block;             // +88 erase block number
    uint8_t reserved90[2];      // +90
    uint32_t value;             // +92
    uint32_t data_length;       // +96 bytes following the fixed part
    uint32_t counts[3];         // +100
    uint8_t reserved112[3848];  // +112
    // +3960: data_length bytes of data
};

// 'h'128: the number of pages of one erase block.
struct uzcd_raw_pages_record {
    uint16_t block;         // +0 in
    uint16_t pages;         // +2 out
    uint32_t answers[2];    // +4, +8 out, unused
    uint8_t reserved12[4];  // +12
};

// 'h'129: where one page lies and how much it takes. The three answers go in as
// uzcd_raw_no_address, so that value means the driver gave none.
struct uzcd_raw_page_record {
    uint16_t block;          // +0 in
    uint16_t page;           // +2 in
    uint32_t length;         // +4 out: bytes a write of the page carries
    uint32_t page_address;   // +8 out
    uint32_t third;          // +12 out, unused
    uint8_t reserved16[16];  // +16
};

#pragma pack(pop)

#define UZCD_ASSERT_OFFSET(record, field, offset) \
    static_assert(offsetof(record, field) == (offset), #record "." #field " lies at " #offset)

UZCD_ASSERT_OFFSET(uzcd_api_version_record, major, 0);
UZCD_ASSERT_OFFSET(uzcd_api_version_record, minor, 4);

UZCD_ASSERT_OFFSET(uzcd_version_record, api_major, 4);
UZCD_ASSERT_OFFSET(uzcd_version_record, api_minor, 8);
UZCD_ASSERT_OFFSET(uzcd_version_record, driver_major, 20);
UZCD_ASSERT_OFFSET(uzcd_version_record, driver_minor, 24);
UZCD_ASSERT_OFFSET(uzcd_version_record, driver_micro, 28);
UZCD_ASSERT_OFFSET(uzcd_version_record, driver_build, 32);
UZCD_ASSERT_OFFSET(uzcd_version_record, leb_map_present, 36);
UZCD_ASSERT_OFFSET(uzcd_version_record, upgrade_in_progress, 37);
UZCD_ASSERT_OFFSET(uzcd_version_record, text, 40);

UZCD_ASSERT_OFFSET(uzcd_ioctl_lock_record, pid, 4);
UZCD_ASSERT_OFFSET(uzcd_beacon_record, zero, 4);
UZCD_ASSERT_OFFSET(uzcd_leb_map_record, answer, 4);

UZCD_ASSERT_OFFSET(uzcd_good_leb_count_record, first_leb, 4);
UZCD_ASSERT_OFFSET(uzcd_good_leb_count_record, zero, 6);
UZCD_ASSERT_OFFSET(uzcd_good_leb_count_record, count, 8);
UZCD_ASSERT_OFFSET(uzcd_good_leb_count_record, good, 12);

UZCD_ASSERT_OFFSET(uzcd_leb_record, leb, 4);
UZCD_ASSERT_OFFSET(uzcd_leb_record, state, 8);
UZCD_ASSERT_OFFSET(uzcd_leb_record, lwl_retired, 12);
UZCD_ASSERT_OFFSET(uzcd_leb_record, pad_bitmaps, 16);

UZCD_ASSERT_OFFSET(uzcd_node_record, kind, 4);

#define UZCD_ASSERT_GEOMETRY(field, offset)                                                \
    static_assert(                                                                         \
        uzcd_channel_geometry_offset + offsetof(uzcd_channel_geometry, field) == (offset), \
        "channel information " #field " lies at " #offset)
UZCD_ASSERT_GEOMETRY(erase_blocks, 8);
UZCD_ASSERT_GEOMETRY(planes, 12);
UZCD_ASSERT_GEOMETRY(banks, 24);
UZCD_ASSERT_GEOMETRY(data_pads, 28);
UZCD_ASSERT_GEOMETRY(parity_pads, 32);
UZCD_ASSERT_GEOMETRY(total_pads, 36);
UZCD_ASSERT_GEOMETRY(pages_per_block, 60);
UZCD_ASSERT_GEOMETRY(block_bytes, 64);
UZCD_ASSERT_GEOMETRY(raw_block_bytes, 72);
UZCD_ASSERT_GEOMETRY(phys_page_bytes, 88);
UZCD_ASSERT_GEOMETRY(phys_page_oob_bytes, 92);
UZCD_ASSERT_GEOMETRY(page_bytes, 96);
UZCD_ASSERT_GEOMETRY(raw_page_bytes, 100);
UZCD_ASSERT_GEOMETRY(sector_size_multiplier, 112);
UZCD_ASSERT_GEOMETRY(default_sector_size, 128);
UZCD_ASSERT_GEOMETRY(ecc_correctable_bits, 148);
UZCD_ASSERT_GEOMETRY(ecc_hw_corrected_bits, 152);
UZCD_ASSERT_GEOMETRY(ecc_chunk_data_bytes, 160);
UZCD_ASSERT_GEOMETRY(ecc_chunk_bytes, 164);
UZCD_ASSERT_GEOMETRY(expected_ecc_bits, 172);
UZCD_ASSERT_GEOMETRY(reduced_write_threshold, 176);
UZCD_ASSERT_GEOMETRY(reserve_warning_threshold, 180);
UZCD_ASSERT_GEOMETRY(read_only_threshold, 184);
UZCD_ASSERT_GEOMETRY(maker_reserve, 188);
#undef UZCD_ASSERT_GEOMETRY
static_assert(sizeof(uzcd_channel_geometry) == 208, "the channel object keeps bytes 8..215");
UZCD_ASSERT_OFFSET(uzcd_channel_info_record, geometry, uzcd_channel_geometry_offset);

UZCD_ASSERT_OFFSET(uzcd_status_record, state, 4);
UZCD_ASSERT_OFFSET(uzcd_status_record, progress, 8);
UZCD_ASSERT_OFFSET(uzcd_status_record, op_errno, 20);
UZCD_ASSERT_OFFSET(uzcd_status_record, op_state, 24);
UZCD_ASSERT_OFFSET(uzcd_status_record, minimal_reason, 28);
UZCD_ASSERT_OFFSET(uzcd_status_record, minimal_mode, 32);

static_assert(sizeof(uzcd_area_header) == 16);
UZCD_ASSERT_OFFSET(uzcd_identification_areas_record, first, 16);
UZCD_ASSERT_OFFSET(uzcd_identification_areas_record, second, 48);
UZCD_ASSERT_OFFSET(uzcd_identification_record, blob, 24);

static_assert(sizeof(uzcd_vc_change_record) == sizeof(uzcd_identification_record));
UZCD_ASSERT_OFFSET(uzcd_vc_change_record, mode, 20);
UZCD_ASSERT_OFFSET(uzcd_vc_change_record, argument, 22);
static_assert(sizeof(uzcd_leb_erase_count_record) == 16);
UZCD_ASSERT_OFFSET(uzcd_leb_erase_count_record, first_leb, 4);
UZCD_ASSERT_OFFSET(uzcd_leb_erase_count_record, last_leb, 6);
UZCD_ASSERT_OFFSET(uzcd_leb_erase_count_record, count, 8);

static_assert(sizeof(uzcd_write_regulation_answer_group) == 24);
UZCD_ASSERT_OFFSET(uzcd_write_regulation_answer_group, window, 4);
UZCD_ASSERT_OFFSET(uzcd_write_regulation_answer_group, update_accumulator, 8);
UZCD_ASSERT_OFFSET(uzcd_write_regulation_answer_group, update_count, 16);
static_assert(sizeof(uzcd_write_regulation_group_values) == 28);
UZCD_ASSERT_OFFSET(uzcd_write_regulation_group_values, window_seconds, 4);
UZCD_ASSERT_OFFSET(uzcd_write_regulation_group_values, update_accumulator, 8);
UZCD_ASSERT_OFFSET(uzcd_write_regulation_group_values, update_count, 16);
UZCD_ASSERT_OFFSET(uzcd_write_regulation_group_values, level, 24);
static_assert(sizeof(uzcd_write_regulation_record) == 112, "the caller's record is 112 bytes");

UZCD_ASSERT_OFFSET(uzcd_leb_erase_count_header, count, 4);

UZCD_ASSERT_OFFSET(uzcd_csr_ioctl_record, offset, 16);
UZCD_ASSERT_OFFSET(uzcd_csr_ioctl_record, width, 20);
UZCD_ASSERT_OFFSET(uzcd_csr_ioctl_record, config_space, 24);
UZCD_ASSERT_OFFSET(uzcd_csr_ioctl_record, pid, 28);
UZCD_ASSERT_OFFSET(uzcd_csr_ioctl_record, value, 32);

static_assert(sizeof(uzcd_raw_command_record) == 3960, "the fixed part of a raw command");
UZCD_ASSERT_OFFSET(uzcd_raw_command_record, channel, 60);
UZCD_ASSERT_OFFSET(uzcd_raw_command_record, command_class, 64);
UZCD_ASSERT_OFFSET(uzcd_raw_command_record, operation, 68);
UZCD_ASSERT_OFFSET(uzcd_raw_command_record, address, 76);
UZCD_ASSERT_OFFSET(uzcd_raw_command_record, page_address, 84);
UZCD_ASSERT_OFFSET(uzcd_raw_command_record, block, 88);
UZCD_ASSERT_OFFSET(uzcd_raw_command_record, value, 92);
UZCD_ASSERT_OFFSET(uzcd_raw_command_record, data_length, 96);
UZCD_ASSERT_OFFSET(uzcd_raw_command_record, counts, 100);
static_assert(sizeof(uzcd_raw_pages_record) == 16);
UZCD_ASSERT_OFFSET(uzcd_raw_pages_record, pages, 2);
UZCD_ASSERT_OFFSET(uzcd_raw_pages_record, answers, 4);
static_assert(sizeof(uzcd_raw_page_record) == 32);
UZCD_ASSERT_OFFSET(uzcd_raw_page_record, page, 2);
UZCD_ASSERT_OFFSET(uzcd_raw_page_record, length, 4);
UZCD_ASSERT_OFFSET(uzcd_raw_page_record, page_address, 8);
UZCD_ASSERT_OFFSET(uzcd_raw_page_record, third, 12);
