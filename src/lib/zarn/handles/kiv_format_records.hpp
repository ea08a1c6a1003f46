/*
 * The two records of a low-level format: the format query ('h'74), with which the driver
 * tells the limits of a proposed format, and the format request ('h'75) itself. The device
 * kind sends the query too (zero-filled, for its factory size), and the sure-erase
 * operation re-formats with the request.
 *
 * Packed, little-endian, sized as their request codes say and checked on every offset, so
 * the layouts hold on x86-64 and 32-bit x86 alike. Bytes not named are zero.
 */
#ifndef ZARN_HANDLES_KIV_FORMAT_RECORDS_HPP
#define ZARN_HANDLES_KIV_FORMAT_RECORDS_HPP

#include <cstddef>
#include <cstdint>

#include "qim/driver/uzcd_ioc.hpp"
#include "qim/driver/uzcd_request_table.hpp"

namespace zarn {

#pragma pack(push, 1)

// 'h'74, read and written by the driver.
struct format_query_record {
    std::uint32_t sector_size;           // +0 in: asked (0: default); out: the one used
    std::uint32_t target;                // +4 in: 2 cache, 1 ordinary
    std::uint8_t eb_index_type;          // +8 in: 0, 1 or 2
    std::uint8_t create_pstore;          // +9 in
    std::uint8_t reserved10[6];          // +10
    std::uint64_t pstore_bytes;          // +16 in: asked; out: what the driver reserves
    std::uint64_t overformat_max_bytes;  // +24 out
    std::uint8_t reserved32[8];          // +32
    std::uint64_t default_max_bytes;     // +40 out
    std::uint8_t overformat_disallowed;  // +48 out
    std::uint8_t ptrim;                  // +49 in
    std::uint8_t reserved50[6];          // +50
};

// 'h'75, sent to the driver.
struct format_request_record {
    std::uint32_t sector_size;     // +0
    std::uint32_t target;          // +4 2 cache, 1 ordinary
    std::uint32_t pstore_sectors;  // +8
    std::uint8_t reserved12[4];    // +12
    std::uint64_t sector_count;    // +16
    std::uint8_t uuid[16];         // +24
    std::uint8_t internal_149;     // +40
    std::uint8_t eb_index_type;    // +41
    std::uint8_t force;            // +42
    std::uint8_t reserved43[2];    // +43
    std::uint8_t size_mode;        // +45 2 sparse, 1 otherwise
    std::uint8_t ptrim;            // +46
    std::uint8_t atomic_writes;    // +47
    std::uint8_t reserved48[8];    // +48
};

#pragma pack(pop)

static_assert(sizeof(format_query_record) == uzcd_ioc_size(uzcd_code::format_query));
static_assert(sizeof(format_request_record) == uzcd_ioc_size(uzcd_code::format));
static_assert(offsetof(format_query_record, target) == 4);
static_assert(offsetof(format_query_record, eb_index_type) == 8);
static_assert(offsetof(format_query_record, create_pstore) == 9);
static_assert(offsetof(format_query_record, pstore_bytes) == 16);
static_assert(offsetof(format_query_record, overformat_max_bytes) == 24);
static_assert(offsetof(format_query_record, default_max_bytes) == 40);
static_assert(offsetof(format_query_record, overformat_disallowed) == 48);
static_assert(offsetof(format_query_record, ptrim) == 49);
static_assert(offsetof(format_request_record, target) == 4);
static_assert(offsetof(format_request_record, pstore_sectors) == 8);
static_assert(offsetof(format_request_record, sector_count) == 16);
static_assert(offsetof(format_request_record, uuid) == 24);
static_assert(offsetof(format_request_record, internal_149) == 40);
static_assert(offsetof(format_request_record, eb_index_type) == 41);
static_assert(offsetof(format_request_record, force) == 42);
static_assert(offsetof(format_request_record, size_mode) == 45);
static_assert(offsetof(format_request_record, ptrim) == 46);
static_assert(offsetof(format_request_record, atomic_writes) == 47);

// Target word of both records: 2 for a cache (target option 1), else 1.
inline std::uint32_t format_target_word(std::uint64_t target) {
    return target == 1 ? 2u : 1u;
}
// Index type byte of both records: values above 2 go as 2.
inline std::uint8_t format_index_type_byte(std::uint64_t eb_index_type) {
    return static_cast<std::uint8_t>(eb_index_type > 2 ? 2 : eb_index_type);
}

}  // namespace zarn

#endif
