// The NOR part's control functions (nor_control.h) over the simulator core.
#include "nor_control.h"

#include <cerrno>
#include <cstring>

#include "engine.hpp"
#include "nor_chip.hpp"

namespace {

using zcdsim::System;
using zcdsim::nor::Chip;

// Runs FN on the chip of NODE under the state lock, with errno kept as the caller had it.
template <class F>
int with_chip(int node, F &&fn) {
    // An invalid node is turned away before the engine is entered, so it costs no state access and
    // EINVAL comes back with errno untouched.
    if (!System::valid_node(node)) {
        return EINVAL;
    }
    const int saved = errno;
    // FN's answer passes through as the function's result, and EIO stands for a chip that could
    // not be obtained. FN fills the caller's output itself, so on EIO the output keeps its old
    // contents.
    int r = zcdsim::Engine::get().change([&](System &sys) {
        Chip *chip = Chip::get(sys, node);
        return chip ? fn(*chip) : EIO;
    });
    errno = saved;
    return r;
}

// Halving drops bit 0, so both bytes of a word give the same index: 0x1E00000 and 0x1E00001 both
// become 0xF00000 before the mask. Callers that work on single bytes must look at bit 0
// themselves. The mask folds larger addresses back into range instead of reporting them.
uint32_t word_of(uint32_t byte_address) {
    return (byte_address >> 1) & zcdsim::nor::address_mask;
}

}  // namespace

extern "C" {

int zcdsim_nor_get_stats(int node, zcdsim_nor_stats *out) {
    if (out == nullptr) {
        return EINVAL;
    }
    return with_chip(node, [&](Chip &chip) {
        const zcdsim::nor::ChipState &st = chip.state();
        // Clearing the whole struct first means that a field added later reads 0 until it is
        // copied here.
        std::memset(out, 0, sizeof *out);
        out->register_accesses = st.accesses;
        out->write_cycles = st.write_cycles;
        out->read_cycles = st.read_cycles;
        out->protocol_errors = st.protocol_errors;
        out->programs = st.programs;
        out->erases = st.erases;
        // The copy below takes its length from the public array, so the two histogram sizes must
        // agree; changing one alone stops the build.
        static_assert(ZCDSIM_NOR_ACCESS_HISTOGRAM == zcdsim::nor::access_histogram_size);
        std::memcpy(out->cycles_by_accesses, st.cycles_by_accesses, sizeof out->cycles_by_accesses);
        std::memcpy(out->last_protocol_error, st.last_error, sizeof out->last_protocol_error);
        return 0;
    });
}

int zcdsim_nor_erase_count(int node, uint32_t byte_address, uint32_t *out) {
    if (out == nullptr) {
        return EINVAL;
    }
    return with_chip(node, [&](Chip &chip) {
        // A negative block means the address lies in no erase block. That counts as zero erases
        // and success, not as an error.
        const int block = chip.geometry().block_of(word_of(byte_address));
        *out = block < 0 ? 0 : chip.state().erase_count[block];
        return 0;
    });
}

int zcdsim_nor_program_count(int node, uint32_t byte_address, uint32_t *out) {
    if (out == nullptr) {
        return EINVAL;
    }
    return with_chip(node, [&](Chip &chip) {
        *out = chip.program_count(word_of(byte_address));
        return 0;
    });
}

int zcdsim_nor_lock_bit(int node, uint32_t byte_address, int *locked) {
    if (locked == nullptr) {
        return EINVAL;
    }
    return with_chip(node, [&](Chip &chip) {
        // Shares the rule of the erase count: an address outside the blocks reads as unlocked and
        // the call still answers 0.
        const int block = chip.geometry().block_of(word_of(byte_address));
        *locked = block < 0 ? 0 : chip.state().locked[block];
        return 0;
    });
}

int zcdsim_nor_write(int node, uint32_t byte_address, const void *data, size_t len) {
    // A null pointer is accepted for an empty write, which changes nothing but still checks the
    // node and the chip.
    if (data == nullptr && len > 0) {
        return EINVAL;
    }
    const auto *bytes = static_cast<const uint8_t *>(data);
    return with_chip(node, [&](Chip &chip) {
        for (size_t i = 0; i < len; ++i) {
            const uint32_t at = byte_address + static_cast<uint32_t>(i);
            // The word is read again for each byte, so the second byte of a pair merges with the
            // first one just stored. This also lets a write start or end in the middle of a word.
            const uint16_t old = chip.word(word_of(at));
            // An odd address replaces the high byte and an even one the low byte. With 0xABCD
            // stored, writing 0x12 gives 0x12CD at the odd address and 0xAB12 at the even one.
            const uint16_t value = (at & 1) ? static_cast<uint16_t>((old & 0x00FF) | bytes[i] << 8)
                                            : static_cast<uint16_t>((old & 0xFF00) | bytes[i]);
            chip.set_word(word_of(at), value);
        }
        return 0;
    });
}

int zcdsim_nor_read(int node, uint32_t byte_address, void *data, size_t len) {
    if (data == nullptr && len > 0) {
        return EINVAL;
    }
    auto *bytes = static_cast<uint8_t *>(data);
    return with_chip(node, [&](Chip &chip) {
        for (size_t i = 0; i < len; ++i) {
            const uint32_t at = byte_address + static_cast<uint32_t>(i);
            const uint16_t w = chip.word(word_of(at));
            // Mirrors the byte order of the write: the odd address takes the high byte, and for
            // the even one the cast cuts the word to its low byte.
            bytes[i] = static_cast<uint8_t>((at & 1) ? w >> 8 : w);
        }
        return 0;
    });
}

int zcdsim_nor_clear(int node) {
    return with_chip(node, [&](Chip &chip) {
        chip.clear_content();
        return 0;
    });
}

int zcdsim_nor_power_cycle(int node) {
    return with_chip(node, [&](Chip &chip) {
        chip.power_cycle();
        return 0;
    });
}

int zcdsim_nor_commands(int node, zcdsim_nor_command *out, size_t max, size_t *count) {
    // COUNT is required even when MAX is 0. In that case OUT may be null, and the number stored is
    // 0, not the number available.
    if ((out == nullptr && max > 0) || count == nullptr) {
        return EINVAL;
    }
    return with_chip(node, [&](Chip &chip) {
        const zcdsim::nor::ChipState &st = chip.state();
        // log_next is not wrapped at the log size, so it equals the number of entries until the
        // ring is full; from then on the ring size is the limit.
        const size_t logged = st.log_next < zcdsim::nor::command_log_size
                                  ? st.log_next
                                  : static_cast<size_t>(zcdsim::nor::command_log_size);
        const size_t n = logged < max ? logged : max;
        for (size_t i = 0; i < n; ++i) {
            // Starts N entries before the next free slot and walks forward, which gives oldest
            // first. With a ring of 8, log_next 10 and N 3, the slots are 7, 0 and 1. N never
            // exceeds log_next, so the unsigned subtraction cannot wrap.
            const size_t index = (st.log_next - n + i) % zcdsim::nor::command_log_size;
            const zcdsim::nor::CommandLogEntry &e = st.log[index];
            out[i] = zcdsim_nor_command{e.address, e.value, e.mode, e.pending};
        }
        *count = n;
        return 0;
    });
}

}  // extern "C"
