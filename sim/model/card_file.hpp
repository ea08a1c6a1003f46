// The shared state file of one card, DIR/cards/card-<N>: the card's register file, the state
// of its NOR part, its I2C bus, UART link, JTAG port, PDI parts and raw flash bookkeeping in
// fixed regions of one file, so that every process of one simulated system sees one card at
// once and pays one mapping per card for all of it. Only the NOR array (nor/card-<N>-array)
// and its program counts (nor/card-<N>-programs) keep files of their own: they are large, and
// a process maps them only when its requests reach the flash.
//
// Layout (each region starts at a multiple of 4 KiB, in this order, and is as long as its
// state rounded up to 4 KiB, so the offsets are the same for 32- and 64-bit processes):
//   flags       CardFlags: one-time initialisation done (register values, firmware defaults)
//   nor_chip    nor::ChipState (nor_chip.hpp)
//   i2c_bus     i2c::BusState (i2c_bus.hpp)
//   registers   the 64 KiB register file (req_registers.hpp)
//   link        uart::LinkState (link_uart.hpp)
//   pdi_0/1     xmega::Part of instance 0 and 1 (xmega_nvm.hpp)
//   jtag        jtag::PortState (jtag_tap.hpp)
//   raw_flash   raw::FlashState (raw_flash_state.hpp)
// The small state the status of a card reads on every run (the flags, the NOR part's
// registers, the I2C bus's power-up word) comes first, within one fault-around window of the
// kernel, so that one page fault maps it all. A new file is sparse and reads as zeros, which
// every region takes as "not powered up yet".
#pragma once

#include <cstddef>
#include <cstdint>

#include "system.hpp"

namespace zcdsim {

enum class CardRegion : uint8_t {
    flags,
    nor_chip,
    i2c_bus,
    registers,
    link,
    pdi_0,
    pdi_1,
    jtag,
    raw_flash,
};

struct CardFlags {
    uint32_t registers_initialised;  // the card state's register values are stored
    uint32_t firmware_defaults;      // the firmware registers' defaults are stored
};

// REGION of the card file of NODE, mapped once per process and state directory (the mapping
// is dropped when the process moves to another state directory, so a test program that makes
// many of them does not run out of address space on 32-bit x86); null when the file cannot be
// mapped or no state directory is attached.
uint8_t *card_region(System &sys, int node, CardRegion region);

namespace card_files {
// The revision the mappings were last brought to, and their epoch then.
struct Seen {
    uint64_t revision = 0;
    uint64_t epoch = 0;
};
extern Seen seen;
// Brings the mappings to the directory SYS works in; answers the epoch.
uint64_t sync(System &sys);
}  // namespace card_files

// Moves whenever the process drops the card files of one state directory (when SYS works in
// another one, which this call notices too). Whoever keeps a pointer into a card file past one
// call keeps it only while the epoch stays. Register transfers ask at every call, so the
// answer for an unchanged revision costs no call.
inline uint64_t card_files_epoch(System &sys) {
    const card_files::Seen &s = card_files::seen;
    return s.revision == sys.revision() ? s.epoch : card_files::sync(sys);
}

template <class T>
T *card_state(System &sys, int node, CardRegion region) {
    return reinterpret_cast<T *>(card_region(sys, node, region));
}

}  // namespace zcdsim
