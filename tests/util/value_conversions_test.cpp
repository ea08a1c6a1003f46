// Sensor and counter conversions.
#include <gtest/gtest.h>

#include <cstdint>

#include "util/value_conversions.hpp"

namespace {

using namespace zarn::util;

// Compares pure conversions with values worked out by hand, within a tolerance where the formula
// rounds. A sensor word is shifted down by six bits first: 0x8000 becomes 512 of 1024, which is
// half of the 3 V scale, or 1.5.
TEST(Conversions, FpgaSensorWordsUseTheTopTenBits) {
    EXPECT_NEAR(fpga_temperature_c(0), -273.15, 1e-4);
    EXPECT_NEAR(fpga_temperature_c(0x003F), -273.15, 1e-4);  // low six bits are not data
    EXPECT_NEAR(fpga_temperature_c(0x8000), 512 * 503.975 / 1024 - 273.15, 1e-4);
    EXPECT_NEAR(fpga_temperature_c(0xFFFF), 1023 * 503.975 / 1024 - 273.15, 1e-4);
    EXPECT_DOUBLE_EQ(fpga_voltage_v(0), 0.0);
    EXPECT_DOUBLE_EQ(fpga_voltage_v(0x8000), 1.5);
    EXPECT_NEAR(fpga_voltage_v(0xFFC0), 3.0 * 1023 / 1024, 1e-9);
    EXPECT_FLOAT_EQ(temp_high_setpoint_c(85.0f), 80.0f);
}

// The second argument counts units of 10^12, so 3 * 10^12 against 1 leaves 100 - 300 = -200. A
// zero rating yields 0 and clears valid, which avoids the division; valid itself may be null.
TEST(Conversions, LifeRemainingIsNotClamped) {
    bool valid = true;
    EXPECT_EQ(life_remaining_pct(12345, 0, &valid), 0.0);
    EXPECT_FALSE(valid);
    EXPECT_NEAR(life_remaining_pct(0, 10, &valid), 100.0, 1e-9);
    EXPECT_TRUE(valid);
    EXPECT_NEAR(life_remaining_pct(UINT64_C(500000000000), 1, &valid), 50.0, 1e-4);
    EXPECT_NEAR(life_remaining_pct(UINT64_C(3000000000000), 1, nullptr), -200.0, 1e-4);
}

// Both sides of each boundary are tried: 1, 2000 and 10000 each open a new class.
TEST(Conversions, WriteRegulationClasses) {
    const struct {
        std::uint32_t value, level;
    } cases[] = {{0, 0},     {1, 10},     {1999, 10},      {2000, 20},
                 {9999, 20}, {10000, 30}, {UINT32_MAX, 30}};
    for (const auto &c : cases) {
        EXPECT_EQ(write_reg_level(c.value), c.level) << c.value;
    }
}

}  // namespace
