// Decoders of the device groups that report sensors and regulation: the sensor alert and
// set points, power and thermal readings, the groomer, write regulation and throttling.
#include "util/value_conversions.hpp"
#include "zarn/handles/kiv_group_decoders.hpp"

namespace zarn {

namespace {

// Narrows the conversion's result to float, the type in which these attributes are cached.
float temperature(std::uint16_t raw) {
    return static_cast<float>(util::fpga_temperature_c(raw));
}
// Voltages use another conversion of the same kind of 16-bit word. Nothing in the word tells the
// two apart, so each decoder must choose the right helper.
float voltage(std::uint16_t raw) {
    return static_cast<float>(util::fpga_voltage_v(raw));
}

// Alert type bits of the sensor query.
constexpr std::uint32_t alert_internal_temp = 1u << 0;
// The two voltage bits select how the alert's value word is converted; the internal and
// overtemperature bits select the temperature conversion instead.
constexpr std::uint32_t alert_vccint = 1u << 1;
constexpr std::uint32_t alert_vccaux = 1u << 2;
constexpr std::uint32_t alert_overtemp = 1u << 3;

}  // namespace

// The driver's answer uses this same record type. The set-point decoders read its low and high
// words, while the alert decoder reads selector and value.
kiv_sensor_record sensor_query_for(std::uint32_t selector) {
    kiv_sensor_record record{};
    if (selector != kiv_sensor_alert) {
        record.selector = selector;
        record.low = 0xffff;
        record.high = 0xffff;
        record.setpoint_query = 1;
    }
    return record;
}

// In an answer the selector holds the alert type bits. A type of 0 is stored too, and then no
// value accompanies it, since nothing says how to convert the word.
void decode_sensor_alert(handle_base &store, const kiv_sensor_record &record) {
    const std::uint32_t type = record.selector;
    put<ZARN_FIELD_CURRENT_SYSMON_ALERT_TYPE>(store, type);
    // Type 0x9 stores a temperature. Type 0x3 passes both tests, so the voltage written second
    // replaces the temperature; swapping the two blocks would reverse that.
    if ((type & (alert_internal_temp | alert_overtemp)) != 0) {
        put<ZARN_FIELD_CURRENT_SYSMON_ALERT_VALUE>(store, temperature(record.value));
    }
    // A voltage alert wins over a temperature alert reported at the same time.
    if ((type & (alert_vccint | alert_vccaux)) != 0) {
        put<ZARN_FIELD_CURRENT_SYSMON_ALERT_VALUE>(store, voltage(record.value));
    }
}

void decode_overtemp_setpoints(handle_base &store, const kiv_sensor_record &record) {
    put<ZARN_FIELD_OVERTEMP_SETPOINT_HIGH_DEG_C>(store, temperature(record.high));
    put<ZARN_FIELD_OVERTEMP_SETPOINT_LOW_DEG_C>(store, temperature(record.low));
}

void decode_power_setpoint(handle_base &store, const kiv_sensor_record &record) {
    // The word counts thousandths of a watt, so 25000 is stored as 25.0. The low word is not used
    // for power.
    put<ZARN_FIELD_POWER_SETPOINT_HIGH_WATTS>(store, static_cast<float>(record.high) / 1000.0f);
}

// The set points build on each other: the high one is computed from shutdown, and the warning from
// the high one. A change to the shutdown formula therefore moves all three, while the low set
// point is converted straight from its own word.
void decode_temp_setpoints(handle_base &store, const kiv_sensor_record &record) {
    // The half degree is added in double precision before the narrowing to float. The low set
    // point gets no such addition.
    const float shutdown = static_cast<float>(util::fpga_temperature_c(record.high) + 0.5);
    const float high = util::temp_high_setpoint_c(shutdown);
    put<ZARN_FIELD_TEMP_SETPOINT_SHUTDOWN_DEG_C>(store, shutdown);
    put<ZARN_FIELD_TEMP_SETPOINT_HIGH_DEG_C>(store, high);
    // The warning sits at 90 percent of the high set point, so a high of 80 degrees warns at 72.
    put<ZARN_FIELD_TEMP_INTERNAL_WARN_DEG_C>(store, high * 0.9f);
    put<ZARN_FIELD_TEMP_SETPOINT_LOW_DEG_C>(store, temperature(record.low));
}

// Both words are voltages here, so they go through voltage and not temperature, although the
// record layout is the same.
void decode_vccaux_setpoints(handle_base &store, const kiv_sensor_record &record) {
    put<ZARN_FIELD_VCCAUX_SETPOINT_HIGH_VOLTS>(store, voltage(record.high));
    put<ZARN_FIELD_VCCAUX_SETPOINT_LOW_VOLTS>(store, voltage(record.low));
}

void decode_vccint_setpoints(handle_base &store, const kiv_sensor_record &record) {
    put<ZARN_FIELD_VCCINT_SETPOINT_HIGH_VOLTS>(store, voltage(record.high));
    put<ZARN_FIELD_VCCINT_SETPOINT_LOW_VOLTS>(store, voltage(record.low));
}

// The temperatures are stored unconditionally, while each voltage needs a non-zero word. Both
// voltage arrays hold average, minimum and peak in that order.
void decode_power_thermal(handle_base &store, const kiv_power_thermal_record &record) {
    put<ZARN_FIELD_TEMP_INTERNAL_DEG_C>(store, temperature(record.temp));
    put<ZARN_FIELD_TEMP_INTERNAL_PEAK_DEG_C>(store, temperature(record.temp_peak));
    // A voltage word of 0 means the card has no such reading.
    if (record.vccint[0] != 0) {
        put<ZARN_FIELD_VCCINT_AVG_VOLTS>(store, voltage(record.vccint[0]));
    }
    // Each word is tested on its own, so a card can report an average without a minimum or peak.
    if (record.vccint[1] != 0) {
        put<ZARN_FIELD_VCCINT_MIN_VOLTS>(store, voltage(record.vccint[1]));
    }
    if (record.vccint[2] != 0) {
        put<ZARN_FIELD_VCCINT_PEAK_VOLTS>(store, voltage(record.vccint[2]));
    }
    if (record.vccaux[0] != 0) {
        put<ZARN_FIELD_VCCAUX_AVG_VOLTS>(store, voltage(record.vccaux[0]));
    }
    if (record.vccaux[1] != 0) {
        put<ZARN_FIELD_VCCAUX_MIN_VOLTS>(store, voltage(record.vccaux[1]));
    }
    if (record.vccaux[2] != 0) {
        put<ZARN_FIELD_VCCAUX_PEAK_VOLTS>(store, voltage(record.vccaux[2]));
    }
    const std::uint32_t reason = record.throttle_reason;
    // Reasons 1 and 2 pass through and everything else becomes 0, so a new driver code such as 3
    // reads as no reason.
    put<ZARN_FIELD_THERMAL_THROTTLE_REASON>(store, (reason == 1 || reason == 2) ? reason : 0);
    // The NAND and controller temperatures are stored as they come, without the conversion that
    // the internal temperature words need.
    put<ZARN_FIELD_NAND_THERMAL_THRESHOLD_DEG_C>(store, record.nand_threshold);
    put<ZARN_FIELD_NAND_THERMAL_DEG_C>(store, record.nand_temp);
    put<ZARN_FIELD_NAND_THROTTLE_START_DEG_C>(store, record.nand_throttle_start);
    put<ZARN_FIELD_CONTROLLER_THRESHOLD_MAX_DEG_C>(store, record.controller_max);
    put<ZARN_FIELD_CONTROLLER_THROTTLE_START_DEG_C>(store, record.controller_throttle_start);
}

void decode_groomer(handle_base &store, const kiv_groomer_record &record) {
    put<ZARN_FIELD_GROOMER_ENABLED>(store, record.enabled);
    // A state above 7 leaves the attribute unavailable, unlike the throttling state, which falls
    // back to 0.
    if (record.state <= 7) {
        put<ZARN_FIELD_GROOMER_STATE>(store, record.state);
    }
    put<ZARN_FIELD_GROOMER_LOW_WATER>(store, record.low_water);
    put<ZARN_FIELD_GROOMER_HIGH_WATER>(store, record.high_water);
    put<ZARN_FIELD_GROOMER_NUM_SAMPLES_A>(store, record.samples[0]);
    put<ZARN_FIELD_GROOMER_NUM_SAMPLES_B>(store, record.samples[1]);
    put<ZARN_FIELD_GROOMER_NUM_SAMPLES_C>(store, record.samples[2]);
    // Effectiveness comes in hundredths. The cast to float before dividing keeps the fraction: 250
    // becomes 2.5, where integer division would give 2.
    put<ZARN_FIELD_GROOMER_EFFECTIVENESS_AVG_A>(store,
                                                static_cast<float>(record.effectiveness[0]) / 100);
    put<ZARN_FIELD_GROOMER_EFFECTIVENESS_AVG_B>(store,
                                                static_cast<float>(record.effectiveness[1]) / 100);
    put<ZARN_FIELD_GROOMER_EFFECTIVENESS_AVG_C>(store,
                                                static_cast<float>(record.effectiveness[2]) / 100);
}

void decode_write_regulation(handle_base &store, const uzcd_write_regulation_record &record) {
    // The references are bound through named indexes, so the stores below do not depend on the
    // order of the groups in the record.
    const auto &total = record.group[uzcd_write_regulation_total];
    const auto &lifespan = record.group[uzcd_write_regulation_lifespan];
    const auto &power = record.group[uzcd_write_regulation_power];
    const auto &thermal = record.group[uzcd_write_regulation_thermal];
    // The SDK reports only whether a regulation is active, not its class.
    auto active = [](const uzcd_write_regulation_group_values &group) -> std::uint64_t {
        // Levels 1 and 3 both report 1; the difference between them is lost on purpose.
        return group.level != 0 ? 1 : 0;
    };
    // The averaging window and the update figures are taken from the total group alone, while
    // level and average are stored for each of the four groups.
    put<ZARN_FIELD_WRITE_REG_AVG_SECONDS>(store, total.window_seconds);
    put<ZARN_FIELD_WRITE_REG_UPDATE_ACCUMULATOR>(store, total.update_accumulator);
    put<ZARN_FIELD_WRITE_REG_UPDATE_COUNT>(store, total.update_count);
    put<ZARN_FIELD_WRITE_REG_TOTAL_LEVEL>(store, active(total));
    put<ZARN_FIELD_WRITE_REG_THERMAL_LEVEL>(store, active(thermal));
    put<ZARN_FIELD_WRITE_REG_POWER_LEVEL>(store, active(power));
    put<ZARN_FIELD_WRITE_REG_LIFESPAN_LEVEL>(store, active(lifespan));
    put<ZARN_FIELD_WRITE_REG_TOTAL_AVG_PCT>(store, total.average_percent);
    put<ZARN_FIELD_WRITE_REG_THERMAL_AVG_PCT>(store, thermal.average_percent);
    put<ZARN_FIELD_WRITE_REG_POWER_AVG_PCT>(store, power.average_percent);
    put<ZARN_FIELD_WRITE_REG_LIFESPAN_AVG_PCT>(store, lifespan.average_percent);
}

void decode_throttling(handle_base &store, const kiv_throttling_record &record, std::int64_t now) {
    // States above 2 are stored as 0, so the attribute stays available with a known value.
    put<ZARN_FIELD_WRITE_THROTTLING_STATE>(store, record.state <= 2 ? record.state : 0);
    // Driver reason codes to the SDK's: 9 is not reported, 10 moves down to 9.
    static constexpr std::uint64_t reasons[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 0, 9};
    // The bound check protects the table lookup: reason 10 stores 9, while reason 9 and everything
    // from 11 up store 0.
    put<ZARN_FIELD_WRITE_THROTTLING_REASON>(
        store, record.reason < std::size(reasons) ? reasons[record.reason] : 0);
    put<ZARN_FIELD_WRITE_PWR_THROTTLING_COUNT>(store, record.power_count);
    // An age is stored just when an event has been counted, because with a count of 0 the time
    // word marks no event. With now at 1000 and the last event at 940, the stored age is 60, so
    // both must be seconds on the same clock.
    if (record.power_count != 0) {
        put<ZARN_FIELD_WRITE_PWR_THROTTLING_SEC_SINCE_LAST>(
            store, static_cast<std::uint32_t>(now - static_cast<std::int64_t>(record.power_time)));
    }
    put<ZARN_FIELD_WRITE_THERMAL_THROTTLING_COUNT>(store, record.thermal_count);
    // Judged by its own count, so a card throttled for heat but not for power reports one age and
    // leaves the other unavailable.
    if (record.thermal_count != 0) {
        put<ZARN_FIELD_WRITE_THERMAL_THROTTLING_SEC_SINCE_LAST>(
            store,
            static_cast<std::uint32_t>(now - static_cast<std::int64_t>(record.thermal_time)));
    }
}

}  // namespace zarn
