// Plain reads of the NOR flash: one read-array command and one read cycle per word.
#include <cstring>

#include "zarn/handles/update/nor_bus.hpp"
#include "zarn/handles/update/nor_flash.hpp"
#include "zarn/handles/update/nor_layout.hpp"

namespace zarn {

std::uint16_t nor_read_word(const csr_context *csr, std::uint32_t address) {
    nor_bus::command_at(csr, address >> 1, nor_command::read_array);
    return nor_bus::read_cycle(csr);
}

std::uint32_t nor_read(const csr_context *csr, std::uint32_t address, std::uint32_t count,
                       void *buffer) {
    auto *out = static_cast<unsigned char *>(buffer);
    for (std::uint32_t done = 0; done < count; done += 2) {
        const std::uint16_t word = nor_read_word(csr, address + done);
        out[done] = static_cast<unsigned char>(word & 0xFF);
        // The last word of an odd count gives only its low byte: the buffer holds COUNT bytes.
        if (done + 1 < count) {
            out[done + 1] = static_cast<unsigned char>(word >> 8);
        }
    }
    return count;
}

bool nor_version_marker_present(const csr_context *csr) {
    const std::uint32_t low = nor_read_word(csr, nor_layout::version_block);
    const std::uint32_t high = nor_read_word(csr, nor_layout::version_block + 2);
    return (high << 16 | low) == nor_layout::version_marker;
}

}  // namespace zarn
