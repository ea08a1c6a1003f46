// Sensor and counter conversions (see value_conversions.hpp). The constants are 32-bit
// floats, as the card's documentation gives them; the arithmetic is done in double.
#include "util/value_conversions.hpp"

namespace zarn::util {

double fpga_temperature_c(std::uint16_t raw) {
    return (raw >> 6) * static_cast<double>(503.975f) * (1.0 / 1024.0) -
           static_cast<double>(273.15f);
}

double fpga_voltage_v(std::uint16_t raw) {
    return (raw >> 6) * (1.0 / 1024.0) * 3.0;
}

float temp_high_setpoint_c(float temperature) {
    return temperature - 5.0f;
}

double life_remaining_pct(std::uint64_t bytes_written, std::uint32_t rated_tb, bool *valid) {
    // 1e12f is 999999995904, the nearest float to 10^12.
    const double capacity = static_cast<double>(rated_tb) * static_cast<double>(1e12f);
    if (!(capacity > 0.0)) {
        if (valid != nullptr) {
            *valid = false;
        }
        return 0.0;
    }
    if (valid != nullptr) {
        *valid = true;
    }
    const double written = static_cast<float>(bytes_written);
    return 100.0 * (1.0 - written / capacity);
}

std::uint32_t write_reg_level(std::uint32_t value) {
    if (value == 0) {
        return 0;
    }
    if (value < 2000) {
        return 10;
    }
    if (value < 10000) {
        return 20;
    }
    return 30;
}

}  // namespace zarn::util
