/*
 * Product and board records of identification blobs, decoded into a test handle: one table
 * of blobs (built with the blob writer) and the attribute values they must leave.
 */
#include <gtest/gtest.h>

#include <zarn/fields.h>

#include <cstring>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "qim/driver/tlv_codec.hpp"
#include "zarn/handles/adapter_base_handle.hpp"
#include "zarn/handles/product_handle.hpp"

namespace {

// The smallest concrete handle the decoders can write into. Loading a group does nothing and
// reports success, so the values found in it come from the decoded records alone.
class test_product final : public zarn::product_handle {
  public:
    std::uint64_t type_id() const override { return 0; }
    qim_error_code_t load_attribute_group(std::uint16_t, qim_error_t *) override { return 0; }
    const char *type_name() const override { return "test_product"; }
    qim_error_code_t attribute_group_of(std::uint32_t, std::uint16_t *, qim_error_t *) override {
        return 20;
    }
};

// One tagged item of a record, with its payload already in the byte order of the blob. The helpers
// below build the payload for each width.
struct element {
    std::uint8_t tag;
    std::vector<std::uint8_t> data;
};
// The characters go in without a terminating zero, so "Duo" takes three bytes and its length is
// known from the element alone.
element text(std::uint8_t tag, const std::string &s) {
    return {tag, {s.begin(), s.end()}};
}
element u8(std::uint8_t tag, std::uint8_t v) {
    return {tag, {v}};
}
// Low byte first: the value 17 becomes the bytes 0x11, 0x00.
element u16(std::uint8_t tag, std::uint16_t v) {
    return {tag, {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)}};
}
// Low byte first as well: 8000 is 0x1F40 and becomes 0x40, 0x1F, 0x00, 0x00.
element u32(std::uint8_t tag, std::uint32_t v) {
    return {tag,
            {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
             static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)}};
}

// Elements stay in the order given and a tag may repeat. Several cases depend on this, because
// they test which of two equal tags wins.
struct record {
    std::uint8_t kind;
    std::vector<element> elements;
};

// Builds a complete blob. The writer's calls must nest: init first, then begin, add and end for
// each record, and the end of the area last.
std::vector<std::uint8_t> blob_of(const std::vector<record> &records) {
    // The writer is handed a bare pointer without a size, so the buffer has the full blob size
    // from the start.
    std::vector<std::uint8_t> blob(tlv_blob_size);
    tlv_init(blob.data());
    for (const record &r : records) {
        std::uint8_t *rec = tlv_begin_record(blob.data(), r.kind);
        // ASSERT cannot be used here, because it returns without a value and this function returns
        // the blob. A failure is recorded and the building goes on.
        EXPECT_NE(rec, nullptr);
        for (const element &e : r.elements) {
            EXPECT_EQ(tlv_add_bytes(blob.data(), rec, e.tag, e.data.data(), e.data.size()), 0);
        }
        EXPECT_EQ(tlv_end_record(blob.data(), rec), 0);
    }
    EXPECT_EQ(tlv_end_area(blob.data()), 0);
    return blob;
}

// Decodes every product and board record in order, as a device's walk does for them.
void decode_records(zarn::handle_base &handle, const std::vector<std::uint8_t> &blob,
                    const zarn::identification_skip_set &skip) {
    // The walk and the decoders share this cursor. Finding a record places it there, the decoder
    // reads the elements through it, and the next step moves it on. That is why the decoders take
    // the cursor and not rec.
    tlv_cursor cursor{};
    for (const std::uint8_t *rec = tlv_first_record(blob.data(), &cursor); rec != nullptr;
         rec = tlv_next_record(&cursor)) {
        // Records of other kinds match neither branch and are stepped over.
        if (tlv_record_kind(rec) == tlv_kind_product) {
            zarn::decode_product_record(handle, &cursor, skip);
        } else if (tlv_record_kind(rec) == tlv_kind_board) {
            zarn::decode_board_record(handle, &cursor, skip);
        }
    }
}

// An attribute's expected value: a text, a number of the attribute's store, or absent.
using value = std::variant<std::monostate, std::string, std::uint64_t>;
// What one attribute must hold after decoding. Numbers are given as 64 bits whatever the width of
// their store, so the literals in the tables need that type.
struct expectation {
    std::uint32_t id;
    value expected;
};
// An empty variant stands for an attribute that was not stored, which keeps it apart from a stored
// 0 or an empty text.
const value absent{};

// The handle has a separate reader for each value type, and this names the one to use.
enum class store { text, u64, u32, u16, flag };

// Has to agree with the type the decoders store under. An id not listed here is read as text, so a
// new numeric attribute needs its own case or its value will be looked up in the wrong store.
store store_of(std::uint32_t id) {
    switch (id) {
        case ZARN_FIELD_BOARD_KIND:
        case ZARN_FIELD_OEM:
        case ZARN_FIELD_POWERCUT_HOLDUP_TYPE:
        case ZARN_FIELD_EXTERNAL_POWER_REQUIREMENT:
            return store::u64;
        case ZARN_FIELD_REQUIRED_PCIE_BANDWIDTH_MBPS:
            return store::u32;
        case ZARN_FIELD_NUM_EXPECTED_KIV:
            return store::u16;
        case ZARN_FIELD_HAS_ADAPTER:
            return store::flag;
        default:
            return store::text;
    }
}

// Reads an attribute back without knowing its type. Narrow numbers and flags are widened to 64
// bits, because two variants compare equal only when they hold the same alternative.
value stored(const zarn::handle_base &h, std::uint32_t id) {
    switch (store_of(id)) {
        case store::text: {
            const char *t = nullptr;
            // The text is copied into a std::string, so comparisons go by content and not by
            // pointer.
            return h.read_string_value(id, &t) ? value{std::string(t)} : absent;
        }
        case store::u64: {
            std::uint64_t v = 0;
            return h.read_u64_value(id, &v) ? value{v} : absent;
        }
        case store::u32: {
            std::uint32_t v = 0;
            return h.read_u32_value(id, &v) ? value{std::uint64_t{v}} : absent;
        }
        case store::u16: {
            std::uint16_t v = 0;
            return h.read_u16_value(id, &v) ? value{std::uint64_t{v}} : absent;
        }
        case store::flag: {
            std::uint8_t v = 0;
            return h.read_bool_value(id, &v) ? value{std::uint64_t{v}} : absent;
        }
    }
    return absent;
}

// Used in failure messages. Texts are quoted so that "7" and 7 look different.
std::string describe(const value &v) {
    if (std::holds_alternative<std::string>(v)) {
        return "\"" + std::get<std::string>(v) + "\"";
    }
    if (std::holds_alternative<std::uint64_t>(v)) {
        return std::to_string(std::get<std::uint64_t>(v));
    }
    return "(absent)";
}

// Input and expected result of one decoding. Only the attributes listed in expected are looked at,
// so a case says nothing about others its records may store.
struct decode_case {
    const char *name;
    std::vector<record> records;
    zarn::identification_skip_set skip;
    std::vector<expectation> expected;
};

constexpr std::uint8_t product = tlv_kind_product;
constexpr std::uint8_t board = tlv_kind_board;
// Longer than the 127 bytes that are kept of a text, so the last case can see the cut.
const std::string long_text(200, 'T');

// The legacy part number is derived from the PA text by dropping the dash and cutting at the
// underscore: "PA-100_B" gives "PA100". A board's own value wins in either order. OEM texts are
// read as a leading number of which 16 bits count, so 65538 (65536 + 2) acts as 2. An unknown OEM
// number blocks later ones in its record but not in the next. Board kinds are stored as the code
// minus one for codes 1 to 16, and hold-up codes 1 and 2 change places.
const decode_case decode_cases[] = {
    {"pa_derives_legacy",
     {{product, {text(4, "PA-100_B")}}},
     {},
     {{ZARN_FIELD_PART_NUMBER_PA, "PA-100_B"}, {ZARN_FIELD_PART_NUMBER_LEGACY, "PA100"}}},
    {"board_legacy_first_is_kept",
     {{board, {text(5, "X1")}}, {product, {text(4, "PA-100_B")}}},
     {},
     {{ZARN_FIELD_PART_NUMBER_LEGACY, "X1"}}},
    {"pa_without_dash_or_underscore",
     {{product, {text(4, "PA100B")}}},
     {},
     {{ZARN_FIELD_PART_NUMBER_LEGACY, "PA100B"}}},
    {"derived_legacy_does_not_cut_a_later_board_value",
     {{product, {text(4, "AB-1_2")}}, {board, {text(5, "AB1-LONGER")}}},
     {},
     {{ZARN_FIELD_PART_NUMBER_LEGACY, "AB1-LONGER"}}},
    {"skipped_pa_still_derives",
     {{product, {text(4, "Q-7_1")}}},
     {ZARN_FIELD_PART_NUMBER_PA},
     {{ZARN_FIELD_PART_NUMBER_PA, absent}, {ZARN_FIELD_PART_NUMBER_LEGACY, "Q7"}}},
    {"skipped_legacy_is_not_derived",
     {{product, {text(4, "Q-7_1")}}},
     {ZARN_FIELD_PART_NUMBER_LEGACY},
     {{ZARN_FIELD_PART_NUMBER_PA, "Q-7_1"}, {ZARN_FIELD_PART_NUMBER_LEGACY, absent}}},
    {"product_texts",
     {{product,
       {text(1, "Kivara KV1200"), text(2, "KV1200"), text(3, "SKU"), text(5, "MA"), text(6, "OSKU"),
        text(7, "OSN"), text(9, "REPL"), text(10, "QSN"), text(11, "3.2.0"), text(12, "ignored"),
        text(1, "Kivara KV1300")}}},
     {},
     {{ZARN_FIELD_PRODUCT_NAME, "Kivara KV1300"},  // a later element overwrites
      {ZARN_FIELD_PRODUCT_NAME_SHORT, "KV1200"},
      {ZARN_FIELD_PART_NUMBER_SKU, "SKU"},
      {ZARN_FIELD_PART_NUMBER_MA, "MA"},
      {ZARN_FIELD_OEM_SKU, "OSKU"},
      {ZARN_FIELD_OEM_SERIAL_NUMBER, "OSN"},
      {ZARN_FIELD_OEM_PART_NUMBER_REPLACEMENT, "REPL"},
      {ZARN_FIELD_QIM_SERIAL_NUMBER, "QSN"},
      {ZARN_FIELD_MIN_DRIVER_VERSION, "3.2.0"}}},
    {"oem_known", {{product, {text(8, "674")}}}, {}, {{ZARN_FIELD_OEM, std::uint64_t{7}}}},
    {"oem_unknown_blocks_later_ones",
     {{product, {text(8, "12"), text(8, "11")}}},
     {},
     {{ZARN_FIELD_OEM, absent}}},
    {"oem_stored_before_an_unknown_stays",
     {{product, {text(8, "11"), text(8, "12"), text(8, "2")}}},
     {},
     {{ZARN_FIELD_OEM, std::uint64_t{1}}}},
    {"oem_low_16_bits", {{product, {text(8, "65538")}}}, {}, {{ZARN_FIELD_OEM, std::uint64_t{2}}}},
    {"oem_blanks_sign_and_trailing_text",
     {{product, {text(8, "  +42abc")}}},
     {},
     {{ZARN_FIELD_OEM, std::uint64_t{3}}}},
    {"oem_block_is_per_record",
     {{product, {text(8, "12")}}, {product, {text(8, "9")}}},
     {},
     {{ZARN_FIELD_OEM, std::uint64_t{8}}}},
    {"oem_skipped", {{product, {text(8, "674")}}}, {ZARN_FIELD_OEM}, {{ZARN_FIELD_OEM, absent}}},
    {"board_kind_codes_out_of_range",
     {{board, {u16(3, 0)}}, {board, {u16(3, 17)}}},
     {},
     {{ZARN_FIELD_BOARD_KIND, absent}}},
    {"board_kind_code_one",
     {{board, {u16(3, 1)}}},
     {},
     {{ZARN_FIELD_BOARD_KIND, std::uint64_t{0}}}},
    {"board_kind_code_sixteen",
     {{board, {u16(3, 16)}}},
     {},
     {{ZARN_FIELD_BOARD_KIND, std::uint64_t{15}}}},
    {"holdup_swaps_one_and_two",
     {{board, {u8(7, 1)}}},
     {},
     {{ZARN_FIELD_POWERCUT_HOLDUP_TYPE, std::uint64_t{2}}}},
    {"holdup_unknown_keeps_earlier",
     {{board, {u8(7, 2), u8(7, 3)}}},
     {},
     {{ZARN_FIELD_POWERCUT_HOLDUP_TYPE, std::uint64_t{1}}}},
    {"holdup_unknown", {{board, {u8(7, 3)}}}, {}, {{ZARN_FIELD_POWERCUT_HOLDUP_TYPE, absent}}},
    {"external_power",
     {{board, {u8(8, 2)}}, {board, {u8(8, 3)}}},
     {},
     {{ZARN_FIELD_EXTERNAL_POWER_REQUIREMENT, std::uint64_t{2}}}},
    {"board_values",
     {{board,
       {text(1, "KV1411Z0101"), text(2, "kivara-kv1200"), text(4, "EA-9"), u32(6, 8000), u8(9, 5),
        u8(30, 1)}}},
     {},
     {{ZARN_FIELD_SERIAL_NUMBER, "KV1411Z0101"},
      {ZARN_FIELD_BOARD_NAME, "kivara-kv1200"},
      {ZARN_FIELD_PART_NUMBER_EA, "EA-9"},
      {ZARN_FIELD_REQUIRED_PCIE_BANDWIDTH_MBPS, std::uint64_t{8000}},
      {ZARN_FIELD_HAS_ADAPTER, std::uint64_t{1}}}},
    {"board_serial_skipped",
     {{board, {text(1, "KV1411Z0101")}}},
     {ZARN_FIELD_SERIAL_NUMBER},
     {{ZARN_FIELD_SERIAL_NUMBER, absent}}},
    {"long_text_keeps_127_bytes",
     {{board, {text(2, long_text)}}},
     {},
     {{ZARN_FIELD_BOARD_NAME, long_text.substr(0, 127)}}},
};

// GoogleTest finds this overload through the argument's namespace and prints the case name where
// it would otherwise dump the raw bytes of the struct.
void PrintTo(const decode_case &c, std::ostream *os) {
    *os << c.name;
}

// Holds no state of its own; each case decodes into a new handle, so nothing stored by one can
// reach another.
class ProductDecode : public ::testing::TestWithParam<decode_case> {};

TEST_P(ProductDecode, StoresWhatTheRecordsSay) {
    const decode_case &c = GetParam();
    test_product handle;
    // The whole blob is decoded before anything is checked, so the expectations describe the final
    // state and not that after each record.
    decode_records(handle, blob_of(c.records), c.skip);
    for (const expectation &e : c.expected) {
        EXPECT_EQ(stored(handle, e.id), e.expected)
            << "attribute " << e.id << ": " << describe(stored(handle, e.id)) << ", expected "
            << describe(e.expected);
    }
}

// The case name becomes part of the test name, so names must be unique and use just letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Records, ProductDecode, ::testing::ValuesIn(decode_cases),
                         [](const auto &info) { return std::string(info.param.name); });

// Runs the library's own walk over the blob, where the cases above use the local loop, because the
// device count is set by that walk.
TEST(AdapterIdentification, ExpectedDeviceCountFollowsTheBoardKind) {
    struct walk_case {
        const char *name;
        std::vector<record> records;
        zarn::identification_skip_set skip;
        value expected_count;
    };
    // Board kind codes 1, 2 and 4 give counts of 1, 2 and 8, while code 6 has no count and leaves
    // the attribute absent. In the last row the later records carry the same tag with code 1; if
    // either were decoded as a board, the count would drop from 8 to 1.
    const walk_case cases[] = {
        {"dual_board", {{product, {text(1, "Duo")}}, {board, {u16(3, 2)}}}, {}, std::uint64_t{2}},
        {"single_board", {{board, {u16(3, 1)}}}, {}, std::uint64_t{1}},
        {"kind_without_count", {{board, {u16(3, 6)}}}, {}, absent},
        {"no_board_kind", {{board, {text(1, "AD1")}}}, {}, absent},
        {"count_skipped", {{board, {u16(3, 2)}}}, {ZARN_FIELD_NUM_EXPECTED_KIV}, absent},
        // Media and unknown records are passed over; the count follows the last board kind.
        {"media_passed_over",
         {{board, {u16(3, 4)}}, {tlv_kind_media, {u16(3, 1)}}, {9, {u16(3, 1)}}},
         {},
         std::uint64_t{8}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A new handle for each case, since a count left by an earlier one would hide a missing
        // value.
        test_product handle;
        const auto blob = blob_of(c.records);
        // The walk succeeds even when it has no count to store, so absence is not reported as an
        // error.
        EXPECT_EQ(zarn::walk_adapter_identification(handle, blob.data(), c.skip), 0);
        EXPECT_EQ(stored(handle, ZARN_FIELD_NUM_EXPECTED_KIV), c.expected_count)
            << describe(stored(handle, ZARN_FIELD_NUM_EXPECTED_KIV));
    }
}

// Records before the damage keep what they stored; the walk does not undo them.
TEST(AdapterIdentification, DamagedRecordEndsTheWalk) {
    test_product handle;
    auto blob = blob_of({{product, {text(1, "First")}}, {board, {text(1, "AD1411Z0001")}}});
    // Break the second record's checksum: its serial number must not be stored.
    const std::size_t second = tlv_header_size + 4 + 2 + 5 + 2;
    // Skips the record's 4 bytes of header, the element's 2 and the 11 characters of the serial
    // number, which lands on the first checksum byte. The offset of the record itself is built the
    // same way, with 5 for "First" and 2 for the checksum. Changing either text means changing
    // these numbers.
    blob[second + 4 + 2 + 11] ^= 0x01;
    // The result is left unchecked; the test is about what the handle holds afterwards.
    zarn::walk_adapter_identification(handle, blob.data(), {});
    EXPECT_EQ(stored(handle, ZARN_FIELD_PRODUCT_NAME), value{std::string("First")});
    EXPECT_EQ(stored(handle, ZARN_FIELD_SERIAL_NUMBER), absent);
}

TEST(OemFromSubsystemVendor, MapsTheKnownVendors) {
    struct vendor_case {
        std::uint16_t vendor;
        std::optional<std::uint64_t> oem;
    };
    // The first vendor maps to 0, so a zero output does not mean unknown. The return value alone
    // tells whether the vendor was recognised.
    const vendor_case cases[] = {
        {0x1AED, 0}, {0x103C, 1}, {0x1014, 2}, {0x1028, 7}, {0x8086, std::nullopt},
    };
    for (const auto &c : cases) {
        // 99 is not among the expected results, so finding it again proves that an unknown vendor
        // leaves the output untouched.
        std::uint64_t oem = 99;
        EXPECT_EQ(zarn::oem_from_subsystem_vendor(c.vendor, &oem), c.oem.has_value()) << c.vendor;
        EXPECT_EQ(oem, c.oem.value_or(99)) << c.vendor;
    }
}

}  // namespace
