// Usage requests: usage statistics ('h'43), usage timestamps ('h'116) and the flags of the
// card's non-volatile data ('h'115).
//
// Card keys: "usage" {physical_written, logical_written, physical_read, logical_read,
// session_write_ops, session_read_ops, session_erased, session_copied, ram_current, ram_peak,
// rated_days}: bytes, operations and days; the logical figures default from the physical
// ones (writes amplified by 1.15, reads not). "timestamps" {origin, first_use}: seconds since
// the epoch. "nv_flags" {endurance_meter_reset, scan_skipped}.
#include "card_model.hpp"
#include "request.hpp"

namespace {

using zcdsim::card::Field;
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

Json::Value usage_defaults(const Json::Value &own) {
    Json::Value d(Json::objectValue);
    const uint64_t written = zcdsim::card::u64(own, "physical_written", 48213456789504ull);
    const uint64_t read = zcdsim::card::u64(own, "physical_read", 73120598016000ull);
    d["physical_written"] = static_cast<Json::UInt64>(written);
    d["logical_written"] = static_cast<Json::UInt64>(written / 23 * 20);
    d["physical_read"] = static_cast<Json::UInt64>(read);
    d["logical_read"] = static_cast<Json::UInt64>(read);
    d["session_write_ops"] = 1843221;
    d["session_read_ops"] = 5120934;
    d["session_erased"] = static_cast<Json::UInt64>(2415919104ull);
    d["session_copied"] = static_cast<Json::UInt64>(805306368ull);
    d["ram_current"] = static_cast<Json::UInt64>(1288490188ull);
    d["ram_peak"] = static_cast<Json::UInt64>(1610612736ull);
    d["rated_days"] = 1825;
    return d;
}

// 'h'116, 16 bytes, read: s64 +0 origin, s64 +8 first use.
constexpr Field timestamp_fields[] = {
    {0, Width::u64, "origin"},
    {8, Width::u64, "first_use"},
};

// 'h'115, 8 bytes, read.
constexpr Field nv_flag_fields[] = {
    {0, Width::u8, "endurance_meter_reset"},
    {1, Width::u8, "scan_skipped"},
};

}  // namespace

ZCDSIM_REQUEST(0xc058682b, usage_statistics, zcdsim::Access::read_only) {
    const Json::Value &card = req.card();
    const Json::Value v = zcdsim::card::section(card, "usage", usage_defaults(card["usage"]));
    zcdsim::card::clear_from(req.rec, 0);
    zcdsim::card::put_fields(req.rec, v, usage_fields);
    return 0;
}

ZCDSIM_REQUEST(0x80106874, usage_timestamps, zcdsim::Access::read_only) {
    Json::Value d(Json::objectValue);
    d["origin"] = 1394409600;     // 2014-03-10, when the card was built
    d["first_use"] = 1397001600;  // 2014-04-09
    const Json::Value v = zcdsim::card::section(req.card(), "timestamps", d);
    zcdsim::card::clear_from(req.rec, 0);
    zcdsim::card::put_fields(req.rec, v, timestamp_fields);
    return 0;
}

ZCDSIM_REQUEST(0x80086873, nv_data_flags, zcdsim::Access::read_only) {
    const Json::Value v =
        zcdsim::card::section(req.card(), "nv_flags", Json::Value(Json::objectValue));
    zcdsim::card::clear_from(req.rec, 0);
    zcdsim::card::put_fields(req.rec, v, nv_flag_fields);
    return 0;
}
