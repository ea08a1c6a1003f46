// The relayed PDI steps of the adapter micro-controller's programming.
#include "zarn/handles/update/pdi_relay.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "zarn/handles/update/pdi_bridge.hpp"

namespace zarn {

namespace {

// Turns fuse, erase and page programming of the adapter into pmp_write requests sent along the
// controller's path. Fuse writes, erases and NVM commands go through pdi_relay_control as a
// two-byte payload, while page data goes straight to pmp_write in 64-byte pieces. Writing the
// fuses ends with the chip erase, so pages have to be written after it. A step stops at the first
// request that is not acknowledged and leaves what was already done in place.
constexpr useconds_t after_erase_pause = 100 * 1000;
constexpr std::uint8_t erased = 0xFF;

}  // namespace

int pdi_relay_control(pmp_connection &c, const smp_link_path &path, std::uint8_t operation,
                      std::uint8_t value, std::uint32_t address) {
    const std::uint8_t data[2] = {operation, value};
    // pmp_write answers the number of bytes acknowledged, so any count other than 2 is a failure.
    return pmp_write(c, path, pdi_relay_command::control, address, data, sizeof data, 0) ==
                   static_cast<int>(sizeof data)
               ? 0
               : -1;
}

// The address selects the fuse: the third byte goes to pdi_address::fuses + 2. A failed fuse
// returns before the erases, while a length of 0 goes straight to them.
int pdi_relay_write_fuses(pmp_connection &c, const smp_link_path &path, const std::uint8_t *fuses,
                          std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) {
        if (pdi_relay_control(c, path, pdi_relay_operation::fuse, fuses[i],
                              pdi_address::fuses + static_cast<std::uint32_t>(i)) != 0) {
            return -1;
        }
    }
    return pdi_relay_after_fuses(c, path);
}

int pdi_relay_after_fuses(pmp_connection &c, const smp_link_path &path) {
    if (pdi_relay_control(c, path, pdi_relay_operation::erase_first, 0, 0) != 0 ||
        pdi_relay_control(c, path, pdi_relay_operation::erase_second, 0, 0) != 0) {
        return -1;
    }
    usleep(after_erase_pause);
    // The result is kept so that the second pause is served whether or not this request was
    // acknowledged.
    const int r = pdi_relay_control(c, path, pdi_relay_operation::nvm_command,
                                    nvm_command::erase_user_signature, pdi_address::user_signature);
    usleep(after_erase_pause);
    return r;
}

int pdi_relay_write_pages(pmp_connection &c, const smp_link_path &path, std::uint32_t base,
                          const std::uint8_t *data, std::size_t length,
                          void (*on_piece)(void *context, std::size_t bytes), void *context) {
    for (std::size_t done = 0; done < length; done += pmp_piece) {
        // Every piece is whole; beyond the section's end it holds erased bytes, and the image
        // is never read past the section.
        std::uint8_t piece[pmp_piece];
        // A section of 150 bytes gives pieces at 0, 64 and 128; the last holds 22 data bytes and
        // 42 erased ones.
        std::memset(piece, erased, sizeof piece);
        std::memcpy(piece, data + done, std::min(pmp_piece, length - done));
        if (pmp_write(c, path, pdi_relay_command::page, static_cast<std::uint32_t>(base + done),
                      piece, sizeof piece, 0) != static_cast<int>(sizeof piece)) {
            return -1;
        }
        // The padded size is reported, so those 150 bytes add up to 192.
        if (on_piece != nullptr) {
            on_piece(context, sizeof piece);
        }
    }
    return 0;
}

}  // namespace zarn
