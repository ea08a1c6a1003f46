// Programming the adapter micro-controller through the controller micro-controller: write
// requests to the controller's path that it turns into PDI operations on the adapter.
//
// Command 0x12 carries 64 bytes of page data for a PDI address; command 0x13 carries the two
// bytes {operation, value}: 0 writes fuse byte `value` at the address, 2 and then 1 erase the
// chip, 4 runs NVM command `value` at the address, 3 ends the programming.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zarn/handles/update/pmp_client.hpp"

namespace zarn {

struct pdi_relay_command {
    static constexpr std::uint8_t page = 0x12;
    static constexpr std::uint8_t control = 0x13;
};

struct pdi_relay_operation {
    static constexpr std::uint8_t fuse = 0;
    static constexpr std::uint8_t erase_second = 1;
    static constexpr std::uint8_t erase_first = 2;
    static constexpr std::uint8_t end = 3;
    static constexpr std::uint8_t nvm_command = 4;
};

// 0 once both bytes are acknowledged, else -1.
int pdi_relay_control(pmp_connection &connection, const smp_link_path &path, std::uint8_t operation,
                      std::uint8_t value, std::uint32_t address);
// The fuse bytes from 0x8F0020 on, then the erases after them: 0 or -1.
int pdi_relay_write_fuses(pmp_connection &connection, const smp_link_path &path,
                          const std::uint8_t *fuses, std::size_t length);
// Chip erase (operations 2 and 1), 100 ms, the user-signature erase, 100 ms: 0 or -1.
int pdi_relay_after_fuses(pmp_connection &connection, const smp_link_path &path);
// A section in pieces of 64 bytes from BASE (the last one filled with 0xFF); ON_PIECE is
// called after each acknowledged piece. 0 or -1.
int pdi_relay_write_pages(pmp_connection &connection, const smp_link_path &path, std::uint32_t base,
                          const std::uint8_t *data, std::size_t length,
                          void (*on_piece)(void *context, std::size_t bytes), void *context);

}  // namespace zarn
