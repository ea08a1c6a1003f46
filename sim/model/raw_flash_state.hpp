// The raw flash bookkeeping of one card, kept in the card's shared mapped file cards/card-<N>
// (its FlashState region, card_file.hpp) so that every process of a simulated system adds to
// the same counts and a command costs no file access (see raw_flash_control.h for what tests
// read of it).
#pragma once

#include <cstdint>

#include "raw_flash_control.h"
#include "system.hpp"

namespace zcdsim::raw {

// Erase blocks are numbered by a u16.
constexpr uint32_t block_limit = 65536;

struct FlashState {
    zcdsim_raw_totals totals;
    uint64_t writes_logged;  // page writes ever logged; the log keeps the last ones
    zcdsim_raw_block blocks[block_limit];
    zcdsim_raw_write log[ZCDSIM_RAW_WRITE_LOG];
};

// The card's bookkeeping, or null when it cannot be mapped.
FlashState *state(System &sys, int node);

}  // namespace zcdsim::raw
