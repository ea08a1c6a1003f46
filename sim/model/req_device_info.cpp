// Device information ('h'27): the card's names, serial number, position on its adapter,
// power-loss protection, virtual controllers, and the adapter's external power.
//
// Card keys: "serial"; "info" {name, label, hardware_generation, board_code, port,
// powerloss_available, powerloss_enabled, capability, vc_number, vc_active}. The board code
// and port default from the card's adapter (kind "dual" is a two-device board, code 2, with
// the card's "slot" as port; "single" is code 1). External power: the adapter's
// "external_power" section, overridden by the card's own.
#include <charconv>
#include <string_view>

#include "card_model.hpp"
#include "request.hpp"

namespace {

using zcdsim::card::DefaultField;
using zcdsim::card::Width;

// 904 bytes, both ways; word 0 comes in as 0 and is left as it came.
constexpr size_t answer_from = 4;
constexpr size_t name_at = 4, name_size = 100;
constexpr size_t serial_at = 166, serial_size = 129;
constexpr size_t label_at = 296, label_size = 255;

// The board code and the port default from the card's adapter and slot (below).
constexpr size_t board_code_at = 568, port_at = 572;
constexpr DefaultField info_fields[] = {
    {295, Width::u8, "hardware_generation", 3}, {888, Width::u8, "powerloss_available", 1},
    {889, Width::u8, "powerloss_enabled", 1},   {896, Width::u8, "capability", 1},
    {897, Width::u8, "vc_number", 0},           {898, Width::u8, "vc_active", 1},
};

constexpr DefaultField power_fields[] = {
    {584, Width::u8, "valid", 1},         {585, Width::u8, "override", 0},
    {586, Width::u8, "connected", 0},     {587, Width::u8, "monitor_present", 1},
    {588, Width::u32, "limit_mw", 25000}, {592, Width::u8, "monitor_enabled", 1},
};

// Board codes of the location text: one device per board, two devices per board.
constexpr uint32_t board_single = 1, board_dual = 2;

uint32_t board_code_of(const Json::Value &adapter) {
    if (!adapter.isObject()) {
        return 0;
    }
    return zcdsim::card::text_view(adapter, "kind") == "dual" ? board_dual : board_single;
}

// The card's name as the driver reports it, without making a text of the default.
void put_name(zcdsim::Record &r, const Json::Value &info, int node) {
    if (const Json::Value *name = zcdsim::card::member(info, "name"); name && name->isString()) {
        r.put_text(name_at, name_size, zcdsim::card::text_view(info, "name"));
        return;
    }
    char text[16] = {'z', 'c', 'd'};
    char *end = std::to_chars(text + 3, text + sizeof text, node).ptr;
    r.put_text(name_at, name_size, std::string_view(text, static_cast<size_t>(end - text)));
}

}  // namespace

ZCDSIM_REQUEST(0xc388681b, device_info, zcdsim::Access::read_only) {
    using zcdsim::card::section_of;
    using zcdsim::card::u64_over;
    const Json::Value &card = zcdsim::card::card_of(req);
    const Json::Value &adapter = zcdsim::card::adapter_of(req);
    zcdsim::Record &r = req.rec;
    zcdsim::card::clear_from(r, answer_from);

    const Json::Value &info = section_of(card, "info");
    put_name(r, info, req.node);
    r.put_text(serial_at, serial_size, zcdsim::card::text_view(card, "serial"));
    r.put_text(label_at, label_size, zcdsim::card::text_over(info, "label", {}));
    zcdsim::card::put_fields(r, info, info_fields);
    r.put_u32(board_code_at,
              static_cast<uint32_t>(u64_over(info, "board_code", board_code_of(adapter))));
    // The slot is a 32-bit value where it stands for the default.
    r.put_u32(port_at, static_cast<uint32_t>(u64_over(
                           info, "port", static_cast<uint32_t>(zcdsim::card::u64(card, "slot")))));

    zcdsim::card::put_fields(r, section_of(card, "external_power"),
                             section_of(adapter, "external_power"), power_fields);
    return 0;
}
