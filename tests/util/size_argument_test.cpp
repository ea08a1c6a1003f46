// parse_size_argument: results, outputs and the exact complaints on standard error.
#include <zarn/util.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "capture.hpp"

namespace {

// Calls parse_size_argument with one text at a time and compares its return value, its three
// outputs and its exact text on standard error. Each table row names the fields that differ from
// the defaults of size_case, and check seeds the outputs, makes the call under a capture of stderr
// and compares. Accepted arguments return 0, rejected ones 2, and a listed unit that the parser
// has no case for returns 1.
const char *const format_units = "BKMGTP%";
// The names run parallel to the letters of format_units and end with a null pointer. A list of
// letters needs its own list of names, as the pair for "BK" shows.
const char *const format_unit_names[] = {"Bytes",     "Kilobytes", "Megabytes", "Gigabytes",
                                         "Terabytes", "Petabytes", "Percent",   nullptr};
const char *const block_unit_names[] = {"Bytes", "Kilobytes", nullptr};

// These values are placed in the outputs before the call and are also the default expectation. A
// row that does not mention bytes or percent therefore asserts that the parser left that output
// unwritten.
constexpr std::uint64_t untouched_bytes = 123;
constexpr std::uint32_t untouched_percent = 456;

// Designated initializers must follow the order of declaration, so moving a field here breaks the
// tables below. The default for is_percent is false while check seeds it with true: leaving it out
// asserts that the parser cleared it, and true in a row of ZeroAndNonNumbersFailBeforeUnitsAreRead
// means it was not reached.
struct size_case {
    const char *text;
    bool base2 = false;
    bool units_required = false;
    bool zero_allowed = false;
    bool percent_output = true;
    const char *unit_list = format_units;
    const char *const *unit_names = format_unit_names;
    int result = 0;
    const char *diagnostics = "";
    std::uint64_t bytes = untouched_bytes;
    std::uint32_t percent = untouched_percent;
    bool is_percent = false;
};

const std::string not_numeric_nonzero_tail =
    " for -s. Size must be numeric and non-zero,\n"
    "    and must be less than 18446744073709551615\n";
const std::string not_numeric_tail =
    " for -s. Size must be numeric.\n"
    "    and must be less than 18446744073709551615\n";

void check(const size_case &c, const std::string &expected_diagnostics) {
    bool is_percent = true;
    std::uint32_t percent = untouched_percent;
    std::uint64_t bytes = untouched_bytes;
    zarn::test::stream_capture capture(stderr);
    const int result = parse_size_argument(c.text, 's', c.unit_list, c.unit_names,
                                           c.percent_output ? &is_percent : nullptr, &percent,
                                           &bytes, c.base2, c.units_required, c.zero_allowed);
    const std::string diagnostics = capture.finish();
    EXPECT_EQ(result, c.result) << c.text;
    EXPECT_EQ(diagnostics, expected_diagnostics) << c.text;
    EXPECT_EQ(bytes, c.bytes) << c.text;
    EXPECT_EQ(percent, c.percent) << c.text;
    // When a null pointer was passed, the local still holds its seed and says nothing about the
    // parser.
    if (c.percent_output) {
        EXPECT_EQ(is_percent, c.is_percent) << c.text;
    }
}

// Success writes both numbers: a size in bytes sets percent to 0, and a percentage sets bytes to
// 0. Letters match in either case. "10g" is 10 * 2^30 = 10737418240 with base2 and 10 * 10^9
// without. The largest 64-bit value is itself accepted, although the messages speak of less than
// it.
TEST(SizeArgument, AcceptsSizesWithUnits) {
    const size_case cases[] = {
        {.text = "10g", .base2 = true, .bytes = 10737418240u, .percent = 0},
        {.text = "10g", .bytes = 10000000000u, .percent = 0},
        {.text = "16k", .base2 = true, .bytes = 16384, .percent = 0},
        {.text = "1T", .bytes = 1000000000000u, .percent = 0},
        {.text = "2P", .base2 = true, .bytes = UINT64_C(1) << 51, .percent = 0},
        {.text = "512", .bytes = 512, .percent = 0},
        {.text = "512b", .units_required = true, .bytes = 512, .percent = 0},
        {.text = "0", .zero_allowed = true, .bytes = 0, .percent = 0},
        {.text = "18446744073709551615B", .bytes = UINT64_MAX, .percent = 0},
        {.text = "50%", .bytes = 0, .percent = 50, .is_percent = true},
        {.text = "100%", .bytes = 0, .percent = 100, .is_percent = true},
        // Without a percent output the number counts as bytes.
        {.text = "7%", .percent_output = false, .bytes = 7, .percent = 0},
    };
    for (const size_case &c : cases) {
        check(c, "");
    }
}

// The limit quoted is the largest 64-bit value divided by the unit, rounded down. For P in powers
// of ten that is 18446. For G in powers of two it is 17179869183, and the case is one above it. In
// the last row X passes the unit list but has no multiplier, which is a different failure from a
// unit missing from the list.
TEST(SizeArgument, RejectsMalformedArgumentsWithTheirMessage) {
    const size_case cases[] = {
        {.text = "10",
         .units_required = true,
         .result = 2,
         .diagnostics = "Invalid parameter '-s 10'.\n  Did you specify units?\n"},
        {.text = "10GB", .result = 2, .diagnostics = "Invalid unit specification 'GB'.\n"},
        {.text = "101%",
         .result = 2,
         .diagnostics = "Invalid argument '101%' for -s.  Percentage must be between 1% and "
                        "100%.\n",
         .is_percent = true},
        {.text = "20000000P",
         .result = 2,
         .diagnostics = "Invalid argument '20000000P' for -s. Size must be less than 18446\n"},
        {.text = "17179869184G",
         .base2 = true,
         .result = 2,
         .diagnostics =
             "Invalid argument '17179869184G' for -s. Size must be less than 17179869183\n"},
        {.text = "4M",
         .unit_list = "BK",
         .unit_names = block_unit_names,
         .result = 2,
         .diagnostics = "Argument -s has invalid units 'M'. Must be one of 'B','K'\n"
                        "    (Bytes, Kilobytes)\n"},
        {.text = "1x",
         .unit_list = "BKX",
         .result = 1,
         .diagnostics = "Internal error, unhandled unit type: X.\n"},
    };
    for (const size_case &c : cases) {
        check(c, c.diagnostics);
    }
}

TEST(SizeArgument, ZeroAndNonNumbersFailBeforeUnitsAreRead) {
    // These fail at the zero check, before is-percent is cleared.
    const size_case cases[] = {
        {.text = "0%", .result = 2, .is_percent = true},
        {.text = "0", .result = 2, .is_percent = true},
        {.text = "abc", .result = 2, .is_percent = true},
    };
    for (const size_case &c : cases) {
        check(c, std::string("Invalid argument '") + c.text + "'" + not_numeric_nonzero_tail);
    }
    // Zero allowed changes the wording of the message and lets a bare "0" through in the accepting
    // test; "0K" is still turned down here.
    const size_case zero_allowed[] = {
        {.text = "0K", .zero_allowed = true, .result = 2, .is_percent = true},
        {.text = "abc", .zero_allowed = true, .result = 2, .is_percent = true},
    };
    for (const size_case &c : zero_allowed) {
        check(c, std::string("Invalid argument '") + c.text + "'" + not_numeric_tail);
    }
}

// A plain conversion reads "-1" as the largest value and saturates numbers that are too
// large, which would then pass the limit for bytes.
TEST(SizeArgument, NegativeAndOutOfRangeNumbersAreRejected) {
    // The case with a leading space matters because number conversion skips blanks, so the sign
    // has to be found behind them. is_percent stays at its seed, which places the failure at the
    // same early check as for text that is no number.
    const size_case negative[] = {
        {.text = "-1", .result = 2, .is_percent = true},
        {.text = "-1B", .result = 2, .is_percent = true},
        {.text = " -5K", .result = 2, .is_percent = true},
    };
    for (const size_case &c : negative) {
        check(c, std::string("Invalid argument '") + c.text + "'" + not_numeric_nonzero_tail);
    }
    check({.text = "-1", .zero_allowed = true, .result = 2, .is_percent = true},
          "Invalid argument '-1'" + not_numeric_tail);

    // This is 2^64, one more than fits. The strings are named variables because size_case keeps
    // just the pointer, which must stay valid during check.
    const std::string too_large = "18446744073709551616";
    const std::string limit_message = " for -s. Size must be less than 18446744073709551615\n";
    check({.text = too_large.c_str(), .result = 2},
          "Invalid argument '" + too_large + "'" + limit_message);
    const std::string too_large_bytes = too_large + "B";
    check({.text = too_large_bytes.c_str(), .result = 2},
          "Invalid argument '" + too_large_bytes + "'" + limit_message);
    const std::string too_large_percent = too_large + "%";
    // With no percent output the % sign counts as bytes, so the limit for bytes applies and not
    // the range of 1 to 100.
    check({.text = too_large_percent.c_str(), .percent_output = false, .result = 2},
          "Invalid argument '" + too_large_percent + "'" + limit_message);
    // The number is already too large before the multiplication, yet the limit shown is the one
    // for K, 18446744073709551.
    const std::string too_large_k = "99999999999999999999999K";
    check({.text = too_large_k.c_str(), .result = 2},
          "Invalid argument '" + too_large_k +
              "' for -s. Size must be less than 18446744073709551\n");
}

// Results are dropped when their pointers are null, and the return value still reports success.
// "5%" takes the route for bytes here, since there is nowhere to report a percentage.
TEST(SizeArgument, OutputsMayBeNull) {
    zarn::test::stream_capture capture(stderr);
    EXPECT_EQ(parse_size_argument("5K", 's', format_units, format_unit_names, nullptr, nullptr,
                                  nullptr, false, false, false),
              0);
    EXPECT_EQ(parse_size_argument("5%", 'b', format_units, format_unit_names, nullptr, nullptr,
                                  nullptr, false, false, false),
              0);
    EXPECT_EQ(capture.finish(), "");
}

}  // namespace
