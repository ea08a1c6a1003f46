// The shared helper functions: version comparison, PCIe arithmetic, board facts, texts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "zarn/core/helper_functions.hpp"

namespace {

using zarn::firmware_version;
using zarn::helper_functions;

// The fifth field tells the comparison which form the numbers are in; the same revision can rank
// differently under another form.
firmware_version four_part(std::uint32_t major, std::uint32_t minor, std::uint32_t micro,
                           std::uint32_t revision) {
    return {major, minor, micro, revision, firmware_version::four_part};
}

firmware_version revision_only(std::uint32_t revision) {
    return {0, 0, 0, revision, firmware_version::revision_only};
}

// The nines would beat the valid versions it is paired with, so a comparison that overlooked the
// form would give the opposite answer.
firmware_version invalid() {
    return {9, 9, 9, 9, firmware_version::invalid};
}

// The result is 1 when b is newer than a, -1 when it is older and 0 when they are equal. An
// invalid b is decided first, which is why two invalid versions give -1 and not 0. One
// revision-only side is enough to reduce the comparison to revisions.
TEST(VersionCompare, TellsHowTheSecondStandsToTheFirst) {
    // Bit 30 lies in the part of a revision that the mask removes. With the mask 5 and 5 + 2^30
    // are equal, but only in the revision-only form.
    const std::uint32_t high_bit = 1u << 30;
    const struct {
        const char *what;
        // The value 0x80000000 separates the two forms: as an unsigned revision it is newer than
        // 1, as a signed one it is negative and so older.
        firmware_version a, b;
        bool mask;
        int expected;
    } cases[] = {
        {"newer micro", four_part(3, 2, 15, 1699), four_part(3, 2, 16, 0), false, 1},
        {"older micro", four_part(3, 2, 16, 0), four_part(3, 2, 15, 1699), false, -1},
        {"equal", four_part(3, 2, 15, 1699), four_part(3, 2, 15, 1699), false, 0},
        {"major decides first", four_part(3, 9, 9, 9), four_part(4, 0, 0, 0), false, 1},
        {"revision unsigned", four_part(1, 0, 0, 1), four_part(1, 0, 0, 0x80000000u), false, 1},
        {"three-part form compares all four", {1, 0, 0, 5, 0}, {1, 0, 0, 6, 0}, false, 1},
        {"revision only, b lower", four_part(7, 7, 7, 100), revision_only(99), false, -1},
        {"revision only ignores majors", revision_only(5), four_part(9, 0, 0, 6), false, 1},
        {"revision signed", revision_only(1), revision_only(0x80000000u), false, -1},
        {"mask equalises flag bits", revision_only(5), revision_only(5 + high_bit), true, 0},
        {"no mask sees flag bits", revision_only(5), revision_only(5 + high_bit), false, 1},
        {"mask unused in four-part", four_part(1, 1, 1, 5), four_part(1, 1, 1, 5 + high_bit), true,
         1},
        {"b invalid", four_part(1, 0, 0, 0), invalid(), false, -1},
        {"both invalid", invalid(), invalid(), false, -1},
        {"a invalid", invalid(), four_part(1, 0, 0, 0), false, 1},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(helper_functions::version_compare(c.a, c.b, c.mask), c.expected) << c.what;
        // The member function must agree with the static one on every row.
        EXPECT_EQ(c.a.version_record_compare(c.b, c.mask), c.expected) << c.what;
    }
}

TEST(Pcie, SpeedIndexAndBandwidth) {
    // A value no valid code produces, so the check after the two refused codes shows that the
    // output was left alone.
    std::uint32_t index = 77;
    EXPECT_FALSE(helper_functions::pcie_speed_index(0, &index));
    EXPECT_FALSE(helper_functions::pcie_speed_index(4, &index));
    EXPECT_EQ(index, 77u);
    for (std::uint32_t code = 1; code <= 3; ++code) {
        EXPECT_TRUE(helper_functions::pcie_speed_index(code, &index));
        EXPECT_EQ(index, code - 1);
    }

    EXPECT_FLOAT_EQ(helper_functions::pcie_bandwidth_mbps(0, 1), 250.0f);
    EXPECT_FLOAT_EQ(helper_functions::pcie_bandwidth_mbps(1, 4), 2000.0f);
    // The third speed carries 128 payload bits in 130, about 984.6 per lane, and eight lanes make
    // 7876.9. The two slower ones give 250 and 500 per lane.
    EXPECT_NEAR(helper_functions::pcie_bandwidth_mbps(2, 8), 7876.9f, 0.05f);
    EXPECT_FLOAT_EQ(helper_functions::pcie_bandwidth_mbps(3, 8), 0.0f);
    EXPECT_FLOAT_EQ(helper_functions::pcie_bandwidth_mbps(1, 0), 0.0f);
}

// The class is 0 below the first limit, 1 from there on and 2 from the second limit on, both
// limits included. Comparisons with NaN are false, so a "less than" test never holds the class
// back.
TEST(Pcie, BandwidthClassCountsNanAsReached) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(helper_functions::classify_pcie_bandwidth(2000, 1000, 4000), 1);
    EXPECT_EQ(helper_functions::classify_pcie_bandwidth(500, 1000, 4000), 0);
    EXPECT_EQ(helper_functions::classify_pcie_bandwidth(4000, 1000, 4000), 2);
    EXPECT_EQ(helper_functions::classify_pcie_bandwidth(1000, 1000, 4000), 1);
    EXPECT_EQ(helper_functions::classify_pcie_bandwidth(nan, 1000, 4000), 2);
    EXPECT_EQ(helper_functions::classify_pcie_bandwidth(500, nan, 4000), 1);
}

// Kind k looks at bit k - 1, for k from 1 to 4. Other kinds give 0 even with every bit set, so no
// shift by a negative count may happen for kind 0.
TEST(Pcie, ErrorFlagPicksOneBitPerKind) {
    EXPECT_EQ(helper_functions::pcie_error_flag(0x1, 1), 1);
    EXPECT_EQ(helper_functions::pcie_error_flag(0x1, 2), 0);
    EXPECT_EQ(helper_functions::pcie_error_flag(0x2, 2), 1);
    EXPECT_EQ(helper_functions::pcie_error_flag(0x4, 3), 1);
    EXPECT_EQ(helper_functions::pcie_error_flag(0x8, 4), 1);
    EXPECT_EQ(helper_functions::pcie_error_flag(0x7, 4), 0);
    EXPECT_EQ(helper_functions::pcie_error_flag(0xFFFFFFFF, 0), 0);
    EXPECT_EQ(helper_functions::pcie_error_flag(0xFFFFFFFF, 5), 0);
    EXPECT_FLOAT_EQ(helper_functions::milli_to_unit(12345), 12.345f);
}

// Codes 1 to 16 are one above their kind, so 16 gives 15. Codes 0 and 17 are refused and leave the
// output as it was.
TEST(Board, KindFromCodeAndExpectedDeviceCount) {
    std::uint32_t kind = 99;
    EXPECT_FALSE(helper_functions::board_kind_from_code(0, &kind));
    EXPECT_FALSE(helper_functions::board_kind_from_code(17, &kind));
    EXPECT_EQ(kind, 99u);
    EXPECT_TRUE(helper_functions::board_kind_from_code(16, &kind));
    EXPECT_EQ(kind, 15u);

    // Expected count per board kind 0..17; 0 means "no fixed count".
    const std::uint16_t expected[] = {1, 2, 2, 8, 8, 0, 0, 0, 0, 0, 1, 1, 0, 2, 1, 0, 1, 1};
    for (std::uint32_t board = 0; board < std::size(expected); ++board) {
        // Kinds without a fixed count must return false and leave this 555 untouched, so that a
        // caller's own default survives.
        std::uint16_t count = 555;
        const bool fixed = helper_functions::expected_device_count(board, &count);
        EXPECT_EQ(fixed, expected[board] != 0) << "board kind " << board;
        EXPECT_EQ(count, fixed ? expected[board] : 555) << "board kind " << board;
    }
}

TEST(Texts, PciAddress) {
    EXPECT_EQ(helper_functions::format_pci_address(5, 0, 0), "05:00.0");
    EXPECT_EQ(helper_functions::format_pci_address(0xAB, 0x1F, 7), "ab:1f.7");
    // Out-of-range device and function numbers are printed as they are, not cut to 5 and 3 bits.
    EXPECT_EQ(helper_functions::format_pci_address(0xFF, 0xFF, 0xFF), "ff:ff.ff");
}

// Codes 4 and 5 split their ports at 4: port 3 is "3 Lower", port 6 is "2 Upper". A known code can
// still give "Unknown", for port 5 of code 2, or an empty text, for code 17.
TEST(Texts, LocationInAdapterByBoardCode) {
    const struct {
        std::uint32_t code;
        std::uint16_t port;
        bool known;
        const char *text;
    } cases[] = {
        {1, 0, true, "0 Center"}, {15, 3, true, "3 Center"},
        {2, 0, true, "0 Upper"},  {14, 1, true, "1 Lower"},
        {2, 5, true, "Unknown"},  {4, 3, true, "3 Lower"},
        {4, 6, true, "2 Upper"},  {5, 4, true, "0 Upper"},
        {0, 0, false, ""},        {7, 1, false, ""},
        {13, 0, false, ""},       {16, 0, false, ""},
        {17, 0, true, ""},        {4, 65535, true, "65531 Upper"},
    };
    for (const auto &c : cases) {
        // Old content must be replaced even when the code is not known.
        std::string text = "stale";
        EXPECT_EQ(helper_functions::format_location_in_adapter(c.code, c.port, &text), c.known)
            << c.code << "/" << c.port;
        EXPECT_EQ(text, c.text) << c.code << "/" << c.port;
    }
}

TEST(Texts, BytesToHex) {
    const unsigned char bytes[] = {0x00, 0x0f, 0xa5, 0xff};
    EXPECT_EQ(helper_functions::bytes_to_hex(bytes, sizeof bytes), "000fa5ff");
    EXPECT_EQ(helper_functions::bytes_to_hex(bytes, 0), "");
}

struct progress_call {
    std::uint32_t a, b;
    std::int16_t percent;
    void *context;
};
// Kept outside the recorder because its context pointer is itself under test and cannot carry the
// list.
std::vector<progress_call> progress_calls;
void record_progress(std::uint32_t a, std::uint32_t b, std::int16_t percent, void *context) {
    progress_calls.push_back({a, b, percent, context});
}

TEST(ForwardProgress, PassesArgumentsInOrderAndCapsAt100) {
    // The list outlives a test run, so a repeated run would otherwise count old calls.
    progress_calls.clear();
    int context = 0;
    // The percentage comes last here but before the context in the callback, an order that is easy
    // to swap.
    helper_functions::forward_progress(record_progress, 1, 2, &context, 42);
    helper_functions::forward_progress(record_progress, 3, 4, nullptr, 250);
    // Only the upper end is capped; a negative value goes through unchanged.
    helper_functions::forward_progress(record_progress, 5, 6, nullptr, -1);
    helper_functions::forward_progress(nullptr, 7, 8, nullptr, 50);  // skipped
    // An assertion that ends the test, because the lines below index the list.
    ASSERT_EQ(progress_calls.size(), 3u);
    EXPECT_EQ(progress_calls[0].a, 1u);
    EXPECT_EQ(progress_calls[0].b, 2u);
    EXPECT_EQ(progress_calls[0].percent, 42);
    EXPECT_EQ(progress_calls[0].context, &context);
    EXPECT_EQ(progress_calls[1].percent, 100);
    EXPECT_EQ(progress_calls[2].percent, -1);
}

}  // namespace
