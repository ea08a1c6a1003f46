// The controller registers in front of the simulated NOR part: NOR address (0x9400), NOR
// data (0x9404) and NOR control (0x9408). Reads obey the card's indirect option: a direct
// read answers 0xCAFECAFE, a read through the window the register's value, with the same
// effect on the chip.
//
// The chip keeps all three registers; their plain storage in the register file is never
// read, so writes leave it alone (the option-ROM read writes them some 600 times per card,
// and a written page of a shared mapping costs a fault per process).
#include "nor_chip.hpp"
#include "req_registers.hpp"

namespace {

using zcdsim::RegisterAccess;
using zcdsim::nor::Chip;

Chip *chip_of(RegisterAccess &a) {
    return Chip::get(a.req.sys, a.req.node);
}

uint64_t hidden_unless_window(RegisterAccess &a, uint32_t value) {
    if (!a.through_window && zcdsim::card_indirect(a.req.sys, a.req.node)) {
        return zcdsim::register_indirect_marker;
    }
    return value;
}

uint64_t read_address(RegisterAccess &a) {
    Chip *chip = chip_of(a);
    return hidden_unless_window(a, chip ? chip->read_address() : 0);
}

void write_address(RegisterAccess &a, uint64_t v) {
    if (Chip *chip = chip_of(a)) {
        chip->write_address(static_cast<uint32_t>(v));
    }
}

uint64_t read_data(RegisterAccess &a) {
    Chip *chip = chip_of(a);
    if (chip == nullptr) {
        return 0;
    }
    if (a.through_window) {
        // The select write that led here belongs to this access.
        ++chip->state().accesses;
        ++chip->state().cycle_accesses;
    }
    return hidden_unless_window(a, chip->read_data());
}

void write_data(RegisterAccess &a, uint64_t v) {
    if (Chip *chip = chip_of(a)) {
        chip->write_data(static_cast<uint32_t>(v));
    }
}

uint64_t read_control(RegisterAccess &a) {
    Chip *chip = chip_of(a);
    return hidden_unless_window(a, chip ? chip->read_control() : 0);
}

void write_control(RegisterAccess &a, uint64_t v) {
    if (Chip *chip = chip_of(a)) {
        chip->write_control(static_cast<uint32_t>(v));
    }
}

}  // namespace

ZCDSIM_REGISTER_HOOK(zcdsim::nor::reg_address, zcdsim::nor::reg_address + 3, nor_address,
                     read_address, write_address);
ZCDSIM_REGISTER_HOOK(zcdsim::nor::reg_data, zcdsim::nor::reg_data + 3, nor_data, read_data,
                     write_data);
ZCDSIM_REGISTER_HOOK(zcdsim::nor::reg_control, zcdsim::nor::reg_control + 3, nor_control,
                     read_control, write_control);
