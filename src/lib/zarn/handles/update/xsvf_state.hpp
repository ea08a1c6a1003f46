// The XSVF player's state for one play, and its TAP navigation, shifts and waits, shared by
// the command handlers.
#pragma once

#include <zarn/csr.h>

#include <cstdint>

#include "zarn/handles/update/progress_callback.hpp"

namespace zarn {

// TAP states, in the XSVF numbering.
constexpr std::uint8_t tap_reset = 0;
constexpr std::uint8_t tap_idle = 1;
constexpr std::uint8_t tap_dr_select = 2;
constexpr std::uint8_t tap_dr_capture = 3;
constexpr std::uint8_t tap_dr_shift = 4;
constexpr std::uint8_t tap_dr_exit1 = 5;
constexpr std::uint8_t tap_dr_pause = 6;
constexpr std::uint8_t tap_dr_exit2 = 7;
constexpr std::uint8_t tap_dr_update = 8;
constexpr std::uint8_t tap_ir_select = 9;
constexpr std::uint8_t tap_ir_capture = 10;
constexpr std::uint8_t tap_ir_shift = 11;
constexpr std::uint8_t tap_ir_exit1 = 12;
constexpr std::uint8_t tap_ir_pause = 13;
constexpr std::uint8_t tap_ir_exit2 = 14;
constexpr std::uint8_t tap_ir_update = 15;
constexpr std::uint8_t tap_last_state = tap_ir_update;

// Largest shift, in bytes (56,000 bits).
constexpr int xsvf_max_bytes = 7000;

// A value of up to xsvf_max_bytes, big-endian: the last byte holds the bits shifted first.
struct xsvf_lenval {
    std::int16_t len = 0;
    std::uint8_t val[xsvf_max_bytes] = {};
};

struct xsvf_state {
    std::uint8_t complete = 0;
    std::uint8_t command = 0;
    std::int32_t command_count = 0;
    int error = 0;
    std::uint8_t tap_state = tap_reset;
    std::uint8_t end_ir = tap_idle;
    std::uint8_t end_dr = tap_idle;
    std::uint8_t max_repeat = 0;
    std::int32_t run_test_time = 0;  // microseconds
    std::int32_t shift_bits = 0;
    std::int16_t shift_bytes = 0;
    xsvf_lenval tdi;
    xsvf_lenval tdo_expected;
    xsvf_lenval tdo_captured;
    xsvf_lenval tdo_mask;
    xsvf_lenval address_mask;
    xsvf_lenval data_mask;
    xsvf_lenval next_data;
    const std::uint8_t *input = nullptr;
    const std::uint8_t *input_start = nullptr;
    const std::uint8_t *input_end = nullptr;
    const csr_context *csr = nullptr;
    const progress_callback *progress = nullptr;
    std::int16_t long_wait_reported = 0;
    std::int16_t long_wait_steps = 30;
};

// Goes to TARGET by the TAP graph: 0 or xsvf_error_illegal_state.
int xsvf_goto_state(xsvf_state &s, std::uint8_t target);

// A shift of BITS into the register of START (Shift-DR or Shift-IR) with the compare and
// retry rules; CAPTURED, EXPECTED and MASK may be null (no capture, no compare, all bits
// compared). 0 or an error code.
int xsvf_shift(xsvf_state &s, std::uint8_t start, std::int32_t bits, const xsvf_lenval &tdi,
               xsvf_lenval *captured, const xsvf_lenval *expected, const xsvf_lenval *mask,
               std::uint8_t end, std::int32_t run_test_time, std::uint8_t max_repeat);

// Waits MICROSECONDS: clock pulses below 50, else a sleep (split and reported when long).
void xsvf_wait(xsvf_state &s, std::int32_t microseconds);

// TIME raised by a quarter, held at the largest i32.
std::int32_t xsvf_raised_run_test_time(std::int32_t time);

}  // namespace zarn
