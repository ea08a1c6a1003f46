/*
 * Reader of the identification blob: validity of records and elements on hand-made byte
 * fixtures, the cursor's behaviour at the end of a walk, and the typed getters.
 */
#include <gtest/gtest.h>

#include <string>

#include "tlv_test_blob.hpp"

namespace {

TEST(TlvChecksum, MatchesTheCheckValueOfTheDigits) {
    const std::string digits = "123456789";
    EXPECT_EQ(tlv_checksum(reinterpret_cast<const std::uint8_t *>(digits.data()), digits.size()),
              0x29B1);
    EXPECT_EQ(tlv_checksum(nullptr, 0), 0xFFFF);
}

// Element bytes of one record whose element region is `n` bytes, made of 253-byte string
// elements and one shorter one at the end, so that the record is sound to its last byte.
bytes filler_elements(std::size_t n) {
    bytes e;
    while (e.size() < n) {
        const std::size_t left = n - e.size();
        const std::size_t data = std::min<std::size_t>(253, left - 2);
        e.push_back(0x21);
        e.push_back(static_cast<std::uint8_t>(data));
        e.insert(e.end(), data, 'x');
    }
    return e;
}

// A record of total length L (elements + checksum) at offset 0.
bytes record_of_length(std::size_t length) {
    return make_record(1, filler_elements(length - 2));
}

struct reader_case {
    const char *name;
    bytes area;
    std::vector<std::pair<std::uint8_t, std::size_t>> expected;  // kind, element count
};

void PrintTo(const reader_case &c, std::ostream *os) {
    *os << c.name;
}

class TlvReaderCases : public ::testing::TestWithParam<reader_case> {};

TEST_P(TlvReaderCases, FindsExactlyTheValidRecordsAndElements) {
    const reader_case &c = GetParam();
    heap_blob blob(c.area);
    const auto records = walk_blob(blob.get());
    ASSERT_EQ(records.size(), c.expected.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(records[i].kind, c.expected[i].first) << "record " << i;
        EXPECT_EQ(records[i].elements.size(), c.expected[i].second) << "record " << i;
    }
}

const bytes u16_element{7, 2, 0x34, 0x12};
const bytes u8_element{3, 1, 0x05};

INSTANTIATE_TEST_SUITE_P(
    Fixtures, TlvReaderCases,
    ::testing::Values(
        reader_case{"erased_area", {}, {}}, reader_case{"zeroed_area", bytes(tlv_area_size, 0), {}},
        reader_case{"one_record_one_element", make_record(1, u16_element) + bytes{0}, {{1, 1}}},
        reader_case{"three_kinds_in_order",
                    make_record(1, u16_element) + make_record(2, u8_element + u16_element) +
                        make_record(3, {}) + bytes{0},
                    {{1, 1}, {2, 2}, {3, 0}}},
        reader_case{"checksum_off_by_one_bit_first", make_record(1, u16_element, true), {}},
        reader_case{"checksum_off_by_one_bit_second",
                    make_record(1, u16_element) + make_record(2, u8_element, true) +
                        make_record(3, u8_element),
                    {{1, 1}}},
        reader_case{"wrong_format", make_record(1, u16_element, false, 1), {}},
        reader_case{"length_zero", bytes{2, 1, 0, 0, 0xAA, 0xBB}, {}},
        reader_case{"length_one", bytes{2, 1, 1, 0, 0xAA, 0xBB}, {}},
        reader_case{"length_two_checksum_only", make_record(1, {}), {{1, 0}}},
        // The second element claims 5 data bytes where 3 are left: E + n + 2 = L.
        reader_case{"element_runs_into_checksum",
                    make_record(2, bytes{1, 1, 0xAA, 2, 5, 0xB, 0xB, 0xB}) + make_record(3, {}),
                    {{2, 1}, {3, 0}}},
        // E + n + 2 = L - 1: the data reaches into the first checksum byte and still counts.
        reader_case{"element_one_short_of_checksum",
                    make_record(2, bytes{1, 1, 0xAA, 2, 4, 0xB, 0xB, 0xB}),
                    {{2, 2}}},
        // The record's end leaves no byte of the area free: L = 1020 - O is refused.
        reader_case{"record_filling_the_area", record_of_length(1020), {}},
        // A first record of L = 1017 to 1019 puts the next header at 1021 to 1023, which
        // would reach past the area; it is refused without being read.
        reader_case{"next_header_at_1021", record_of_length(1017), {{1, 4}}},
        reader_case{"next_header_at_1022", record_of_length(1018), {{1, 4}}},
        reader_case{"next_header_at_1023", record_of_length(1019), {{1, 4}}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(TlvCursor, FailedNextRecordKeepsTheCursorOnTheLastValidRecord) {
    heap_blob blob(make_record(1, u8_element) + make_record(2, u16_element) + bytes{0});
    tlv_cursor cursor{};
    ASSERT_NE(tlv_first_record(blob.get(), &cursor), nullptr);
    const std::uint8_t *second = tlv_next_record(&cursor);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(tlv_record_kind(second), 2);
    const tlv_cursor before = cursor;

    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_EQ(tlv_next_record(&cursor), nullptr) << "attempt " << attempt;
        EXPECT_EQ(cursor.record_offset, before.record_offset);
        EXPECT_EQ(cursor.element_offset, before.element_offset);
    }
    const std::uint8_t *el = tlv_first_element(&cursor);
    ASSERT_NE(el, nullptr);
    EXPECT_EQ(tlv_tag(el), 7);
}

TEST(TlvCursor, ElementWalkOfAnInvalidFirstRecordReadsNothing) {
    // The first record is refused; walking its elements anyway must not trust its length.
    heap_blob blob(bytes{2, 1, 0xFF, 0xFF});
    tlv_cursor cursor{};
    EXPECT_EQ(tlv_first_record(blob.get(), &cursor), nullptr);
    EXPECT_EQ(tlv_first_element(&cursor), nullptr);
    EXPECT_EQ(tlv_next_element(&cursor), nullptr);
    EXPECT_EQ(tlv_next_record(&cursor), nullptr);
}

TEST(TlvFinders, RecordsByKindAndElementsByTag) {
    // Records of kinds 1, 3, 2, then a damaged one of kind 4.
    const bytes elements = bytes{7, 1, 0x11} + bytes{9, 2, 0x22, 0x33} + bytes{7, 1, 0x44};
    heap_blob blob(make_record(1, bytes{5, 1, 0}) + make_record(3, elements) +
                   make_record(2, bytes{9, 1, 0x55}) + make_record(4, bytes{1, 1, 1}, true));
    struct find_case {
        std::uint8_t kind, tag;
        bool record_found;
        int value;  // first data byte of the element found, -1 when none
    };
    const find_case cases[] = {
        {3, 7, true, 0x11}, {3, 9, true, 0x22}, {3, 8, true, -1},
        {2, 9, true, 0x55}, {4, 1, false, -1},  {6, 5, false, -1},
    };
    for (const find_case &c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << int(c.kind) << " tag " << int(c.tag));
        tlv_cursor cursor{};
        const std::uint8_t *record = tlv_find_record(blob.get(), &cursor, c.kind);
        EXPECT_EQ(record != nullptr, c.record_found);
        if (record == nullptr) {
            // The cursor stays on the last valid record, the one of kind 2.
            const std::uint8_t *last = tlv_first_element(&cursor);
            ASSERT_NE(last, nullptr);
            EXPECT_EQ(last[2], 0x55);
            continue;
        }
        EXPECT_EQ(tlv_record_kind(record), c.kind);
        const std::uint8_t *element = tlv_find_element(&cursor, c.tag);
        EXPECT_EQ(element == nullptr ? -1 : element[2], c.value);
        if (element != nullptr) {
            EXPECT_EQ(tlv_current_element(&cursor), element);
        }
    }
}

TEST(TlvFinders, CurrentElementAndDataCopy) {
    heap_blob blob(make_record(1, bytes{7, 3, 'a', 'b', 'c'} + bytes{8, 0}));
    tlv_cursor cursor{};
    ASSERT_NE(tlv_first_record(blob.get(), &cursor), nullptr);
    const std::uint8_t *first = tlv_first_element(&cursor);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(tlv_current_element(&cursor), first);
    char buffer[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(tlv_copy_element(first, buffer, 2), 0u);
    EXPECT_EQ(buffer[0], 'x');  // too small: nothing copied
    EXPECT_EQ(tlv_copy_element(first, buffer, 3), 3u);
    EXPECT_EQ(std::string(buffer, 4), "abcx");
    const std::uint8_t *empty = tlv_next_element(&cursor);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(tlv_current_element(&cursor), empty);
    EXPECT_EQ(tlv_copy_element(empty, buffer, 0), 0u);
    // Past the last element the cursor's offset names no element.
    EXPECT_EQ(tlv_next_element(&cursor), nullptr);
    EXPECT_EQ(tlv_current_element(&cursor), nullptr);
}

const std::uint8_t *only_element(heap_blob &blob, const bytes &element) {
    std::memcpy(blob.area_ptr(), make_record(1, element).data(), element.size() + 6);
    tlv_cursor cursor{};
    EXPECT_NE(tlv_first_record(blob.get(), &cursor), nullptr);
    return tlv_first_element(&cursor);
}

TEST(TlvGetters, IntegersFollowTheDeclaredLength) {
    struct getter_case {
        bytes element;
        std::uint16_t u16;
        std::uint32_t u32;
    };
    const getter_case cases[] = {
        {{1, 1, 0x81}, 0x81, 0x81},
        {{1, 2, 0x34, 0x12}, 0x1234, 0x1234},
        {{1, 3, 0x34, 0x12, 0x99}, 0x1234, 0x1234},  // n = 3 reads two bytes
        {{1, 4, 0x78, 0x56, 0x34, 0x12}, 0x5678, 0x12345678},
    };
    for (const auto &c : cases) {
        heap_blob blob;
        const std::uint8_t *el = only_element(blob, c.element);
        ASSERT_NE(el, nullptr);
        EXPECT_EQ(tlv_get_u8(el), c.element[2]);
        EXPECT_EQ(tlv_get_u16(el), c.u16) << "n = " << int(c.element[1]);
        EXPECT_EQ(tlv_get_u32(el), c.u32) << "n = " << int(c.element[1]);
    }
    heap_blob zero_flag;
    EXPECT_FALSE(tlv_get_bool(only_element(zero_flag, {9, 1, 0})));
    heap_blob set_flag;
    EXPECT_TRUE(tlv_get_bool(only_element(set_flag, {9, 1, 2})));
}

TEST(TlvGetters, StringIsCutToTheBufferAndTerminated) {
    const std::string text = "ABCDEFGHIJKLMNOPQRST";  // 20 characters
    bytes element{1, static_cast<std::uint8_t>(text.size())};
    element.insert(element.end(), text.begin(), text.end());
    heap_blob blob;
    const std::uint8_t *el = only_element(blob, element);
    ASSERT_NE(el, nullptr);

    char small[16];
    std::memset(small, '#', sizeof small);
    tlv_get_string(el, small, sizeof small);
    EXPECT_EQ(std::string(small), text.substr(0, 15));

    char large[64];
    tlv_get_string(el, large, sizeof large);
    EXPECT_EQ(std::string(large), text);

    char untouched = '#';
    tlv_get_string(el, &untouched, 0);
    EXPECT_EQ(untouched, '#');
}

}  // namespace
