// The controller's JTAG port: four pin registers and the TDO register in the register block
// at 0x8000. Only bit 0 of each value matters. Pin writes always go straight to their
// registers; the TDO read goes through the indirect window on cards that hide block 0x8000,
// unless the context's direct-TDO flag says this card's firmware answers it directly.
#pragma once

#include <zarn/csr.h>

#include <cstdint>

namespace zarn {

// Offsets in the register block at 0x8000.
struct jtag_register {
    static constexpr std::uint32_t enable = 0x800;  // 1 while a stream plays
    static constexpr std::uint32_t tck = 0x804;
    static constexpr std::uint32_t tms = 0x808;
    static constexpr std::uint32_t tdi = 0x80C;
    static constexpr std::uint32_t tdo = 0x810;  // read, bit 0
};

void jtag_set_enable(const csr_context *csr, int on);
void jtag_set_tck(const csr_context *csr, int level);
void jtag_set_tms(const csr_context *csr, int level);
void jtag_set_tdi(const csr_context *csr, int level);
int jtag_read_tdo(const csr_context *csr);
// TCK 0, then TCK 1: one rising edge.
void jtag_pulse_clock(const csr_context *csr);
// TMS to LEVEL, then one rising edge.
void jtag_tms_transition(const csr_context *csr, int level);

}  // namespace zarn
