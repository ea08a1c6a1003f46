// PCIe requests: the link ('h'97) and the error flags ('h'98) of the card and of its adapter.
//
// Card keys: "pcie" {speed_code, lanes, slot_power_mw, errors}: speed code 1, 2, 3 for
// 2.5, 5 and 8 GT/s; a card on a dual adapter has four lanes by default, others eight.
// Adapter keys: "pcie_link" {valid, speed_code, lanes, slot_power_mw} (the adapter's link to
// the slot: eight lanes at the card's speed by default) and "pcie_errors" {valid, flags}.
#include "card_model.hpp"
#include "request.hpp"

namespace {

using zcdsim::card::DefaultField;
using zcdsim::card::Width;

constexpr uint32_t gen2_speed = 2, slot_power_mw = 25000;

// 'h'97, 104 bytes, read. The card's lanes and the adapter's speed default from the card
// and its adapter (below).
constexpr size_t card_lanes_at = 40, adapter_speed_at = 92;
constexpr DefaultField card_link_fields[] = {
    {36, Width::u32, "speed_code", gen2_speed},
    {44, Width::u32, "slot_power_mw", slot_power_mw},
};
constexpr DefaultField adapter_link_fields[] = {
    {48, Width::u8, "valid", 1},
    {96, Width::u8, "lanes", 8},
    {100, Width::u32, "slot_power_mw", slot_power_mw},
};

// 'h'98, 48 bytes, read.
constexpr DefaultField card_error_fields[] = {
    {24, Width::u32, "errors", 0},
};
constexpr DefaultField adapter_error_fields[] = {
    {32, Width::u32, "flags", 0},
    {40, Width::u8, "valid", 1},
};

}  // namespace

ZCDSIM_REQUEST(0x80686861, pcie_link, zcdsim::Access::read_only) {
    using zcdsim::card::section_of;
    using zcdsim::card::u64_over;
    const Json::Value &card = zcdsim::card::card_of(req);
    const Json::Value &adapter = zcdsim::card::adapter_of(req);
    const Json::Value &link = section_of(card, "pcie");
    const Json::Value &adapter_link = section_of(adapter, "pcie_link");
    zcdsim::card::clear_from(req.rec, 0);
    zcdsim::card::put_fields(req.rec, link, card_link_fields);
    const bool dual = zcdsim::card::text_view(adapter, "kind") == "dual";
    req.rec.put_u8(card_lanes_at, static_cast<uint8_t>(u64_over(link, "lanes", dual ? 4 : 8)));
    // The adapter's link runs at the card's speed unless it names its own.
    req.rec.put_u32(adapter_speed_at,
                    static_cast<uint32_t>(u64_over(adapter_link, "speed_code",
                                                   u64_over(link, "speed_code", gen2_speed))));
    zcdsim::card::put_fields(req.rec, adapter_link, adapter_link_fields);
    return 0;
}

ZCDSIM_REQUEST(0x80306862, pcie_errors, zcdsim::Access::read_only) {
    using zcdsim::card::section_of;
    const Json::Value &card = zcdsim::card::card_of(req);
    zcdsim::card::clear_from(req.rec, 0);
    zcdsim::card::put_fields(req.rec, section_of(card, "pcie"), card_error_fields);
    zcdsim::card::put_fields(req.rec, section_of(zcdsim::card::adapter_of(req), "pcie_errors"),
                             adapter_error_fields);
    return 0;
}
