// The card's JTAG port as the controller's pin registers drive it: an IEEE 1149.1 TAP
// controller, the chain behind it (an instruction register and one data register per
// instruction), the counters and logs that tests read, and the injectable faults.
//
// Pin registers (window offsets): 0x8800 enable (bit 0), 0x8804 TCK, 0x8808 TMS, 0x880C TDI,
// 0x8810 TDO (read). Only bit 0 of a written value counts. A 0->1 write of TCK is a rising
// edge: the TAP acts in its state (Capture loads, Shift shifts right with TDI entering at the
// top bit, also on the edge that leaves Shift), moves by TMS, then acts on the state it
// entered (Update-IR latches the instruction, Update-DR applies the data register,
// Test-Logic-Reset selects the reset instruction). TDO is bit 0 of the shift register in a
// Shift state and 0 elsewhere; its other 31 bits read as ones.
//
// State lives in the card's shared mapped file (its PortState region of cards/card-<N>,
// card_file.hpp), so every process of one simulated system sees one TAP. Configuration is read from
// the card state at power-up (the first use, or zcdsim_jtag_power_cycle), every key optional:
//   nodes.N.card.jtag = {
//     "ir_length": 8,              bits of the instruction register (1 to 32)
//     "ir_capture": 1,             loaded at Capture-IR
//     "reset_instruction": -1,     selected in Test-Logic-Reset (default: all ones, bypass)
//     "instructions": [            data registers; any other instruction is a 1-bit bypass
//       {"ir": 1, "length": 32, "capture": 0x...,        capture value (u64)
//        "wrong_capture": v, "wrong_count": k,           the first k captures answer v
//        "done_bit": b,            bit b of the capture reads the done flag
//        "program": true}          Update-DR appends the register to the configuration
//     ],                           memory and sets the done flag
//     "done_stuck": true,          the done flag never sets
//     "tdo_stuck": 0 | 1,          TDO always reads that bit
//     "direct_tdo_readable": true, a direct TDO read works on an indirect card (newer
//                                  firmware); otherwise it answers 0xCAFECAFE there
//     "ignore_enable": true        pins work while enable is 0 (default: such writes are
//   }                              protocol errors and do not move the TAP)
//
// Choices where the hardware's behaviour is open: registers are at most 56,064 bits; the
// logs keep the first entries up to their size (the counters go on); the configuration
// memory keeps its first 8 Mbit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "system.hpp"

namespace zcdsim::jtag {

constexpr uint32_t reg_enable = 0x8800;
constexpr uint32_t reg_tck = 0x8804;
constexpr uint32_t reg_tms = 0x8808;
constexpr uint32_t reg_tdi = 0x880C;
constexpr uint32_t reg_tdo = 0x8810;
constexpr uint32_t tdo_high_bits = 0xFFFFFFFEu;

enum TapState : uint8_t {
    reset = 0,
    idle = 1,
    dr_select = 2,
    dr_capture = 3,
    dr_shift = 4,
    dr_exit1 = 5,
    dr_pause = 6,
    dr_exit2 = 7,
    dr_update = 8,
    ir_select = 9,
    ir_capture = 10,
    ir_shift = 11,
    ir_exit1 = 12,
    ir_pause = 13,
    ir_exit2 = 14,
    ir_update = 15,
};
constexpr int state_count = 16;

constexpr uint32_t max_register_bits = 56064;
constexpr int max_instructions = 16;
constexpr int shift_log_size = 2048;
constexpr int state_log_size = 8192;
constexpr uint32_t config_memory_bits = 1u << 23;

struct Instruction {
    uint32_t ir;
    uint32_t length;
    uint64_t capture;
    uint64_t wrong_capture;
    uint32_t wrong_count;
    uint32_t captures;  // captures so far
    int32_t done_bit;   // -1: none
    uint32_t program;   // Update-DR feeds the configuration memory
};

// One shift sequence, from Capture to Update (or to the next Capture or reset).
struct ShiftRecord {
    uint32_t ir;           // 1 instruction register, 0 data register
    uint32_t instruction;  // for the data register: the instruction that selected it;
                           // for the instruction register: the instruction it latched
    uint32_t bits;         // bits shifted
    uint32_t updated;      // ended in Update
    uint64_t tdi;          // the first 64 bits in, bit i = the i-th bit shifted
    uint64_t tdo;          // the first 64 bits out
};

struct PortState {
    uint32_t magic;
    // Configuration.
    uint32_t ir_length;
    uint32_t ir_capture;
    uint32_t reset_instruction;
    int32_t tdo_stuck;  // -1: none
    uint32_t direct_tdo_readable;
    uint32_t ignore_enable;
    uint32_t done_stuck;
    uint32_t instruction_count;
    Instruction instructions[max_instructions];
    // Pins and TAP.
    uint32_t enable;
    uint32_t tck;
    uint32_t tms;
    uint32_t tdi;
    uint32_t state;
    uint32_t instruction;
    uint32_t done;
    // The shift register of the current sequence, one byte per bit: logical bit k is
    // bits[(head + k) % length], so a shift costs one store whatever the length.
    uint32_t length;
    uint32_t head;
    int32_t selected;  // index into instructions, -1 bypass or the IR
    uint32_t in_sequence;
    ShiftRecord current;
    // Counters.
    uint64_t accesses;
    uint64_t pin_writes;
    uint64_t tdo_reads;
    uint64_t rising_edges;
    uint64_t edges_by_state[state_count];
    uint64_t protocol_errors;
    uint64_t idle_tdo_reads;  // TDO reads outside a Shift state
    uint32_t shift_count;
    uint32_t state_count_entered;
    ShiftRecord shifts[shift_log_size];
    uint8_t states[state_log_size];
    uint32_t config_bits;
    char last_error[128];
    uint8_t reg_bits[max_register_bits];
    uint8_t config_memory[config_memory_bits / 8];
};

// One card's port, bound to its mapped state.
class Port {
  public:
    // A view of the card's port (mapped state; the port powers up on first use), or none
    // when the state file cannot be mapped.
    static std::optional<Port> get(System &sys, int node);

    void write_pin(uint32_t offset, uint32_t value);
    // TDO as the pin register answers it (bit 0 live, the rest ones); THROUGH_WINDOW tells
    // a read through the indirect window from a direct one.
    uint32_t read_tdo(bool through_window);
    uint32_t read_pin(uint32_t offset) const;
    void power_cycle();
    PortState &state() { return *st_; }

  private:
    Port(System &sys, int node, PortState *st) : sys_(sys), node_(node), st_(st) {}
    void ensure_power_up();
    void protocol_error(const char *what);
    void rising_edge();
    void enter(uint32_t next);
    void capture(bool ir);
    void update(bool ir);
    void end_sequence(bool updated);
    uint32_t shift_value(uint32_t bits) const;  // the low bits of the shift register
    uint64_t capture_value(Instruction &ins);

    System &sys_;
    int node_;
    PortState *st_;
};

// The TAP state after a rising edge in STATE with TMS.
uint32_t next_state(uint32_t state, uint32_t tms);

}  // namespace zcdsim::jtag
