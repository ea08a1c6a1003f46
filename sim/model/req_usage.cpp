// Usage requests: usage statistics ('h'43), usage timestamps ('h'116) and the flags of the
// card's non-volatile data ('h'115).
//
// Card keys: "usage" {physical_written, logical_written, physical_read, logical_read,
// session_write_ops, session_read_ops, session_erased, session_copied, ram_current, ram_peak,
// rated_days}: bytes, operations and days; the logical figures default from the physical
// ones (writes amplified by 1.15, reads not). "timestamps" {origin, first_use}: seconds since
// the epoch. "nv_flags" {endurance_meter_reset, scan_skipped}.
#include <utility>

#include "card_model.hpp"
#include "request.hpp"
#include "section_fields.hpp"

namespace {

using zcdsim::card::Field;
using zcdsim::card::u64;
using zcdsim::card::Width;

// 'h'43, 88 bytes, both ways; nothing is read on the way in.
constexpr Field usage_fields[] = {
    {0, Width::u64, "physical_written"},   {8, Width::u64, "logical_written"},
    {16, Width::u64, "physical_read"},     {24, Width::u64, "logical_read"},
    {32, Width::u64, "session_write_ops"}, {40, Width::u64, "session_read_ops"},
    {48, Width::u64, "session_erased"},    {56, Width::u64, "session_copied"},
    {64, Width::u64, "ram_current"},       {72, Width::u64, "ram_peak"},
    {80, Width::u32, "rated_days"},
};

// What a profile without its own figures reports: a card well into its life.
constexpr uint64_t default_physical_written = 48213456789504ull;
constexpr uint64_t default_physical_read = 73120598016000ull;

// 'h'116, 16 bytes, read: s64 +0 origin, s64 +8 first use.
constexpr Field timestamp_fields[] = {
    {0, Width::u64, "origin"},
    {8, Width::u64, "first_use"},
};
constexpr uint64_t timestamp_defaults[] = {
    1394409600,  // 2014-03-10, when the card was built
    1397001600,  // 2014-04-09
};

// 'h'115, 8 bytes, read.
constexpr Field nv_flag_fields[] = {
    {0, Width::u8, "endurance_meter_reset"},
    {1, Width::u8, "scan_skipped"},
};

}  // namespace

ZCDSIM_REQUEST(0xc058682b, usage_statistics, zcdsim::Access::read_only) {
    const Json::Value &own = std::as_const(req.card())["usage"];
    // The logical figures follow the physical ones the section gives (or their defaults).
    const uint64_t written = u64(own, "physical_written", default_physical_written);
    const uint64_t read = u64(own, "physical_read", default_physical_read);
    const uint64_t defaults[] = {
        written,     written / 23 * 20, read,        read,        1843221, 5120934,
        2415919104u, 805306368u,        1288490188u, 1610612736u, 1825,
    };
    zcdsim::card::clear_from(req.rec, 0);
    zcdsim::card::put_over(req.rec, own, usage_fields, defaults);
    return 0;
}

ZCDSIM_REQUEST(0x80106874, usage_timestamps, zcdsim::Access::read_only) {
    const Json::Value &own = std::as_const(req.card())["timestamps"];
    zcdsim::card::clear_from(req.rec, 0);
    zcdsim::card::put_over(req.rec, own, timestamp_fields, timestamp_defaults);
    return 0;
}

// No flag is set unless the profile sets it: the section is the answer.
ZCDSIM_REQUEST(0x80086873, nv_data_flags, zcdsim::Access::read_only) {
    zcdsim::card::clear_from(req.rec, 0);
    zcdsim::card::put_fields(req.rec, std::as_const(req.card())["nv_flags"], nv_flag_fields);
    return 0;
}
