// Sensor requests: the system monitor's alert and set points ('h'52) and the power and thermal
// readings ('h'25), both from one set of readings, so an alert shows exactly when a reading is
// outside its set points.
//
// Card keys: "sensors" {temp_c, temp_peak_c, vccint_v, vccint_min_v, vccint_peak_v, vccaux_v,
// vccaux_min_v, vccaux_peak_v (a voltage of 0 is reported as absent), nand_c,
// nand_threshold_c, nand_throttle_c, controller_max_c, controller_throttle_c,
// thermal_throttle_reason, temp_low_c, temp_high_c, vccint_low_v, vccint_high_v, vccaux_low_v,
// vccaux_high_v, overtemp_low_c, overtemp_high_c, power_low_w, power_high_w, alert_type,
// alert_value (a raw word; both computed unless given)}; "bus_power" {mv, min_mv, peak_mv,
// current_ma, peak_current_raw, power_mw, peak_power_mw}.
#include <array>
#include <cerrno>
#include <iterator>
#include <string_view>

#include "card_model.hpp"
#include "request.hpp"

namespace {

using zcdsim::Record;
using zcdsim::card::DefaultField;
using zcdsim::card::temperature_word;
using zcdsim::card::u64_or;
using zcdsim::card::voltage_word;
using zcdsim::card::Width;

// The keys of "sensors" read here besides the table fields, found in one pass over the section
// (Readings), with their defaults.
enum Key : uint8_t {
    temp_c,
    temp_peak_c,
    vccint_v,
    vccint_min_v,
    vccint_peak_v,
    vccaux_v,
    vccaux_min_v,
    vccaux_peak_v,
    temp_low_c,
    temp_high_c,
    vccint_low_v,
    vccint_high_v,
    vccaux_low_v,
    vccaux_high_v,
    overtemp_low_c,
    overtemp_high_c,
    power_low_w,
    power_high_w,
    key_count
};
struct KeyDefault {
    Key key;
    std::string_view name;
    double value;
};
constexpr KeyDefault sensor_keys[] = {
    {temp_c, "temp_c", 44.0},
    {temp_peak_c, "temp_peak_c", 58.0},
    {vccint_v, "vccint_v", 1.0},
    {vccint_min_v, "vccint_min_v", 0.99},
    {vccint_peak_v, "vccint_peak_v", 1.01},
    {vccaux_v, "vccaux_v", 2.49},
    {vccaux_min_v, "vccaux_min_v", 2.47},
    {vccaux_peak_v, "vccaux_peak_v", 2.51},
    {temp_low_c, "temp_low_c", 0.0},
    {temp_high_c, "temp_high_c", 100.0},
    {vccint_low_v, "vccint_low_v", 0.95},
    {vccint_high_v, "vccint_high_v", 1.05},
    {vccaux_low_v, "vccaux_low_v", 2.375},
    {vccaux_high_v, "vccaux_high_v", 2.625},
    {overtemp_low_c, "overtemp_low_c", 80.0},
    {overtemp_high_c, "overtemp_high_c", 90.0},
    {power_low_w, "power_low_w", 0.0},
    {power_high_w, "power_high_w", 25.0},
};
static_assert(std::size(sensor_keys) == key_count);
constexpr bool in_key_order() {
    for (size_t i = 0; i < key_count; ++i) {
        if (sensor_keys[i].key != i) {
            return false;
        }
    }
    return true;
}
static_assert(in_key_order(), "sensor_keys is indexed by Key");
constexpr std::array<std::string_view, key_count> key_names = [] {
    std::array<std::string_view, key_count> names{};
    for (size_t i = 0; i < key_count; ++i) {
        names[i] = sensor_keys[i].name;
    }
    return names;
}();
constexpr uint64_t power_mw = 18159;

// The card's "sensors" and "bus_power" members that the answers read.
struct Readings {
    const Json::Value &sensors;  // the sections, null when the card has none
    const Json::Value &bus;
    const Json::Value *s[key_count] = {};
    const Json::Value *power = nullptr;

    explicit Readings(const Json::Value &card)
        : sensors(zcdsim::card::section_of(card, "sensors")),
          bus(zcdsim::card::section_of(card, "bus_power")) {
        zcdsim::card::find_members(sensors, key_names.data(), key_count, s);
        power = zcdsim::card::member(bus, "power_mw");
    }
    double real(Key k) const { return zcdsim::card::real_or(s[k], sensor_keys[k].value); }
};

// Alert type bits and the set-point selectors of 'h'52.
constexpr uint32_t alert_temp = 1, alert_vccint = 2, alert_vccaux = 4, alert_overtemp = 8,
                   alert_power = 16;
constexpr uint32_t selector_alert = 0;

// One monitored quantity: its selector, how its words are made, and its keys.
enum class Kind { temperature, voltage, milliwatts };
struct Monitor {
    uint32_t selector;
    Kind kind;
    Key reading;  // key_count: the bus power
    Key low;
    Key high;
};
constexpr Monitor monitors[] = {
    {alert_vccint, Kind::voltage, vccint_v, vccint_low_v, vccint_high_v},
    {alert_vccaux, Kind::voltage, vccaux_v, vccaux_low_v, vccaux_high_v},
    {alert_temp, Kind::temperature, temp_c, temp_low_c, temp_high_c},
    {alert_overtemp, Kind::temperature, temp_c, overtemp_low_c, overtemp_high_c},
    {alert_power, Kind::milliwatts, key_count, power_low_w, power_high_w},
};

uint16_t word_of(Kind kind, double value) {
    switch (kind) {
        case Kind::temperature:
            return temperature_word(value);
        case Kind::voltage:
            return voltage_word(value);
        case Kind::milliwatts:
            break;
    }
    const double mw = value * 1000;
    return static_cast<uint16_t>(mw < 0 ? 0 : (mw > 65535 ? 65535 : mw));
}

// The reading of a monitor in its own unit (watts for the power).
double reading_of(const Monitor &m, const Readings &r) {
    return m.reading != key_count ? r.real(m.reading)
                                  : static_cast<double>(u64_or(r.power, power_mw)) / 1000;
}

// Over-temperature counts from its high set point; the others outside their range.
bool alerting(const Monitor &m, double v, const Readings &r) {
    if (m.selector == alert_overtemp) {
        return v >= r.real(m.high);
    }
    if (m.kind == Kind::voltage && v == 0) {
        return false;  // an absent rail raises no alert
    }
    return v < r.real(m.low) || v > r.real(m.high);
}

// 'h'52, 25 bytes, both ways.
constexpr size_t selector_at = 0, alert_type_at = 0, value_at = 16, low_at = 20, high_at = 22,
                 setpoint_flag_at = 24;
constexpr uint16_t setpoint_query_marker = 0xFFFF;

// 'h'25, 72 bytes, read.
constexpr size_t temp_at = 0, temp_peak_at = 2;
constexpr size_t vccint_at = 4, vccint_min_at = 6, vccint_peak_at = 8;
constexpr size_t vccaux_at = 10, vccaux_min_at = 12, vccaux_peak_at = 14;
constexpr DefaultField thermal_fields[] = {
    {44, Width::u32, "thermal_throttle_reason", 0},
    {48, Width::u32, "nand_threshold_c", 78},
    {52, Width::u32, "nand_c", 39},
    {56, Width::u32, "nand_throttle_c", 75},
    {60, Width::u32, "controller_max_c", 100},
    {64, Width::u32, "controller_throttle_c", 90},
};
constexpr DefaultField bus_fields[] = {
    {18, Width::u16, "mv", 12010},
    {24, Width::u32, "peak_current_raw", 37000},  // 1.85 A: milliamperes x 20
    {32, Width::u32, "power_mw", power_mw},
    {36, Width::u16, "peak_mv", 12110},
    {38, Width::u16, "min_mv", 11930},
    {40, Width::u16, "peak_power_mw", 21500},
    {42, Width::u16, "current_ma", 1512},
};

// A voltage word, 0 when the rail is absent (reading 0).
uint16_t rail_word(const Readings &r, Key k) {
    const double v = r.real(k);
    return v > 0 ? voltage_word(v) : 0;
}

}  // namespace

// A query must look like one of the two forms the driver knows: the alert query all zero, or
// a set-point query with both set-point words 0xFFFF and the flag byte 1. Anything else
// answers EINVAL, so a record laid out differently does not pass unnoticed.
ZCDSIM_REQUEST(0xc0196834, sensor_query, zcdsim::Access::read_only) {
    Record &r = req.rec;
    const uint32_t selector = r.u32(selector_at);
    if (selector == selector_alert) {
        for (size_t i = 0; i < r.size(); ++i) {
            if (r.u8(i) != 0) {
                return EINVAL;
            }
        }
        const Readings values(zcdsim::card::card_of(req));
        uint32_t type = 0;
        uint16_t value = 0;
        bool valued = false;
        for (const Monitor &m : monitors) {
            const double reading = reading_of(m, values);
            if (alerting(m, reading, values)) {
                type |= m.selector;
                if (!valued) {
                    value = word_of(m.kind, reading);
                    valued = true;
                }
            }
        }
        // Given words win; one that is no number leaves the computed one.
        const Json::Value &s = values.sensors;
        r.put_u32(alert_type_at, static_cast<uint32_t>(zcdsim::card::u64(s, "alert_type", type)));
        r.put_u16(value_at, static_cast<uint16_t>(zcdsim::card::u64(s, "alert_value", value)));
        return 0;
    }
    const Monitor *found = nullptr;
    for (const Monitor &m : monitors) {
        found = m.selector == selector ? &m : found;
    }
    if (found == nullptr || r.u8(setpoint_flag_at) != 1 || r.u16(low_at) != setpoint_query_marker ||
        r.u16(high_at) != setpoint_query_marker) {
        return EINVAL;
    }
    const Readings values(zcdsim::card::card_of(req));
    r.put_u16(value_at, word_of(found->kind, reading_of(*found, values)));
    r.put_u16(low_at, word_of(found->kind, values.real(found->low)));
    r.put_u16(high_at, word_of(found->kind, values.real(found->high)));
    return 0;
}

ZCDSIM_REQUEST(0x80486819, power_thermal, zcdsim::Access::read_only) {
    const Readings values(zcdsim::card::card_of(req));
    Record &r = req.rec;
    zcdsim::card::clear_from(r, 0);
    r.put_u16(temp_at, temperature_word(values.real(temp_c)));
    r.put_u16(temp_peak_at, temperature_word(values.real(temp_peak_c)));
    r.put_u16(vccint_at, rail_word(values, vccint_v));
    r.put_u16(vccint_min_at, rail_word(values, vccint_min_v));
    r.put_u16(vccint_peak_at, rail_word(values, vccint_peak_v));
    r.put_u16(vccaux_at, rail_word(values, vccaux_v));
    r.put_u16(vccaux_min_at, rail_word(values, vccaux_min_v));
    r.put_u16(vccaux_peak_at, rail_word(values, vccaux_peak_v));
    zcdsim::card::put_fields(r, values.sensors, thermal_fields);
    zcdsim::card::put_fields(r, values.bus, bus_fields);
    return 0;
}
