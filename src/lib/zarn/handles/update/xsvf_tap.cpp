// TAP navigation, shifts with compare and retry, and waits of the XSVF player.
#include <time.h>

#include <cerrno>
#include <cstdint>
#include <limits>

#include "zarn/core/helper_functions.hpp"
#include "zarn/handles/update/jtag_pins.hpp"
#include "zarn/handles/update/xsvf_player.hpp"
#include "zarn/handles/update/xsvf_state.hpp"

namespace zarn {

namespace {

// Five clocks with TMS high bring a JTAG TAP to Test-Logic-Reset from any state, so a reset works
// even when the tracked state is not the real one.
constexpr int reset_extra_pulses = 5;
constexpr std::int32_t pulse_wait_limit_us = 50;
constexpr std::int32_t long_wait_us = 10000000;
constexpr std::int64_t us_per_ms = 1000;

// Relies on the numbering of the states: the IR column is 9 to 15, and Reset, Idle and the DR
// column lie below it.
bool is_ir_state(std::uint8_t state) {
    return state >= tap_ir_select;
}

// One step of the walk from STATE towards TARGET: the TMS level and the state it leads to.
struct tap_step {
    int tms;
    std::uint8_t next;
};

// Gives one edge at a time; xsvf_goto_state repeats it until the target is reached. From Idle to
// Shift-IR the steps are TMS 1, 1, 0, 0 through Select-DR, Select-IR and Capture-IR. No step leads
// to Reset, which is why that target is handled before the walk.
tap_step step_towards(std::uint8_t state, std::uint8_t target) {
    switch (state) {
        case tap_reset:
            return {0, tap_idle};
        case tap_idle:
            return {1, tap_dr_select};
        case tap_dr_select:
            // Select-DR is the only fork between the two columns, so an IR target reached from the
            // DR side passes through here.
            return is_ir_state(target) ? tap_step{1, tap_ir_select} : tap_step{0, tap_dr_capture};
        case tap_dr_capture:
        case tap_dr_exit2:
            if (target == tap_dr_shift) {
                return {0, tap_dr_shift};
            }
            // Any target other than Shift leaves the column by the shortest way, without shifting
            // a bit: Capture goes to Exit1, and Exit2 goes to Update.
            return {1, state == tap_dr_capture ? tap_dr_exit1 : tap_dr_update};
        case tap_dr_shift:
            return {1, tap_dr_exit1};
        case tap_dr_exit1:
            return target == tap_dr_pause ? tap_step{0, tap_dr_pause} : tap_step{1, tap_dr_update};
        case tap_dr_pause:
            return {1, tap_dr_exit2};
        case tap_dr_update:
        case tap_ir_update:
            return target == tap_idle ? tap_step{0, tap_idle} : tap_step{1, tap_dr_select};
        case tap_ir_select:
            return {0, tap_ir_capture};
        case tap_ir_capture:
        case tap_ir_exit2:
            if (target == tap_ir_shift) {
                return {0, tap_ir_shift};
            }
            return {1, state == tap_ir_capture ? tap_ir_exit1 : tap_ir_update};
        case tap_ir_shift:
            return {1, tap_ir_exit1};
        case tap_ir_exit1:
            return target == tap_ir_pause ? tap_step{0, tap_ir_pause} : tap_step{1, tap_ir_update};
        case tap_ir_pause:
        default:
            return {1, tap_ir_exit2};
    }
}

// The tracked state is changed together with the pin, since the walk chooses its steps from
// s.tap_state alone. Code that clocks TMS by other means has to set s.tap_state itself, as
// xsvf_shift does after the last bit.
void move(xsvf_state &s, tap_step step) {
    jtag_tms_transition(s.csr, step.tms);
    s.tap_state = step.next;
}

// Shifts BITS of TDI, last byte first and least significant bit first; raises TMS with the
// last bit when EXIT is set, and samples TDO into CAPTURED when given.
void shift_only(xsvf_state &s, std::int32_t bits, const xsvf_lenval &tdi, xsvf_lenval *captured,
                bool exit) {
    // Rounds up to whole bytes, so BITS must fit in xsvf_max_bytes. With 10 bits there are 2
    // bytes: bits 0 to 7 come from val[1], and bits 8 and 9 from the two low bits of val[0].
    const int bytes = (bits + 7) / 8;
    if (captured != nullptr) {
        captured->len = static_cast<std::int16_t>(bytes);
        // The sampled bits are ORed in below, so leftovers of an earlier shift have to be cleared
        // first. This also leaves the unused high bits of the first byte at 0.
        for (int i = 0; i < bytes; ++i) {
            captured->val[i] = 0;
        }
    }
    for (std::int32_t i = 0; i < bits; ++i) {
        const int index = bytes - 1 - i / 8;
        const int bit = i % 8;
        // The TAP takes TMS and the last data bit on the same rising edge, so TMS goes up before
        // that edge. Raised one bit earlier, it would leave Shift with a bit missing.
        if (exit && i == bits - 1) {
            jtag_set_tms(s.csr, 1);
        }
        jtag_set_tdi(s.csr, (tdi.val[index] >> bit) & 1);
        jtag_set_tck(s.csr, 0);
        if (captured != nullptr) {
            captured->val[index] =
                static_cast<std::uint8_t>(captured->val[index] | jtag_read_tdo(s.csr) << bit);
        }
        jtag_set_tck(s.csr, 1);
    }
}

// Compares the first BYTES bytes under MASK (all bits without one).
bool matches(const xsvf_lenval &expected, const xsvf_lenval &captured, const xsvf_lenval *mask,
             int bytes) {
    // Whole bytes are compared, padding included. For 10 bits the top six bits of captured.val[0]
    // are 0, so EXPECTED must hold 0 there too, or the mask must clear them.
    for (int i = 0; i < bytes; ++i) {
        const std::uint8_t m = mask != nullptr ? mask->val[i] : 0xFF;
        if (((expected.val[i] ^ captured.val[i]) & m) != 0) {
            return false;
        }
    }
    return true;
}

// Splits the time into seconds and nanoseconds: 1500 ms becomes 1 s and 500,000,000 ns. An
// interrupted nanosleep writes the remainder back into ts, so the loop resumes with what is left
// instead of starting over.
void sleep_ms(std::int64_t ms) {
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(ms / 1000);
    ts.tv_nsec = static_cast<long>(ms % 1000 * 1000000);
    // A signal does not cut a wait short: the card needs the whole time.
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

}  // namespace

int xsvf_goto_state(xsvf_state &s, std::uint8_t target) {
    if (target > tap_last_state) {
        return xsvf_error_illegal_state;
    }
    if (target == tap_reset) {
        jtag_tms_transition(s.csr, 1);
        for (int i = 0; i < reset_extra_pulses; ++i) {
            jtag_pulse_clock(s.csr);
        }
        s.tap_state = tap_reset;
        return xsvf_ok;
    }
    // Exit2 can be entered only from Pause, and step_towards never aims for it from elsewhere.
    // Without this refusal the walk would circle without end.
    if ((target == tap_dr_exit2 && s.tap_state != tap_dr_pause) ||
        (target == tap_ir_exit2 && s.tap_state != tap_ir_pause)) {
        return xsvf_error_illegal_state;
    }
    // Already being there costs no clock, except in a Pause state: that request leaves by Exit2 (6
    // to 7, or 13 to 14) and passes through Update and Capture before it comes back.
    if (target == s.tap_state) {
        if (s.tap_state != tap_dr_pause && s.tap_state != tap_ir_pause) {
            return xsvf_ok;
        }
        // Round the loop back to the same Pause state.
        move(s, {1, static_cast<std::uint8_t>(s.tap_state + 1)});
    }
    while (s.tap_state != target) {
        if (s.tap_state > tap_last_state) {
            return xsvf_error_illegal_state;
        }
        move(s, step_towards(s.tap_state, target));
    }
    return xsvf_ok;
}

std::int32_t xsvf_raised_run_test_time(std::int32_t time) {
    // The sum is formed in 64 bits so that it cannot overflow before the cap. The quarter is
    // rounded down: 100 becomes 125, then 156.
    const std::int64_t raised = std::int64_t{time} + time / 4;
    return raised > std::numeric_limits<std::int32_t>::max()
               ? std::numeric_limits<std::int32_t>::max()
               : static_cast<std::int32_t>(raised);
}

int xsvf_shift(xsvf_state &s, std::uint8_t start, std::int32_t bits, const xsvf_lenval &tdi,
               xsvf_lenval *captured, const xsvf_lenval *expected, const xsvf_lenval *mask,
               std::uint8_t end, std::int32_t run_test_time, std::uint8_t max_repeat) {
    // An empty shift leaves the register alone and does not visit END; only the wait remains, and
    // it is spent in Idle.
    if (bits == 0) {
        if (run_test_time != 0) {
            xsvf_goto_state(s, tap_idle);
            xsvf_wait(s, run_test_time);
        }
        return xsvf_ok;
    }
    // With START equal to END the TAP stays in Shift, so a following shift continues in the same
    // register. The wait is skipped as well, because going to Idle would leave Shift.
    const bool exit = start != end;
    const int bytes = (bits + 7) / 8;
    bool mismatch = false;
    // The raised time holds for this command only; the next one starts from XRUNTEST again.
    std::int32_t time = run_test_time;
    // Counts the retries, not the shifts: with max_repeat 2 the data is shifted at most three
    // times.
    unsigned repeat = 0;
    do {
        xsvf_goto_state(s, start);
        shift_only(s, bits, tdi, captured, exit);
        if (expected != nullptr && captured != nullptr) {
            mismatch = !matches(*expected, *captured, mask, bytes);
        }
        if (exit) {
            // The last bit was clocked with TMS high, so the TAP has already moved on; only the
            // tracked state has to catch up (4 to 5, or 11 to 12).
            s.tap_state = static_cast<std::uint8_t>(start + 1);  // Exit1
            if (mismatch && time != 0 && repeat < max_repeat) {
                // Retry through Pause-DR: leaving Shift-DR again shifts one extra bit.
                xsvf_goto_state(s, tap_dr_pause);
                xsvf_goto_state(s, tap_dr_shift);
                time = xsvf_raised_run_test_time(time);
            } else {
                xsvf_goto_state(s, end);
            }
            // The wait follows a good shift as well as a failed one and uses the time just raised
            // for a retry. With a nonzero time the TAP therefore finishes in Idle, whatever END
            // was.
            if (time != 0) {
                xsvf_goto_state(s, tap_idle);
                xsvf_wait(s, time);
            }
        }
    } while (mismatch && repeat++ < max_repeat);
    if (!mismatch) {
        return xsvf_ok;
    }
    // The same mismatch has two codes: with no retries allowed it is a plain TDO mismatch,
    // otherwise the retries have run out.
    return max_repeat != 0 ? xsvf_error_max_retries : xsvf_error_tdo_mismatch;
}

void xsvf_wait(xsvf_state &s, std::int32_t microseconds) {
    // One clock pulse stands for one microsecond here, and zero or a negative time gives none.
    if (microseconds < pulse_wait_limit_us) {
        for (std::int32_t i = 0; i < microseconds; ++i) {
            jtag_pulse_clock(s.csr);
        }
        return;
    }
    jtag_set_tck(s.csr, 0);
    // Only the first long wait of a play is reported, as steps 1 to long_wait_steps. Later ones
    // sleep in one piece, so the reported progress does not fall back to 1.
    if (microseconds >= long_wait_us && s.progress != nullptr && s.long_wait_reported == 0) {
        const std::int64_t part_ms =
            (std::int64_t{microseconds} + 999) / s.long_wait_steps / us_per_ms;
        for (std::int16_t i = 1; i <= s.long_wait_steps; ++i) {
            sleep_ms(part_ms);
            helper_functions::forward_progress(s.progress->callback, s.progress->user1,
                                               s.progress->user2, s.progress->context, i);
        }
        s.long_wait_reported = 1;
        return;
    }
    // Rounds up to whole milliseconds so that the sleep is never shorter than asked: 50 us becomes
    // 1 ms, and 1500 us becomes 2 ms.
    sleep_ms((std::int64_t{microseconds} + us_per_ms - 1) / us_per_ms);
}

}  // namespace zarn
