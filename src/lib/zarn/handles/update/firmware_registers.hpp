// Controller registers that describe or record the card's firmware state. Reads take the
// context's read path (through the indirect window on cards that hide block 0x8000); writes
// go directly to the register.
#pragma once

#include <zarn/csr.h>

#include <cstdint>

namespace zarn {

// Offsets in the register block at 0x8000.
struct firmware_register {
    static constexpr std::uint32_t layout = 0x1200;              // low 7 bits: layout code
    static constexpr std::uint32_t optrom_base = 0x1248;         // option-ROM byte address
    static constexpr std::uint32_t version = 0x1208;             // firmware version
    static constexpr std::uint32_t revision = 0xD0;              // firmware revision
    static constexpr std::uint32_t revision_extension = 0x120C;  // see read_fw_revision
    static constexpr std::uint32_t programmed_version = 0x1258;
    static constexpr std::uint32_t programmed_revision = 0x1268;
    static constexpr std::uint32_t update_lock = 0x1264;   // bit 0 while the update runs
    static constexpr std::uint32_t nor_programmed = 0x88;  // 1 after a successful program
};

// Layout code of the firmware that has the option-ROM base register and the version block.
constexpr std::uint32_t fw_layout_code_mask = 0x7F;
constexpr std::uint32_t fw_layout_with_optrom_base = 3;

std::uint32_t read_fw_layout_reg(const csr_context *csr);
std::uint32_t read_optrom_base_reg(const csr_context *csr);
std::uint32_t read_fw_version_reg(const csr_context *csr);
std::uint32_t read_programmed_version_reg(const csr_context *csr);
std::uint32_t read_programmed_revision_reg(const csr_context *csr);

// The firmware revision: register 0xD0, except that 105900 there means 100000 + register
// 0x120C and 0xCAFECAFE there means register 0x120C.
std::uint32_t read_fw_revision(const csr_context *csr);

void write_programmed_version_reg(const csr_context *csr, std::uint32_t value);
void write_programmed_revision_reg(const csr_context *csr, std::uint32_t value);

// Read register 0x1264 and write it back with bit 0 set or cleared.
void set_update_lock_bit(const csr_context *csr);
void clear_update_lock_bit(const csr_context *csr);

// The value written to register 0x1258 for a programmed image version.
constexpr std::uint32_t packed_programmed_version(std::uint32_t major, std::uint32_t minor,
                                                  std::uint32_t micro) {
    return (major & 0x3FF) << 20 | (minor & 0x3FF) << 10 | (micro & 0x3FF);
}

}  // namespace zarn
