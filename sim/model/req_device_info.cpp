// Device information ('h'27): the card's names, serial number, position on its adapter,
// power-loss protection, virtual controllers, and the adapter's external power.
//
// Card keys: "serial"; "info" {name, label, hardware_generation, board_code, port,
// powerloss_available, powerloss_enabled, capability, vc_number, vc_active}. The board code
// and port default from the card's adapter (kind "dual" is a two-device board, code 2, with
// the card's "slot" as port; "single" is code 1). External power: the adapter's
// "external_power" section, overridden by the card's own.
#include "card_model.hpp"
#include "request.hpp"

namespace {

using zcdsim::card::Field;
using zcdsim::card::Width;

// 904 bytes, both ways; word 0 comes in as 0 and is left as it came.
constexpr size_t answer_from = 4;
constexpr size_t name_at = 4, name_size = 100;
constexpr size_t serial_at = 166, serial_size = 129;
constexpr size_t label_at = 296, label_size = 255;

constexpr Field info_fields[] = {
    {295, Width::u8, "hardware_generation"},
    {568, Width::u32, "board_code"},
    {572, Width::u32, "port"},
    {888, Width::u8, "powerloss_available"},
    {889, Width::u8, "powerloss_enabled"},
    {896, Width::u8, "capability"},
    {897, Width::u8, "vc_number"},
    {898, Width::u8, "vc_active"},
};

constexpr Field power_fields[] = {
    {584, Width::u8, "valid"},     {585, Width::u8, "override"},
    {586, Width::u8, "connected"}, {587, Width::u8, "monitor_present"},
    {588, Width::u32, "limit_mw"}, {592, Width::u8, "monitor_enabled"},
};

// Board codes of the location text: one device per board, two devices per board.
constexpr uint32_t board_single = 1, board_dual = 2;

uint32_t board_code_of(const Json::Value &adapter) {
    if (!adapter.isObject()) {
        return 0;
    }
    return zcdsim::card::text(adapter, "kind") == "dual" ? board_dual : board_single;
}

Json::Value info_defaults(const Json::Value &card, const Json::Value &adapter) {
    Json::Value d(Json::objectValue);
    d["hardware_generation"] = 3;
    d["board_code"] = board_code_of(adapter);
    d["port"] = static_cast<Json::UInt>(zcdsim::card::u64(card, "slot", 0));
    d["powerloss_available"] = 1;
    d["powerloss_enabled"] = 1;
    d["capability"] = 1;
    d["vc_number"] = 0;
    d["vc_active"] = 1;
    return d;
}

Json::Value power_defaults() {
    Json::Value d(Json::objectValue);
    d["valid"] = 1;
    d["override"] = 0;
    d["connected"] = 0;
    d["monitor_present"] = 1;
    d["limit_mw"] = 25000;
    d["monitor_enabled"] = 1;
    return d;
}

}  // namespace

ZCDSIM_REQUEST(0xc388681b, device_info, zcdsim::Access::read_only) {
    const Json::Value &card = req.card();
    const Json::Value &adapter = zcdsim::card::adapter_of(req.sys, card);
    zcdsim::Record &r = req.rec;
    zcdsim::card::clear_from(r, answer_from);

    // Sent for the device and again for its adapter's copy: both sections are kept.
    const Json::Value &info = zcdsim::card::kept(req.sys, req.node, "device info", [&] {
        return zcdsim::card::section(card, "info", info_defaults(card, adapter));
    });
    r.put_text(name_at, name_size, zcdsim::card::device_name(card, req.node));
    r.put_text(serial_at, serial_size, zcdsim::card::text(card, "serial"));
    r.put_text(label_at, label_size, zcdsim::card::text(info, "label"));
    zcdsim::card::put_fields(r, info, info_fields);

    const Json::Value &power = zcdsim::card::kept(req.sys, req.node, "external power", [&] {
        return zcdsim::card::section(
            card, "external_power",
            zcdsim::card::section(adapter, "external_power", power_defaults()));
    });
    zcdsim::card::put_fields(r, power, power_fields);
    return 0;
}
