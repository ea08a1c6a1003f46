/*
 * Reading side of the identification blob codec: the checksum, the record and element
 * walk, and the typed element getters.
 *
 * Every position is checked against the record area before a byte there is read. A record
 * whose header would lie past the area is invalid without being read; the length rule is
 * evaluated in int arithmetic so that it cannot wrap for records near the end of the area.
 */
#include "qim/driver/tlv_codec.hpp"

#include <cstring>

namespace {

// Largest record offset whose 4-byte header still lies inside the area; a record at O must
// also satisfy L < record_limit - O, which leaves room for the byte that closes the area.
constexpr int record_limit = static_cast<int>(tlv_area_size) - 4;

const std::uint8_t *area_of(const std::uint8_t *blob) {
    return blob + tlv_header_size;
}

std::uint16_t read_u16(const std::uint8_t *p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

// Length L of the record at `offset` when its header is sound (inside the area, format 2,
// 2 <= L < 1020 - offset), else -1. The checksum is not looked at.
int sound_record_length(const std::uint8_t *blob, int offset) {
    if (offset < 0 || offset > record_limit) {
        return -1;
    }
    const std::uint8_t *record = area_of(blob) + offset;
    const int length = read_u16(record + 2);
    if (length < 2 || record[0] != tlv_record_format || length >= record_limit - offset) {
        return -1;
    }
    return length;
}

// The record at `offset` if it is valid (sound header and matching checksum), else null.
const std::uint8_t *valid_record(const std::uint8_t *blob, int offset) {
    const int length = sound_record_length(blob, offset);
    if (length < 0) {
        return nullptr;
    }
    const std::uint8_t *record = area_of(blob) + offset;
    const std::size_t element_bytes = static_cast<std::size_t>(length) - 2;
    const std::uint16_t stored = read_u16(record + 4 + element_bytes);
    if (tlv_checksum(record + 4, element_bytes) != stored) {
        return nullptr;
    }
    return record;
}

// The element at `element_offset` of a record of length `length` if it is valid:
// E < L - 2 and E + n + 2 < L. Both bytes read here lie inside the record.
const std::uint8_t *valid_element(const std::uint8_t *record, int length, int element_offset) {
    if (element_offset >= length - 2) {
        return nullptr;
    }
    const std::uint8_t *element = record + 4 + element_offset;
    if (element_offset + element[1] + 2 >= length) {
        return nullptr;
    }
    return element;
}

}  // namespace

std::uint16_t tlv_checksum(const std::uint8_t *data, std::size_t length) {
    std::uint16_t crc = 0xFFFF;
    for (std::size_t i = 0; i < length; ++i) {
        crc = static_cast<std::uint16_t>(crc ^ (data[i] << 8));
        for (int bit = 0; bit < 8; ++bit) {
            const bool carry = (crc & 0x8000) != 0;
            crc = static_cast<std::uint16_t>(crc << 1);
            if (carry) {
                crc = static_cast<std::uint16_t>(crc ^ 0x1021);
            }
        }
    }
    return crc;
}

const std::uint8_t *tlv_first_record(const std::uint8_t *blob, tlv_cursor *cursor) {
    cursor->blob = blob;
    cursor->record_offset = 0;
    cursor->element_offset = 0;
    return valid_record(blob, 0);
}

const std::uint8_t *tlv_next_record(tlv_cursor *cursor) {
    const int length = sound_record_length(cursor->blob, cursor->record_offset);
    if (length < 0) {
        return nullptr;
    }
    const int next = cursor->record_offset + 4 + length;
    const std::uint8_t *record = valid_record(cursor->blob, next);
    if (record == nullptr) {
        return nullptr;
    }
    cursor->record_offset = static_cast<std::uint16_t>(next);
    cursor->element_offset = 0;
    return record;
}

std::uint8_t tlv_record_kind(const std::uint8_t *record) {
    return record[1];
}

const std::uint8_t *tlv_first_element(tlv_cursor *cursor) {
    cursor->element_offset = 0;
    const int length = sound_record_length(cursor->blob, cursor->record_offset);
    if (length < 0) {
        return nullptr;
    }
    return valid_element(area_of(cursor->blob) + cursor->record_offset, length, 0);
}

const std::uint8_t *tlv_next_element(tlv_cursor *cursor) {
    const int length = sound_record_length(cursor->blob, cursor->record_offset);
    if (length < 0) {
        return nullptr;
    }
    const std::uint8_t *record = area_of(cursor->blob) + cursor->record_offset;
    const int current = cursor->element_offset;
    if (current >= length - 2) {
        return nullptr;
    }
    const int next = current + record[4 + current + 1] + 2;
    if (next >= length) {
        return nullptr;
    }
    cursor->element_offset = static_cast<std::uint16_t>(next);
    return valid_element(record, length, next);
}

const std::uint8_t *tlv_current_element(const tlv_cursor *cursor) {
    const int length = sound_record_length(cursor->blob, cursor->record_offset);
    if (length < 0) {
        return nullptr;
    }
    return valid_element(area_of(cursor->blob) + cursor->record_offset, length,
                         cursor->element_offset);
}

const std::uint8_t *tlv_find_element(tlv_cursor *cursor, std::uint8_t tag) {
    for (const std::uint8_t *element = tlv_first_element(cursor); element != nullptr;
         element = tlv_next_element(cursor)) {
        if (tlv_tag(element) == tag) {
            return element;
        }
    }
    return nullptr;
}

const std::uint8_t *tlv_find_record(const std::uint8_t *blob, tlv_cursor *cursor,
                                    std::uint8_t kind) {
    for (const std::uint8_t *record = tlv_first_record(blob, cursor); record != nullptr;
         record = tlv_next_record(cursor)) {
        if (tlv_record_kind(record) == kind) {
            return record;
        }
    }
    return nullptr;
}

std::size_t tlv_copy_element(const std::uint8_t *element, void *buffer, std::size_t size) {
    const std::size_t n = element[1];
    if (size < n) {
        return 0;
    }
    std::memcpy(buffer, element + 2, n);
    return n;
}

std::uint8_t tlv_tag(const std::uint8_t *element) {
    return element[0];
}

bool tlv_get_bool(const std::uint8_t *element) {
    return element[2] != 0;
}

std::uint8_t tlv_get_u8(const std::uint8_t *element) {
    return element[2];
}

std::uint16_t tlv_get_u16(const std::uint8_t *element) {
    if (element[1] < 2) {
        return element[2];
    }
    return read_u16(element + 2);
}

std::uint32_t tlv_get_u32(const std::uint8_t *element) {
    const std::uint8_t n = element[1];
    if (n > 3) {
        const std::uint8_t *d = element + 2;
        return static_cast<std::uint32_t>(d[0]) | (static_cast<std::uint32_t>(d[1]) << 8) |
               (static_cast<std::uint32_t>(d[2]) << 16) | (static_cast<std::uint32_t>(d[3]) << 24);
    }
    if (n < 2) {
        return element[2];
    }
    return read_u16(element + 2);
}

void tlv_get_string(const std::uint8_t *element, char *buffer, std::size_t size) {
    if (size == 0) {
        return;
    }
    std::size_t n = element[1];
    if (n > size - 1) {
        n = size - 1;
    }
    std::memcpy(buffer, element + 2, n);
    buffer[n] = '\0';
}
