/*
 * Writer of the identification blob: the exact bytes of a small blob, a round trip of a
 * blob with every element type through the reader, and the limits at the end of the area
 * (nothing is ever written past the 1024-byte record area).
 */
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "tlv_test_blob.hpp"

namespace {

// Follows one record through the calls the writer needs in order: init, begin, add, end record,
// end area. The raw bytes are compared before the reader walks them, so an error that writer and
// reader share in the layout can't hide behind a successful round trip.
TEST(TlvWriter, SmallBlobHasTheDocumentedBytes) {
    heap_blob blob;
    tlv_init(blob.get());
    std::uint8_t *rec = tlv_begin_record(blob.get(), tlv_kind_product);
    ASSERT_NE(rec, nullptr);
    ASSERT_EQ(tlv_add_u16(blob.get(), rec, 7, 0xBEEF), 0);
    ASSERT_EQ(tlv_end_record(blob.get(), rec), 0);
    ASSERT_EQ(tlv_end_area(blob.get()), 0);

    const std::uint8_t elements[] = {0x07, 0x02, 0xEF, 0xBE};
    // The checksum covers the element bytes alone, not the four header bytes before them.
    const std::uint16_t crc = tlv_checksum(elements, sizeof elements);
    // The length field 0x06 counts the 4 element bytes plus the 2 checksum bytes. Multi-byte
    // values are stored low byte first, so 0xBEEF appears as EF BE. The last two bytes are the
    // end-of-area zero and one byte still erased.
    const bytes expected{0x02,
                         0x01,
                         0x06,
                         0x00,
                         0x07,
                         0x02,
                         0xEF,
                         0xBE,
                         static_cast<std::uint8_t>(crc & 0xFF),
                         static_cast<std::uint8_t>(crc >> 8),
                         0x00,
                         0xFF};
    EXPECT_EQ(bytes(blob.area_ptr(), blob.area_ptr() + expected.size()), expected);
    // 4 header + 4 element + 2 checksum bytes make 10, and the end-of-area byte makes 11.
    EXPECT_EQ(tlv_used_length(blob.get()), 11);

    const auto records = walk_blob(blob.get());
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].kind, tlv_kind_product);
    ASSERT_EQ(records[0].elements.size(), 1u);
    // The extra parentheses keep the macro from splitting its argument at the comma inside the
    // braces.
    EXPECT_EQ(records[0].elements[0], (walked_element{7, {0xEF, 0xBE}}));
}

TEST(TlvWriter, EveryElementTypeRoundTripsThroughTheReader) {
    heap_blob blob;
    tlv_init(blob.get());
    const std::string name = "Kivara test board";
    const std::uint8_t raw[] = {1, 2, 3};

    std::uint8_t *product = tlv_begin_record(blob.get(), tlv_kind_product);
    ASSERT_EQ(tlv_add_string(blob.get(), product, 1, name.data(), name.size()), 0);
    ASSERT_EQ(tlv_add_u32(blob.get(), product, 6, 0xA1B2C3D4u), 0);
    ASSERT_EQ(tlv_end_record(blob.get(), product), 0);
    std::uint8_t *board = tlv_begin_record(blob.get(), tlv_kind_board);
    ASSERT_EQ(tlv_add_u8(blob.get(), board, 7, 2), 0);
    ASSERT_EQ(tlv_add_bytes(blob.get(), board, 9, raw, sizeof raw), 0);
    // An element without data is valid: it takes just its tag and a zero length, and the walk
    // returns it with empty data.
    ASSERT_EQ(tlv_add_bytes(blob.get(), board, 10, nullptr, 0), 0);
    ASSERT_EQ(tlv_end_record(blob.get(), board), 0);
    // A copy of the board's first element, into a third record.
    tlv_cursor cursor{};
    // The reader runs here on a blob whose area is not ended yet; the two records it visits are
    // already closed.
    tlv_first_record(blob.get(), &cursor);
    tlv_next_record(&cursor);
    const std::uint8_t *first_of_board = tlv_first_element(&cursor);
    ASSERT_NE(first_of_board, nullptr);
    std::uint8_t *media = tlv_begin_record(blob.get(), tlv_kind_media);
    // The source element lies in the same blob that is being written, in the earlier board record.
    ASSERT_EQ(tlv_add_element(blob.get(), media, first_of_board), 0);
    ASSERT_EQ(tlv_end_record(blob.get(), media), 0);
    ASSERT_EQ(tlv_end_area(blob.get()), 0);

    // Offsets add 6 bytes of header and checksum per record to its elements. The name has 17
    // characters, so the board record starts at 6 + 19 + 6 = 31 and the media record at 31 + 6 + 3
    // + 5 + 2 = 47.
    const std::vector<walked_record> expected{
        {0, 1, {{1, bytes(name.begin(), name.end())}, {6, {0xD4, 0xC3, 0xB2, 0xA1}}}},
        {static_cast<std::uint16_t>(6 + 2 + name.size() + 6),
         2,
         {{7, {2}}, {9, {1, 2, 3}}, {10, {}}}},
        {static_cast<std::uint16_t>(6 + 2 + name.size() + 6 + 6 + 3 + 5 + 2), 3, {{7, {2}}}},
    };
    EXPECT_EQ(walk_blob(blob.get()), expected);
}

// A blob held inside a larger block with guard bytes after it, to see writes past the blob
// even where AddressSanitizer would not (inside one allocation).
struct guarded_blob {
    static constexpr std::size_t guard = 16;
    std::array<std::uint8_t, tlv_blob_size + guard> block{};
    guarded_blob() {
        // The fill must come before the init, which would otherwise be overwritten.
        block.fill(0xA5);
        tlv_init(blob());
    }
    std::uint8_t *blob() { return block.data(); }
    bool guard_intact() const {
        for (std::size_t i = tlv_blob_size; i < block.size(); ++i) {
            if (block[i] != 0xA5) {
                return false;
            }
        }
        return true;
    }
};

// Opens one record and pads it with elements of at most 255 bytes so that the used length
// becomes exactly `used` (at least 6).
std::uint8_t *record_filled_to(guarded_blob &g, unsigned used) {
    std::uint8_t *rec = tlv_begin_record(g.blob(), 1);
    static const std::uint8_t data[253] = {};
    // The subtraction is unsigned, so `used` must not be below the length already taken by the
    // opened record, or it wraps.
    unsigned left = used - tlv_used_length(g.blob());
    while (left > 0) {
        // Never leave a single byte, which no element can fill.
        const unsigned size = left <= 255 ? left : (left - 255 >= 2 ? 255 : 253);
        // `size` includes the tag and length bytes, hence the 2 taken off. With 256 left, 253 is
        // used first and the remaining 3 become an element with one data byte. EXPECT is used
        // because ASSERT can't return from a non-void function.
        EXPECT_EQ(tlv_add_bytes(g.blob(), rec, 0x21, data, size - 2), 0);
        left -= size;
    }
    EXPECT_EQ(tlv_used_length(g.blob()), used);
    return rec;
}

TEST(TlvWriter, ClosingAFullRecordOrAreaFailsAndWritesNothing) {
    struct end_case {
        unsigned used;  // used length after the elements
        bool end_record_fits;
        bool end_area_fits;  // after end_record (or without it when that failed)
    };
    // Ending a record needs 2 bytes and ending the area 1. From 1023 the checksum doesn't fit but
    // the end byte does; from 1022 the checksum fills the area to 1024 and leaves none for the end
    // byte; from 1021 both fit exactly.
    const end_case cases[] = {
        {1024, false, false},
        {1023, false, true},
        {1022, true, false},
        {1021, true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.used);
        guarded_blob g;
        std::uint8_t *rec = record_filled_to(g, c.used);
        const std::array<std::uint8_t, tlv_blob_size + guarded_blob::guard> before = g.block;

        EXPECT_EQ(tlv_end_record(g.blob(), rec), c.end_record_fits ? 0 : -1);
        if (!c.end_record_fits) {
            EXPECT_EQ(g.block, before);
        }
        // A new snapshot is needed because a successful record end has changed the block since
        // `before`.
        const auto after_record = g.block;
        EXPECT_EQ(tlv_end_area(g.blob()), c.end_area_fits ? 0 : -1);
        if (!c.end_area_fits) {
            EXPECT_EQ(g.block, after_record);
        }
        EXPECT_LE(tlv_used_length(g.blob()), tlv_area_size);
        EXPECT_TRUE(g.guard_intact());
    }
}

TEST(TlvWriter, AddersKeepTheirLimits) {
    struct limit_case {
        const char *adder;
        unsigned last_accepted_used;
    };
    // Each limit is 1024 minus the whole element, tag and length included: 3, 4, 6 and 12 bytes.
    // The adders thus accept an element that leaves no room for the record's checksum; only ending
    // the record reports that.
    const limit_case cases[] = {{"u8", 1021}, {"u16", 1020}, {"u32", 1018}, {"bytes10", 1012}};
    for (const auto &c : cases) {
        for (unsigned used : {c.last_accepted_used, c.last_accepted_used + 1}) {
            SCOPED_TRACE(std::string(c.adder) + " at " + std::to_string(used));
            guarded_blob g;
            std::uint8_t *rec = record_filled_to(g, used);
            const auto before = g.block;
            // Held as a string so that the comparisons below test the text and not pointers.
            const std::string adder = c.adder;
            const std::uint8_t ten[10] = {};
            const int r = adder == "u8"    ? tlv_add_u8(g.blob(), rec, 1, 1)
                          : adder == "u16" ? tlv_add_u16(g.blob(), rec, 1, 1)
                          : adder == "u32" ? tlv_add_u32(g.blob(), rec, 1, 1)
                                           : tlv_add_bytes(g.blob(), rec, 1, ten, sizeof ten);
            if (used == c.last_accepted_used) {
                EXPECT_EQ(r, 0);
            } else {
                EXPECT_EQ(r, -1);
                EXPECT_EQ(g.block, before);
            }
            EXPECT_LE(tlv_used_length(g.blob()), tlv_area_size);
            EXPECT_TRUE(g.guard_intact());
        }
    }
}

TEST(TlvWriter, RefusesOverlongDataAndAStaleRecord) {
    guarded_blob g;
    std::uint8_t *first = tlv_begin_record(g.blob(), 1);
    // One byte longer than the largest accepted data, so the refused call also gets a source of
    // the size it names.
    static const std::uint8_t data[254] = {};
    EXPECT_EQ(tlv_add_bytes(g.blob(), first, 1, data, 254), -1);
    // The refusal before this leaves the record open and usable: 253 bytes are still accepted and
    // the record then closes normally.
    EXPECT_EQ(tlv_add_bytes(g.blob(), first, 1, data, 253), 0);
    ASSERT_EQ(tlv_end_record(g.blob(), first), 0);
    std::uint8_t *second = tlv_begin_record(g.blob(), 2);
    ASSERT_NE(second, nullptr);
    // The first record is no longer the open one: adding to it would corrupt the second.
    const auto before = g.block;
    EXPECT_EQ(tlv_add_u8(g.blob(), first, 1, 1), -1);
    EXPECT_EQ(tlv_end_record(g.blob(), first), -1);
    EXPECT_EQ(g.block, before);
}

TEST(TlvWriter, BeginRecordRefusesAboveUsedLength1017) {
    for (unsigned used : {1017u, 1018u}) {
        guarded_blob g;
        record_filled_to(g, used);
        // At 1017 a header of 4, a checksum of 2 and the end byte bring the area to exactly 1024.
        // At 1018 an empty record would still fit, but the end byte after it would not, so the
        // begin returns null.
        EXPECT_EQ(tlv_begin_record(g.blob(), 2) != nullptr, used == 1017) << used;
        EXPECT_TRUE(g.guard_intact());
    }
}

}  // namespace
