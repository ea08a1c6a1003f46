// The card file: region offsets and the per-process mapping of each card's file.
#include "card_file.hpp"

#include <sys/mman.h>

#include <array>
#include <string>

#include "i2c_bus.hpp"
#include "jtag_tap.hpp"
#include "link_uart.hpp"
#include "mapped_file.hpp"
#include "nor_chip.hpp"
#include "raw_flash_state.hpp"
#include "req_registers.hpp"
#include "xmega_nvm.hpp"

namespace zcdsim {

namespace {

constexpr size_t region_align = 4096;
constexpr size_t region_count = static_cast<size_t>(CardRegion::raw_flash) + 1;

constexpr size_t rounded(size_t bytes) {
    return (bytes + region_align - 1) / region_align * region_align;
}

// Lengths in the order of CardRegion.
constexpr std::array<size_t, region_count> region_lengths = {
    rounded(sizeof(CardFlags)),       rounded(sizeof(nor::ChipState)),
    rounded(sizeof(i2c::BusState)),   rounded(register_window_size),
    rounded(sizeof(uart::LinkState)), rounded(sizeof(xmega::Part)),
    rounded(sizeof(xmega::Part)),     rounded(sizeof(jtag::PortState)),
    rounded(sizeof(raw::FlashState)),
};

constexpr std::array<size_t, region_count + 1> region_offsets = [] {
    std::array<size_t, region_count + 1> at{};
    for (size_t i = 0; i < region_count; ++i) {
        at[i + 1] = at[i] + region_lengths[i];
    }
    return at;
}();

constexpr size_t file_size = region_offsets[region_count];

static_assert(region_offsets[static_cast<size_t>(CardRegion::i2c_bus)] < 64 * 1024,
              "the state read on every run shares the first fault-around window");

// The mapped files of the state directory the process works in. Model code runs under the
// engine's lock, one call at a time.
struct Mappings {
    std::string dir;
    uint8_t *base[node_count] = {};

    void drop() {
        for (uint8_t *&p : base) {
            if (p != nullptr) {
                ::munmap(p, file_size);
                p = nullptr;
            }
        }
        ++card_files::seen.epoch;
    }
};

// The mappings, for the directory SYS works in.
Mappings &mappings_of(System &sys) {
    static Mappings maps;
    card_files::Seen &seen = card_files::seen;
    if (seen.revision != sys.revision()) {
        // A new revision may come with a new directory: its cards are other files.
        seen.revision = sys.revision();
        if (maps.dir != sys.dir()) {
            maps.drop();
            maps.dir = sys.dir();
        }
    }
    return maps;
}

}  // namespace

card_files::Seen card_files::seen;

uint64_t card_files::sync(System &sys) {
    mappings_of(sys);
    return seen.epoch;
}

uint8_t *card_region(System &sys, int node, CardRegion region) {
    Mappings &maps = mappings_of(sys);
    if (!System::valid_node(node) || maps.dir.empty()) {
        return nullptr;
    }
    uint8_t *&base = maps.base[node];
    if (base == nullptr) {
        base = static_cast<uint8_t *>(
            map_shared_file(maps.dir + "/cards/card-" + std::to_string(node), file_size));
        if (base == nullptr) {
            return nullptr;
        }
    }
    return base + region_offsets[static_cast<size_t>(region)];
}

}  // namespace zcdsim
