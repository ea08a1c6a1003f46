/*
 * Writing side of the identification blob codec. Simulator fixtures and tests build
 * identification blobs with it; the library itself never writes one to a card.
 *
 * The used length in the blob header counts the bytes of the record area in use. Every
 * addition checks that its bytes fit in the 1024-byte area before it writes, so closing a
 * full record or a full area fails instead of writing past the blob.
 */
#include "qim/driver/tlv_codec.hpp"

#include <cstring>

namespace {

// Limits of the element adders, as used lengths above which they refuse.
constexpr unsigned begin_record_limit = 1017;
constexpr unsigned add_u8_limit = 1021;
constexpr unsigned add_u16_limit = 1020;
constexpr unsigned add_u32_limit = 1018;
constexpr std::size_t max_element_data = 253;

std::uint8_t *area_of(std::uint8_t *blob) {
    return blob + tlv_header_size;
}

void store_u16(std::uint8_t *p, std::uint16_t value) {
    p[0] = static_cast<std::uint8_t>(value & 0xFF);
    p[1] = static_cast<std::uint8_t>(value >> 8);
}

std::uint16_t load_u16(const std::uint8_t *p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

void set_used_length(std::uint8_t *blob, unsigned used) {
    store_u16(blob, static_cast<std::uint16_t>(used));
}

// True when `record` is the record open at the end of the used part of the area: it lies
// inside the area and its elements end exactly at the used length.
bool is_open_record(std::uint8_t *blob, const std::uint8_t *record) {
    const std::uint8_t *area = area_of(blob);
    const unsigned used = tlv_used_length(blob);
    if (used > tlv_area_size || record < area || record + 4 > area + used) {
        return false;
    }
    const auto offset = static_cast<unsigned>(record - area);
    return offset + 4 + load_u16(record + 2) == used;
}

// Appends one element {tag, n, data} after checking the limit the caller's adder uses.
int append(std::uint8_t *blob, std::uint8_t *record, unsigned limit, std::uint8_t tag,
           const void *data, std::size_t n) {
    if (!is_open_record(blob, record)) {
        return -1;
    }
    const unsigned used = tlv_used_length(blob);
    if (used > limit || used + n + 2 > tlv_area_size) {
        return -1;
    }
    std::uint8_t *end = area_of(blob) + used;
    end[0] = tag;
    end[1] = static_cast<std::uint8_t>(n);
    if (n > 0) {
        std::memcpy(end + 2, data, n);
    }
    const auto grown = static_cast<std::uint16_t>(n + 2);
    store_u16(record + 2, static_cast<std::uint16_t>(load_u16(record + 2) + grown));
    set_used_length(blob, used + grown);
    return 0;
}

}  // namespace

void tlv_init(std::uint8_t *blob) {
    set_used_length(blob, 0);
    std::memset(area_of(blob), 0xFF, tlv_area_size);
}

std::uint16_t tlv_used_length(const std::uint8_t *blob) {
    return load_u16(blob);
}

std::uint8_t *tlv_begin_record(std::uint8_t *blob, std::uint8_t kind) {
    const unsigned used = tlv_used_length(blob);
    if (used > begin_record_limit) {
        return nullptr;
    }
    std::uint8_t *record = area_of(blob) + used;
    record[0] = tlv_record_format;
    record[1] = kind;
    store_u16(record + 2, 0);
    // A marker after the new header; the first element overwrites it.
    record[4] = 0x55;
    set_used_length(blob, used + 4);
    return record;
}

int tlv_add_u8(std::uint8_t *blob, std::uint8_t *record, std::uint8_t tag, std::uint8_t value) {
    return append(blob, record, add_u8_limit, tag, &value, 1);
}

int tlv_add_u16(std::uint8_t *blob, std::uint8_t *record, std::uint8_t tag, std::uint16_t value) {
    std::uint8_t bytes[2];
    store_u16(bytes, value);
    return append(blob, record, add_u16_limit, tag, bytes, sizeof bytes);
}

int tlv_add_u32(std::uint8_t *blob, std::uint8_t *record, std::uint8_t tag, std::uint32_t value) {
    std::uint8_t bytes[4];
    store_u16(bytes, static_cast<std::uint16_t>(value & 0xFFFF));
    store_u16(bytes + 2, static_cast<std::uint16_t>(value >> 16));
    return append(blob, record, add_u32_limit, tag, bytes, sizeof bytes);
}

int tlv_add_bytes(std::uint8_t *blob, std::uint8_t *record, std::uint8_t tag, const void *data,
                  std::size_t n) {
    if (n > max_element_data) {
        return -1;
    }
    return append(blob, record, tlv_area_size, tag, data, n);
}

int tlv_add_string(std::uint8_t *blob, std::uint8_t *record, std::uint8_t tag, const char *text,
                   std::size_t length) {
    return tlv_add_bytes(blob, record, tag, text, length);
}

int tlv_add_element(std::uint8_t *blob, std::uint8_t *record, const std::uint8_t *element) {
    return tlv_add_bytes(blob, record, element[0], element + 2, element[1]);
}

int tlv_end_record(std::uint8_t *blob, std::uint8_t *record) {
    if (!is_open_record(blob, record)) {
        return -1;
    }
    const unsigned used = tlv_used_length(blob);
    if (used + 2 > tlv_area_size) {
        return -1;
    }
    const std::uint16_t length = load_u16(record + 2);
    store_u16(record + 4 + length, tlv_checksum(record + 4, length));
    store_u16(record + 2, static_cast<std::uint16_t>(length + 2));
    set_used_length(blob, used + 2);
    return 0;
}

int tlv_end_area(std::uint8_t *blob) {
    const unsigned used = tlv_used_length(blob);
    if (used + 1 > tlv_area_size) {
        return -1;
    }
    area_of(blob)[used] = 0;
    set_used_length(blob, used + 1);
    return 0;
}
