// Write throttling ('h'40) and write regulation ('h'134): whether and why the card limits
// writes, how often power and temperature made it do so, and the regulation averages.
//
// Card keys: "throttling" {state, reason, power_count, power_last, power_last_ago_s,
// thermal_count, thermal_last, thermal_last_ago_s} (the last times in seconds since the
// epoch; "..._ago_s" gives them relative to the clock instead);
// "write_regulation" {total, lifespan, power, thermal}, each {avg_milli_pct, window_s,
// accumulator, count}.
#include <utility>

#include "card_model.hpp"
#include "request.hpp"
#include "section_fields.hpp"

namespace {

using zcdsim::card::Field;
using zcdsim::card::Width;

// 'h'40, 40 bytes, read.
constexpr Field throttling_fields[] = {
    {0, Width::u32, "state"},
    {4, Width::u32, "reason"},
    {8, Width::u64, "power_count"},
    {24, Width::u64, "thermal_count"},
};
constexpr size_t power_last_at = 16, thermal_last_at = 32;

// A time of the last event: absolute when the profile gives one, else relative to now, else 0.
uint32_t last_time(const Json::Value &own, const char *absolute, const char *ago) {
    if (zcdsim::card::member(own, absolute) != nullptr) {
        return static_cast<uint32_t>(zcdsim::card::u64(own, absolute));
    }
    if (zcdsim::card::member(own, ago) != nullptr) {
        return static_cast<uint32_t>(zcdsim::card::now_seconds() - zcdsim::card::s64(own, ago));
    }
    return 0;
}

// 'h'134, 96 bytes, read: four groups of 24 bytes in this order.
constexpr const char *regulation_groups[] = {"total", "lifespan", "power", "thermal"};
constexpr size_t regulation_group_size = 24;
constexpr Field regulation_fields[] = {
    {0, Width::u32, "avg_milli_pct"},
    {4, Width::u32, "window_s"},
    {8, Width::u64, "accumulator"},
    {16, Width::u64, "count"},
};
// The averages cover five minutes unless the profile says otherwise.
constexpr uint64_t regulation_defaults[] = {0, 300, 0, 0};

}  // namespace

// Nothing throttles unless the profile says so: the section is the answer.
ZCDSIM_REQUEST(0x80286828, write_throttling, zcdsim::Access::read_only) {
    const Json::Value &own = std::as_const(req.card())["throttling"];
    zcdsim::card::clear_from(req.rec, 0);
    zcdsim::card::put_fields(req.rec, own, throttling_fields);
    req.rec.put_u32(power_last_at, last_time(own, "power_last", "power_last_ago_s"));
    req.rec.put_u32(thermal_last_at, last_time(own, "thermal_last", "thermal_last_ago_s"));
    return 0;
}

ZCDSIM_REQUEST(0x80606886, write_regulation, zcdsim::Access::read_only) {
    const Json::Value &own = std::as_const(req.card())["write_regulation"];
    zcdsim::card::clear_from(req.rec, 0);
    for (size_t g = 0; g < 4; ++g) {
        const Json::Value &group_own = own[regulation_groups[g]];
        if (req.rec.fits(g * regulation_group_size, regulation_group_size)) {
            zcdsim::Record group(req.rec.data() + g * regulation_group_size, regulation_group_size);
            zcdsim::card::put_over(group, group_own, regulation_fields, regulation_defaults);
        }
    }
    return 0;
}
