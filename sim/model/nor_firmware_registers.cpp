// Firmware registers that describe the card's flash layout and record its firmware state:
// plain storage per card whose reads obey the indirect option, with the defaults of a card
// that has an option-ROM base register.
//
//   0x9200 layout code (default 3)        0x9248 option-ROM base (default: the option ROM's
//   0x80D0, 0x920C firmware revision             base, 0x1E00000 without one)
//   0x9258, 0x9268 programmed version and revision
//   0x9264 update lock (bit 0)            0x8088 set to 1 after a finished NOR programming
//
// The defaults are stored on the first access unless nodes.N.card.registers.values names the
// register (those values are the register file's own initial contents).
#include <json/value.h>

#include <cstdio>
#include <string>

#include "card_file.hpp"
#include "nor_chip.hpp"
#include "optrom_image.hpp"
#include "req_registers.hpp"

namespace {

using zcdsim::RegisterAccess;

constexpr uint32_t layout_register = 0x9200;
constexpr uint32_t optrom_base_register = 0x9248;
constexpr uint32_t default_layout = 3;
constexpr uint32_t defaults_marker = 0x46574431;  // "FWD1"

bool listed(const Json::Value &values, uint32_t offset) {
    if (!values.isObject()) {
        return false;
    }
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%x", offset);
    char upper[16];
    std::snprintf(upper, sizeof upper, "0x%X", offset);
    return values.isMember(hex) || values.isMember(upper) ||
           values.isMember(std::to_string(offset));
}

void ensure_defaults(RegisterAccess &a) {
    auto *flags =
        zcdsim::card_state<zcdsim::CardFlags>(a.req.sys, a.req.node, zcdsim::CardRegion::flags);
    if (flags == nullptr || flags->firmware_defaults == defaults_marker) {
        return;
    }
    const zcdsim::System &sys = a.req.sys;
    const Json::Value &card = sys.card(a.req.node);
    const Json::Value &registers =
        card.isObject() ? card["registers"] : Json::Value::nullSingleton();
    const Json::Value &values =
        registers.isObject() ? registers["values"] : Json::Value::nullSingleton();
    const Json::Value &nor = card.isObject() ? card["nor"] : Json::Value::nullSingleton();
    zcdsim::nor::OptromContent optrom;
    zcdsim::nor::optrom_content(nor, &optrom);
    if (!listed(values, layout_register)) {
        a.set_word(layout_register, default_layout);
    }
    if (!listed(values, optrom_base_register)) {
        a.set_word(optrom_base_register, optrom.base);
    }
    flags->firmware_defaults = defaults_marker;
}

uint64_t read_firmware_register(RegisterAccess &a) {
    ensure_defaults(a);
    return zcdsim::read_behind_indirect_window(a);
}

void write_firmware_register(RegisterAccess &a, uint64_t v) {
    ensure_defaults(a);
    a.store(v);
}

}  // namespace

#define ZCDSIM_FIRMWARE_REGISTER(offset, name)                                 \
    ZCDSIM_REGISTER_HOOK((offset), (offset) + 3, name, read_firmware_register, \
                         write_firmware_register)

ZCDSIM_FIRMWARE_REGISTER(0x9200, fw_layout);
ZCDSIM_FIRMWARE_REGISTER(0x9248, optrom_base);
ZCDSIM_FIRMWARE_REGISTER(0x80D0, fw_revision);
ZCDSIM_FIRMWARE_REGISTER(0x920C, fw_revision_extension);
ZCDSIM_FIRMWARE_REGISTER(0x9258, programmed_version);
ZCDSIM_FIRMWARE_REGISTER(0x9264, update_lock);
ZCDSIM_FIRMWARE_REGISTER(0x9268, programmed_revision);
ZCDSIM_FIRMWARE_REGISTER(0x8088, nor_programmed);
