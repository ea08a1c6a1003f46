// Value texts on hand-built values: the formatters, the value tables and the two stores of a
// values slot.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <string>

#include <zarn/util.h>

#include "field_tables.hpp"
#include "value_text.hpp"

namespace qim {
namespace {

// Hand-built values and codes go through the formatters and the value tables, and the resulting
// texts are compared with literals; the last test stores texts in slots and frees them. No device
// is involved. Dates depend on the process's time zone, so the timestamp test runs in this
// fixture, which switches TZ to UTC and puts the earlier setting back afterwards. The other tests
// format no dates and need no fixture.
class UtcTime : public ::testing::Test {
  protected:
    void SetUp() override {
        const char *tz = std::getenv("TZ");
        // Copied before setenv runs, because changing the environment may invalidate the pointer
        // getenv returned.
        saved_ = tz != nullptr ? tz : "";
        // Keeps an unset TZ apart from an empty one, which saved_ alone could not do.
        had_tz_ = tz != nullptr;
        ::setenv("TZ", "UTC", 1);
        ::tzset();
    }
    void TearDown() override {
        // A variable that was not set must be removed again, as an empty TZ would select a zone of
        // its own. The tzset call after either branch makes the C library take up the restored
        // setting.
        if (had_tz_) {
            ::setenv("TZ", saved_.c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }

  private:
    std::string saved_;
    bool had_tz_ = false;
};

// A driver time without a local date, or with a year that does not fit the date's 11 bytes,
// keeps the seconds alone; times past 2038 keep their date on every build.
TEST_F(UtcTime, TimestampTexts) {
    // The date limit lies between 253402300799 and the next second. "9999-12-31" takes 10
    // characters and a terminator, exactly 11 bytes, while a date in year 10000 needs 12. The
    // value 2147483648 is one more than a signed 32-bit time can hold.
    const struct {
        std::int64_t seconds;
        const char *text;
    } cases[] = {
        {0, "0 (1970-01-01)"},
        {86400, "86400 (1970-01-02)"},
        {1397001600, "1397001600 (2014-04-09)"},
        {-86400, "-86400 (1969-12-31)"},
        {2147483648LL, "2147483648 (2038-01-19)"},
        {4102444800LL, "4102444800 (2100-01-01)"},
        {253402300799LL, "253402300799 (9999-12-31)"},
        {253402300800LL, "253402300800"},
        {std::int64_t{1} << 62, "4611686018427387904"},
        {-(std::int64_t{1} << 62), "-4611686018427387904"},
        {std::numeric_limits<std::int64_t>::min(), "-9223372036854775808"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(timestamp_text(c.seconds), c.text) << c.seconds;
        // The same number is also formatted through the timestamp rule, which takes it from the
        // signed member s, so both routes must give one text.
        field_value value{field_value::type::signed_int};
        value.s = c.seconds;
        EXPECT_EQ(format_field_value({value_rule_kind::timestamp}, value), c.text);
    }
}

TEST(ValueText, NumbersTextsAndHex) {
    // Initializers are positional: the second entry is the unsigned number, the fourth the real
    // and the fifth the text, with zeros filling the places before. Reals are rounded, not cut, so
    // 0.9987 becomes 1.00, and they never switch to an exponent: the largest float takes 42
    // characters. Hexadecimal is lower case, without prefix or padding.
    const struct {
        value_rule_kind rule;
        field_value value;
        const char *text;
    } cases[] = {
        {value_rule_kind::real, {field_value::type::real, 0, 0, 3.14159f}, "3.14"},
        {value_rule_kind::real, {field_value::type::real, 0, 0, 12.5f}, "12.50"},
        {value_rule_kind::real, {field_value::type::real, 0, 0, 0.0f}, "0.00"},
        {value_rule_kind::real, {field_value::type::real, 0, 0, 0.9987f}, "1.00"},
        {value_rule_kind::real, {field_value::type::real, 0, 0, 41.5f}, "41.50"},
        {value_rule_kind::real, {field_value::type::real, 0, 0, -273.15f}, "-273.15"},
        {value_rule_kind::real,
         {field_value::type::real, 0, 0, std::numeric_limits<float>::max()},
         "340282346638528859811704183484516925440.00"},
        {value_rule_kind::decimal, {field_value::type::unsigned_int, 8}, "8"},
        {value_rule_kind::decimal, {field_value::type::unsigned_int, 0}, "0"},
        {value_rule_kind::decimal,
         {field_value::type::unsigned_int, std::numeric_limits<std::uint64_t>::max()},
         "18446744073709551615"},
        {value_rule_kind::hex, {field_value::type::unsigned_int, 0x1AED}, "1aed"},
        {value_rule_kind::hex, {field_value::type::unsigned_int, 0x1005}, "1005"},
        {value_rule_kind::hex, {field_value::type::unsigned_int, 0}, "0"},
        {value_rule_kind::text, {field_value::type::text, 0, 0, 0, "KV1411Z0101"}, "KV1411Z0101"},
        {value_rule_kind::text, {field_value::type::text, 0, 0, 0, ""}, ""},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(format_field_value({c.rule}, c.value), c.text) << c.text;
    }
    // Hexadecimal does not stick: the next number is decimal again.
    EXPECT_EQ(hex_text(0x10) + "/" + decimal_text(16), "10/16");
}

TEST(ValueText, CodedTables) {
    // The text for an unmatched code belongs to the table. Code 3 of
    // external_power_requirement_table gives Unknown, but code 2 of vsu_state_table gives Offline,
    // the same as code 0, and code 17 of board_kind_table gives Single Adapter.
    const struct {
        const value_table &table;
        std::uint64_t code;
        const char *text;
    } cases[] = {
        {board_kind_table, 0, "Single Adapter"},
        {board_kind_table, 1, "Dual Adapter"},
        {board_kind_table, 2, "Tamrel Adapter"},
        {board_kind_table, 8, "Partner Mezzanine"},
        {board_kind_table, 10, "Partner Adapter"},
        {board_kind_table, 11, "2.5 inch Fused"},
        {board_kind_table, 12, "NAND Module"},
        {board_kind_table, 14, "Single Controller Adapter"},
        {board_kind_table, 15, "Partner 2 Mezzanine"},
        {board_kind_table, 16, "Single Adapter"},
        {board_kind_table, 17, "Single Adapter"},
        {oem_table, 0, zarn_maker_word},
        {oem_table, 1, "OEM 1"},
        {oem_table, 8, "OEM 8"},
        {oem_table, 9, "Unknown"},
        {external_power_requirement_table, 2, "Required"},
        {external_power_requirement_table, 3, "Unknown"},
        {pcie_bandwidth_compatibility_table, 0, "Incompatible"},
        {pcie_link_speed_table, 1, "5.0"},
        {pcie_link_speed_table, 2, "8.0"},
        {powercut_holdup_type_table, 1, "Self"},
        {kiv_state_table, 5, "Minimal Mode"},
        {kiv_state_table, 6, "Failed"},
        {kiv_state_table, 7, "Shutdown"},
        {kiv_state_table, 8, "Detached"},
        {write_throttling_reason_table, 8, "Kivara exceeds the PCIe power specification"},
        {write_throttling_reason_table, 10, "Unknown"},
        {eb_index_type_table, 2, "Brief"},
        {eb_index_type_table, 3, "Unknown"},
        {reserve_status_table, 1, "WARNING: Nearing reserve space wear-out"},
        {reserve_status_table, 3, "Unknown"},
        {thermal_throttle_reason_table, 2, "NAND Temperature"},
        {write_throttling_state_table, 2, "READ-ONLY MODE. ALL WRITES WILL FAIL!"},
        {write_throttling_state_table, 3, "Unknown"},
        {fw_release_status_table, 0, "Public"},
        {fw_release_status_table, 1, "Internal"},
        {fw_release_status_table, 2, "Public"},
        {write_regulation_level_table, 0, "Inactive"},
        {write_regulation_level_table, 1, "Active"},
        {write_regulation_level_table, 2, "Inactive"},
        {vsu_state_table, 0, "Offline"},
        {vsu_state_table, 1, "Online"},
        {vsu_state_table, 2, "Offline"},
        {vsu_type_table, 1, "cache device"},
        {vsu_type_table, 2, "block device"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(coded_text(c.table, c.code), c.text) << c.code;
    }
}

TEST(ValueText, BitLists) {
    // The value 5 sets bits 0 and 2, giving two texts joined by " | ". A bit without a text adds
    // neither text nor separator: capabilities 2 gives an empty string, and 3 gives just the text
    // of bit 0. Bit 13 is the first one past the warnings, and bit 63 tests the top of the range.
    const struct {
        const value_table &table;
        std::uint64_t bits;
        const char *text;
    } cases[] = {
        {nand_module_mask_table, 5, "NM 0 | NM 2"},
        {nand_module_mask_table, 8, ""},
        {kiv_capabilities_table, 2, ""},
        {kiv_capabilities_table, 3, "Update Firmware"},
        {minimal_mode_reason_table, 0x4001,
         "The firmware on this device is not compatible with the currently installed version "
         "of the driver"},
        {minimal_mode_reason_table, 0x2004,
         "Device has been configured for dual-plane mode but does not support dual-plane mode | "
         "General channel initialization failure"},
        {current_errors_table, 0, ""},
        {current_warnings_table, std::uint64_t{1} << 13, ""},
        {current_info_table, 3,
         "Power write governing activated, performance may be limited. If this condition "
         "persists, switch to a higher powered PCIe slot or attach external power cable. | "
         "Unactivated firmware available - reboot required to activate."},
        {current_errors_table, std::uint64_t{1} << 63, ""},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(bit_list_text(c.table, c.bits), c.text) << c.bits;
    }
}

// The device compares only the low 32 bits of its codes and bit sets; the adapter compares
// the whole value.
TEST(ValueText, DeviceCodesUseTheLowWord) {
    field_value value{field_value::type::unsigned_int};
    // This is 2^32 + 1, whose low word is 1. The device rule sees 1 and gives Dual Adapter; the
    // adapter rule sees 4294967297, which matches no code, and falls back to Single Adapter.
    value.u = 0x100000001ULL;
    const value_rule device_kind = kiv_field_rows[3].rule;  // board_kind
    const value_rule adapter_kind = adapter_field_rows[0].rule;
    // The rules are picked by position, so these name checks stop the test if a field inserted
    // earlier has shifted the rows.
    ASSERT_STREQ(kiv_field_names[3], "board_kind");
    ASSERT_STREQ(adapter_field_names[0], "board_kind");
    EXPECT_EQ(format_field_value(device_kind, value), "Dual Adapter");
    EXPECT_EQ(format_field_value(adapter_kind, value), "Single Adapter");
    // For a bit set the low word leaves just bit 0, hence a single module.
    EXPECT_EQ(format_field_value(kiv_field_rows[125].rule, value), "NM 0");  // nand_module_mask
}

TEST(ValueText, StoresAndUnavailableTexts) {
    char *values[4] = {};
    const char *text = "3.14";
    set_field_value(values, 0, text, 4);
    ASSERT_NE(values[0], nullptr);
    // The slot must hold its own copy, because free_field_values releases it; keeping the caller's
    // pointer would free a string literal.
    EXPECT_NE(values[0], text);
    EXPECT_STREQ(values[0], "3.14");
    // An empty text still gets an allocation, since a null slot means that the field is absent.
    set_field_value(values, 1, "", 0);
    ASSERT_NE(values[1], nullptr);
    EXPECT_STREQ(values[1], "");
    // With the flag false the reason is dropped and the word ends in a full stop; with true, as in
    // the next call, a colon and the reason follow it.
    set_field_unavailable(values, 2, false, "ignored without detail");
    EXPECT_STREQ(values[2], "Unavailable.");
    set_field_unavailable(values, 3, true, "oem is not available.");
    EXPECT_STREQ(values[3], "Unavailable: oem is not available.");
    free_field_values(values, 4);
    // Freeing also clears the slots, so the same array can be filled again below.
    for (char *v : values)
        EXPECT_EQ(v, nullptr);

    // An empty and a null reason give the same text: the prefix with its trailing blank and
    // nothing after it.
    set_field_unavailable(values, 0, true, "");
    set_field_unavailable(values, 1, true, nullptr);
    EXPECT_STREQ(values[0], "Unavailable: ");
    EXPECT_STREQ(values[1], "Unavailable: ");
    free_field_values(values, 4);
}

}  // namespace
}  // namespace qim
