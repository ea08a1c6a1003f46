// JTAG pin primitives over the card's register context.
#include "zarn/handles/update/jtag_pins.hpp"

namespace zarn {

namespace {

// Drives the JTAG pins by writing 1 or 0 to one register per pin, and samples TDO. The pin setters
// pass through this function, which turns any nonzero level into 1, so a level of 4 does not reach
// the register with bit 0 clear. The clock and TMS helpers are ordered sequences of these writes.
void write_pin(const csr_context *csr, std::uint32_t offset, int level) {
    csr_write32(csr, level != 0 ? 1u : 0u, csr->block_8000 + offset);
}

}  // namespace

void jtag_set_enable(const csr_context *csr, int on) {
    write_pin(csr, jtag_register::enable, on);
}

void jtag_set_tck(const csr_context *csr, int level) {
    write_pin(csr, jtag_register::tck, level);
}

void jtag_set_tms(const csr_context *csr, int level) {
    write_pin(csr, jtag_register::tms, level);
}

void jtag_set_tdi(const csr_context *csr, int level) {
    write_pin(csr, jtag_register::tdi, level);
}

int jtag_read_tdo(const csr_context *csr) {
    const std::uint32_t value = csr->direct_tdo != 0
                                    ? csr_read32(csr, csr->block_8000 + jtag_register::tdo)
                                    : csr_read_block_8000(csr, jtag_register::tdo);
    return static_cast<int>(value & 1);
}

void jtag_pulse_clock(const csr_context *csr) {
    // Going low first makes the second write a rising edge whatever the level was before; TCK is
    // left high.
    jtag_set_tck(csr, 0);
    jtag_set_tck(csr, 1);
}

void jtag_tms_transition(const csr_context *csr, int level) {
    // TMS is set before the pulse because JTAG samples it on the rising edge.
    jtag_set_tms(csr, level);
    jtag_pulse_clock(csr);
}

}  // namespace zarn
