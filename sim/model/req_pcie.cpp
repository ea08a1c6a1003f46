// PCIe requests: the link ('h'97) and the error flags ('h'98) of the card and of its adapter.
//
// Card keys: "pcie" {speed_code, lanes, slot_power_mw, errors}: speed code 1, 2, 3 for
// 2.5, 5 and 8 GT/s; a card on a dual adapter has four lanes by default, others eight.
// Adapter keys: "pcie_link" {valid, speed_code, lanes, slot_power_mw} (the adapter's link to
// the slot: eight lanes at the card's speed by default) and "pcie_errors" {valid, flags}.
#include "card_model.hpp"
#include "request.hpp"

namespace {

using zcdsim::card::Field;
using zcdsim::card::Width;

// 'h'97, 104 bytes, read.
constexpr Field card_link_fields[] = {
    {36, Width::u32, "speed_code"},
    {40, Width::u8, "lanes"},
    {44, Width::u32, "slot_power_mw"},
};
constexpr Field adapter_link_fields[] = {
    {48, Width::u8, "valid"},
    {92, Width::u32, "speed_code"},
    {96, Width::u8, "lanes"},
    {100, Width::u32, "slot_power_mw"},
};

// 'h'98, 48 bytes, read.
constexpr Field card_error_fields[] = {
    {24, Width::u32, "errors"},
};
constexpr Field adapter_error_fields[] = {
    {32, Width::u32, "flags"},
    {40, Width::u8, "valid"},
};

constexpr uint32_t gen2_speed = 2, slot_power_mw = 25000;

Json::Value card_pcie(const zcdsim::System &sys, const Json::Value &card) {
    const Json::Value &adapter = zcdsim::card::adapter_of(sys, card);
    const bool dual = zcdsim::card::text(adapter, "kind") == "dual";
    Json::Value d(Json::objectValue);
    d["speed_code"] = gen2_speed;
    d["lanes"] = dual ? 4 : 8;
    d["slot_power_mw"] = slot_power_mw;
    d["errors"] = 0;
    return zcdsim::card::section(card, "pcie", d);
}

// The card's link and error section, asked by both PCIe requests for the device and for its
// adapter's copy.
const Json::Value &kept_card_pcie(zcdsim::Request &req) {
    return zcdsim::card::kept(req.sys, req.node, "card pcie",
                              [&] { return card_pcie(req.sys, req.card()); });
}

}  // namespace

ZCDSIM_REQUEST(0x80686861, pcie_link, zcdsim::Access::read_only) {
    const Json::Value &card = req.card();
    const Json::Value &link = kept_card_pcie(req);
    const Json::Value &adapter = zcdsim::card::kept(req.sys, req.node, "adapter pcie link", [&] {
        Json::Value d(Json::objectValue);
        d["valid"] = 1;
        d["speed_code"] = link["speed_code"];
        d["lanes"] = 8;
        d["slot_power_mw"] = slot_power_mw;
        return zcdsim::card::section(zcdsim::card::adapter_of(req.sys, card), "pcie_link", d);
    });
    zcdsim::card::clear_from(req.rec, 0);
    zcdsim::card::put_fields(req.rec, link, card_link_fields);
    zcdsim::card::put_fields(req.rec, adapter, adapter_link_fields);
    return 0;
}

ZCDSIM_REQUEST(0x80306862, pcie_errors, zcdsim::Access::read_only) {
    const Json::Value &card = req.card();
    const Json::Value &adapter = zcdsim::card::kept(req.sys, req.node, "adapter pcie errors", [&] {
        Json::Value d(Json::objectValue);
        d["valid"] = 1;
        d["flags"] = 0;
        return zcdsim::card::section(zcdsim::card::adapter_of(req.sys, card), "pcie_errors", d);
    });
    zcdsim::card::clear_from(req.rec, 0);
    zcdsim::card::put_fields(req.rec, kept_card_pcie(req), card_error_fields);
    zcdsim::card::put_fields(req.rec, adapter, adapter_error_fields);
    return 0;
}
