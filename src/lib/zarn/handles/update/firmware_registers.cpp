// Firmware state registers of the controller.
#include "zarn/handles/update/firmware_registers.hpp"

namespace zarn {

namespace {

// Compared with the raw register value, before any base is added.
constexpr std::uint32_t revision_extended_marker = 105900;
constexpr std::uint32_t revision_extended_base = 100000;
constexpr std::uint32_t update_lock_bit = 1;

std::uint32_t read_register(const csr_context *csr, std::uint32_t offset) {
    return csr_read_block_8000(csr, offset);
}

// Writes bypass the read path used by read_register, so the address is formed here from the
// block's base. csr_write32 takes the value before the address.
void write_register(const csr_context *csr, std::uint32_t offset, std::uint32_t value) {
    csr_write32(csr, value, csr->block_8000 + offset);
}

}  // namespace

std::uint32_t read_fw_layout_reg(const csr_context *csr) {
    return read_register(csr, firmware_register::layout);
}

std::uint32_t read_optrom_base_reg(const csr_context *csr) {
    return read_register(csr, firmware_register::optrom_base);
}

std::uint32_t read_fw_version_reg(const csr_context *csr) {
    return read_register(csr, firmware_register::version);
}

std::uint32_t read_programmed_version_reg(const csr_context *csr) {
    return read_register(csr, firmware_register::programmed_version);
}

std::uint32_t read_programmed_revision_reg(const csr_context *csr) {
    return read_register(csr, firmware_register::programmed_revision);
}

// Both special values cost a second register read. With 105900 in the first register and 250 in
// the extension the result is 100250; with CSR_INDIRECT_MARKER in the first it is plain 250. Other
// values are returned as read.
std::uint32_t read_fw_revision(const csr_context *csr) {
    const std::uint32_t revision = read_register(csr, firmware_register::revision);
    if (revision == revision_extended_marker) {
        return revision_extended_base + read_register(csr, firmware_register::revision_extension);
    }
    if (revision == CSR_INDIRECT_MARKER) {
        return read_register(csr, firmware_register::revision_extension);
    }
    return revision;
}

// Replaces the whole register, so the caller passes a complete packed value: version 12.3.4 packs
// to 0xC00C04.
void write_programmed_version_reg(const csr_context *csr, std::uint32_t value) {
    write_register(csr, firmware_register::programmed_version, value);
}

void write_programmed_revision_reg(const csr_context *csr, std::uint32_t value) {
    write_register(csr, firmware_register::programmed_revision, value);
}

// The read keeps the other 31 bits, for example 0x4 becomes 0x5. Read and write are two separate
// accesses, so no other writer may change the register between them.
void set_update_lock_bit(const csr_context *csr) {
    write_register(csr, firmware_register::update_lock,
                   read_register(csr, firmware_register::update_lock) | update_lock_bit);
}

// The mask is 0xFFFFFFFE, so 0x5 becomes 0x4; a bit already clear stays clear.
void clear_update_lock_bit(const csr_context *csr) {
    write_register(csr, firmware_register::update_lock,
                   read_register(csr, firmware_register::update_lock) & ~update_lock_bit);
}

}  // namespace zarn
