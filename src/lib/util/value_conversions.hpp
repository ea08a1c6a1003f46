// Conversions of raw card sensor readings and counters into the values that the device
// attribute groups store.
#pragma once

#include <cstdint>

namespace zarn::util {

// Raw FPGA sensor words (the reading sits in the top ten bits) to degrees Celsius and volts.
double fpga_temperature_c(std::uint16_t raw);
double fpga_voltage_v(std::uint16_t raw);

// Temperature at which the card reports itself too hot: 5 degrees below the given one.
float temp_high_setpoint_c(float temperature);

// Share of the rated endurance (in terabytes written) that is left, in per cent. Not
// clamped: a device written past its rating gives a negative value. A rating of 0 gives 0
// with *valid false; valid may be null.
double life_remaining_pct(std::uint64_t bytes_written, std::uint32_t rated_tb, bool *valid);

// Write-regulation reading to its class: 0, 10, 20 or 30.
std::uint32_t write_reg_level(std::uint32_t value);

}  // namespace zarn::util
