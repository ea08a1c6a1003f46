/*
 * Helpers of the identification blob tests: hand-made records (with a right or a wrong
 * checksum), a blob held in a heap block of exactly the blob's size, so that AddressSanitizer
 * reports any read past it, and a walk that collects what the reader returns while checking
 * that every pointer it hands out lies inside its record.
 */
#ifndef TESTS_TLV_TLV_TEST_BLOB_HPP
#define TESTS_TLV_TLV_TEST_BLOB_HPP

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "qim/driver/tlv_codec.hpp"

using bytes = std::vector<std::uint8_t>;

// One record: header {2, kind, L}, the element bytes and the checksum (flipped in one bit
// when asked, to make a damaged record).
inline bytes make_record(std::uint8_t kind, const bytes &elements, bool bad_checksum = false,
                         std::uint8_t format = tlv_record_format) {
    const auto length = static_cast<std::uint16_t>(elements.size() + 2);
    bytes r{format, kind, static_cast<std::uint8_t>(length & 0xFF),
            static_cast<std::uint8_t>(length >> 8)};
    r.insert(r.end(), elements.begin(), elements.end());
    std::uint16_t crc = tlv_checksum(elements.data(), elements.size());
    if (bad_checksum) {
        crc ^= 0x0001;
    }
    r.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    r.push_back(static_cast<std::uint8_t>(crc >> 8));
    return r;
}

inline bytes operator+(bytes a, const bytes &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A blob in a heap block of exactly tlv_blob_size bytes: header zero, the given area bytes,
// the rest of the area erased (0xFF).
class heap_blob {
  public:
    explicit heap_blob(const bytes &area = {}) : data_(new std::uint8_t[tlv_blob_size]) {
        std::memset(data_.get(), 0, tlv_header_size);
        std::memset(area_ptr(), 0xFF, tlv_area_size);
        if (!area.empty()) {
            std::memcpy(area_ptr(), area.data(), std::min(area.size(), tlv_area_size));
        }
    }
    std::uint8_t *get() { return data_.get(); }
    std::uint8_t *area_ptr() { return data_.get() + tlv_header_size; }

  private:
    std::unique_ptr<std::uint8_t[]> data_;
};

struct walked_element {
    std::uint8_t tag;
    bytes data;
    bool operator==(const walked_element &) const = default;
};

struct walked_record {
    std::uint16_t offset;
    std::uint8_t kind;
    std::vector<walked_element> elements;
    bool operator==(const walked_record &) const = default;
};

// Walks the whole blob the way the record decoders do and records what comes back. Every
// returned record must be sound (format 2, inside the area, matching checksum) and every
// element must lie inside the element bytes of its record.
inline std::vector<walked_record> walk_blob(const std::uint8_t *blob) {
    std::vector<walked_record> out;
    const std::uint8_t *area = blob + tlv_header_size;
    tlv_cursor cursor{};
    for (const std::uint8_t *rec = tlv_first_record(blob, &cursor); rec != nullptr;
         rec = tlv_next_record(&cursor)) {
        EXPECT_EQ(rec, area + cursor.record_offset);
        EXPECT_LE(cursor.record_offset + 4u, tlv_area_size);
        const std::size_t length = rec[2] | (rec[3] << 8);
        EXPECT_GE(length, 2u);
        EXPECT_LT(cursor.record_offset + 4 + length, tlv_area_size);
        EXPECT_EQ(rec[0], tlv_record_format);
        const std::uint16_t stored =
            static_cast<std::uint16_t>(rec[4 + length - 2] | (rec[4 + length - 1] << 8));
        EXPECT_EQ(tlv_checksum(rec + 4, length - 2), stored);

        walked_record wr{cursor.record_offset, tlv_record_kind(rec), {}};
        for (const std::uint8_t *el = tlv_first_element(&cursor); el != nullptr;
             el = tlv_next_element(&cursor)) {
            EXPECT_GE(el, rec + 4);
            EXPECT_LT(el + 2 + el[1], rec + 4 + length);
            wr.elements.push_back({tlv_tag(el), bytes(el + 2, el + 2 + el[1])});
            if (wr.elements.size() > tlv_area_size) {
                ADD_FAILURE() << "element walk does not end";
                break;
            }
        }
        out.push_back(wr);
        if (out.size() > tlv_area_size) {
            ADD_FAILURE() << "record walk does not end";
            break;
        }
    }
    return out;
}

#endif
