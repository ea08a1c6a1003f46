// Groomer information ('h'99): the background reclaimer of the card's flash. It runs only on
// an attached card; any other card answers a stopped groomer (all zero).
//
// Card keys: "groomer" {enabled, state, low_water, high_water, samples_a, samples_b,
// samples_c, effectiveness_a, effectiveness_b, effectiveness_c} (effectiveness in hundredths
// of a percent, signed).
#include "card_model.hpp"
#include "card_state.hpp"
#include "request.hpp"

namespace {

using zcdsim::card::Field;
using zcdsim::card::Width;

// 48 bytes, read.
constexpr Field groomer_fields[] = {
    {0, Width::u8, "enabled"},           {4, Width::u32, "state"},
    {8, Width::u64, "low_water"},        {16, Width::u64, "high_water"},
    {24, Width::u32, "samples_a"},       {28, Width::u32, "samples_b"},
    {32, Width::u32, "samples_c"},       {36, Width::u32, "effectiveness_a"},
    {40, Width::u32, "effectiveness_b"}, {44, Width::u32, "effectiveness_c"},
};

Json::Value groomer_defaults() {
    Json::Value d(Json::objectValue);
    d["enabled"] = 1;
    d["state"] = 2;
    d["low_water"] = 137;
    d["high_water"] = 274;
    d["samples_a"] = 18234;
    d["samples_b"] = 9021;
    d["samples_c"] = 1203;
    d["effectiveness_a"] = 8734;
    d["effectiveness_b"] = 9120;
    d["effectiveness_c"] = 9511;
    return d;
}

}  // namespace

ZCDSIM_REQUEST(0x80306863, groomer_info, zcdsim::Access::read_only) {
    const Json::Value &card = req.card();
    zcdsim::card::clear_from(req.rec, 0);
    if (zcdsim::card::attached(card)) {
        zcdsim::card::put_fields(
            req.rec, zcdsim::card::section(card, "groomer", groomer_defaults()), groomer_fields);
    }
    return 0;
}
