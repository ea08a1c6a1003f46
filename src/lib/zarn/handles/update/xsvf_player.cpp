// The XSVF player: the command loop, the command handlers and the entry that plays a stream
// on a card.
#include "zarn/handles/update/xsvf_player.hpp"

#include <cstdio>
#include <limits>

#include "zarn/handles/update/firmware_registers.hpp"
#include "zarn/handles/update/jtag_pins.hpp"
#include "zarn/handles/update/xsvf_state.hpp"

namespace zarn {

namespace {

// Plays an XSVF byte stream on a card's JTAG pins. xsvf_run reads a command byte, picks its
// handler from the table and repeats until the stream says it is complete or an error occurs.
// Handlers take their operands from the same stream and keep sizes, masks, end states and wait
// times in xsvf_state, where later commands use them, so the order of commands matters: the data
// size must be set before data is shifted. A handler's return value becomes s.error, which the
// loop tests before going on. jtag_program_xsvf adds the pin set-up and the programmed mark around
// a run.
constexpr std::uint8_t command_limit = 24;
constexpr std::uint16_t progress_base = 30;
constexpr std::uint16_t progress_span = 70;

// ---- reading the stream ----------------------------------------------------------------

bool read_bytes(xsvf_state &s, std::uint8_t *out, std::size_t n) {
    // With too few bytes left nothing is consumed, and s.error is set here so that callers can
    // simply return it.
    if (static_cast<std::size_t>(s.input_end - s.input) < n) {
        s.error = xsvf_error_unknown;
        return false;
    }
    for (std::size_t i = 0; i < n; ++i) {
        out[i] = *s.input++;
    }
    return true;
}

bool read_u8(xsvf_state &s, std::uint8_t &out) {
    return read_bytes(s, &out, 1);
}

// Reads a big-endian number of at most 4 bytes, the size of the local buffer: 01 2C gives 300.
bool read_number(xsvf_state &s, std::size_t bytes, std::uint32_t &out) {
    std::uint8_t b[4] = {};
    if (!read_bytes(s, b, bytes)) {
        return false;
    }
    out = 0;
    for (std::size_t i = 0; i < bytes; ++i) {
        out = out << 8 | b[i];
    }
    return true;
}

// The length is not checked here. Callers keep it within xsvf_max_bytes: shift_ir tests its own,
// and do_sdr_size tests the shift_bytes that the data commands use.
bool read_value(xsvf_state &s, xsvf_lenval &value, int bytes) {
    value.len = static_cast<std::int16_t>(bytes);
    return read_bytes(s, value.val, static_cast<std::size_t>(bytes));
}

// ---- value arithmetic of XSDRINC --------------------------------------------------------

// VALUE += ADDEND, both as big-endian numbers of VALUE's length.
void add_value(xsvf_lenval &value, const xsvf_lenval &addend) {
    // Runs from the last byte, the least significant, to the first: 00 FF plus 00 01 gives 01 00.
    // A carry out of the first byte is dropped.
    unsigned carry = 0;
    for (int i = value.len - 1; i >= 0; --i) {
        const unsigned sum = value.val[i] + addend.val[i] + carry;
        value.val[i] = static_cast<std::uint8_t>(sum);
        carry = sum >> 8;
    }
}

int set_bit_count(const xsvf_lenval &value) {
    int n = 0;
    for (int i = 0; i < value.len; ++i) {
        // Each round clears the lowest set bit, so 0xB0 takes three rounds.
        for (std::uint8_t b = value.val[i]; b != 0; b &= static_cast<std::uint8_t>(b - 1)) {
            ++n;
        }
    }
    return n;
}

// Puts the bits of DATA, least significant first, into the bits of VALUE that MASK selects.
void place_masked_bits(xsvf_lenval &value, const xsvf_lenval &data, const xsvf_lenval &mask) {
    // Both values are walked from their last byte, but the data advances only at a set mask bit.
    // With mask 0x0A, data 0x02 and value 0xFF, bit 1 takes the data's 0 and bit 3 its 1, giving
    // 0xFD. Bits outside the mask keep their value, and running out of data ends the walk.
    int data_index = data.len - 1;
    int data_bit = 0;
    for (int i = mask.len - 1; i >= 0 && data_index >= 0; --i) {
        for (int bit = 0; bit < 8 && data_index >= 0; ++bit) {
            if ((mask.val[i] >> bit & 1) == 0) {
                continue;
            }
            const std::uint8_t m = static_cast<std::uint8_t>(1u << bit);
            value.val[i] = static_cast<std::uint8_t>(
                (data.val[data_index] >> data_bit & 1) != 0 ? value.val[i] | m : value.val[i] & ~m);
            if (++data_bit == 8) {
                data_bit = 0;
                --data_index;
            }
        }
    }
}

// ---- command handlers -------------------------------------------------------------------

int shift_dr(xsvf_state &s) {
    // The expected value and mask come from the state, so a command that brings only TDI data is
    // compared with the expected value read last.
    return xsvf_shift(s, tap_dr_shift, s.shift_bits, s.tdi, &s.tdo_captured, &s.tdo_expected,
                      &s.tdo_mask, s.end_dr, s.run_test_time, s.max_repeat);
}

// Shifts an instruction of BITS bits, rounded up to whole bytes: 10 bits take 2. The size is
// tested before the read because the bytes go into the fixed TDI buffer. Nothing is captured or
// compared, so there are no retries.
int shift_ir(xsvf_state &s, std::uint32_t bits) {
    const std::uint32_t bytes = (bits + 7) / 8;
    if (bytes > static_cast<std::uint32_t>(xsvf_max_bytes)) {
        return xsvf_error_data_overflow;
    }
    if (!read_value(s, s.tdi, static_cast<int>(bytes))) {
        return s.error;
    }
    return xsvf_shift(s, tap_ir_shift, static_cast<std::int32_t>(bits), s.tdi, nullptr, nullptr,
                      nullptr, s.end_ir, s.run_test_time, 0);
}

// Only sets the flag; the loop sees it on its next pass and ends, leaving any later bytes unread.
int do_complete(xsvf_state &s) {
    s.complete = 1;
    return xsvf_ok;
}

// Returning s.error also serves for success here and in the handlers below: the loop calls a
// handler only while s.error is xsvf_ok, and a failed read changes it.
int do_tdo_mask(xsvf_state &s) {
    read_value(s, s.tdo_mask, s.shift_bytes);
    return s.error;
}

int do_sir(xsvf_state &s) {
    std::uint8_t bits = 0;
    return read_u8(s, bits) ? shift_ir(s, bits) : s.error;
}

// Differs from XSIR in its two-byte bit count, which allows instructions longer than 255 bits.
int do_sir2(xsvf_state &s) {
    std::uint32_t bits = 0;
    return read_number(s, 2, bits) ? shift_ir(s, bits) : s.error;
}

int do_sdr(xsvf_state &s) {
    return read_value(s, s.tdi, s.shift_bytes) ? shift_dr(s) : s.error;
}

int do_run_test(xsvf_state &s) {
    std::uint32_t us = 0;
    if (read_number(s, 4, us)) {
        // A time past the i32 range is held at its largest value, not read as negative.
        constexpr std::uint32_t most = std::numeric_limits<std::int32_t>::max();
        s.run_test_time = static_cast<std::int32_t>(us > most ? most : us);
    }
    return s.error;
}

int do_unsupported(xsvf_state &) {
    return xsvf_error_illegal_command;
}

int do_repeat(xsvf_state &s) {
    read_u8(s, s.max_repeat);
    return s.error;
}

int do_sdr_size(xsvf_state &s) {
    std::uint32_t bits = 0;
    if (!read_number(s, 4, bits)) {
        return s.error;
    }
    // Computed in 64 bits because a count near the 32-bit limit would wrap when 7 is added and
    // pass as a tiny size.
    const std::uint64_t bytes = (std::uint64_t{bits} + 7) / 8;
    if (bytes > static_cast<std::uint64_t>(xsvf_max_bytes)) {
        return xsvf_error_data_overflow;
    }
    // Both are set only after the check, so a refused size leaves the previous one in force.
    s.shift_bits = static_cast<std::int32_t>(bits);
    s.shift_bytes = static_cast<std::int16_t>(bytes);
    return xsvf_ok;
}

int do_sdr_tdo(xsvf_state &s) {
    if (!read_value(s, s.tdi, s.shift_bytes) || !read_value(s, s.tdo_expected, s.shift_bytes)) {
        return s.error;
    }
    return shift_dr(s);
}

// Keeps the two masks for a later XSDRINC. They are read with the current data size, so that size
// has to be set first.
int do_set_sdr_masks(xsvf_state &s) {
    if (read_value(s, s.address_mask, s.shift_bytes)) {
        read_value(s, s.data_mask, s.shift_bytes);
    }
    return s.error;
}

// Shifts one full value, then COUNT further values derived from it, for which the stream holds
// only the data bits. A count of 0 leaves just the first shift.
int do_sdr_inc(xsvf_state &s) {
    if (!read_value(s, s.tdi, s.shift_bytes)) {
        return s.error;
    }
    int error = shift_dr(s);
    if (error != xsvf_ok) {
        return error;
    }
    std::uint8_t count = 0;
    if (!read_u8(s, count)) {
        return s.error;
    }
    // The stream carries only as many bytes as the masked bits need: 9 set bits take 2 bytes.
    const int data_bytes = (set_bit_count(s.data_mask) + 7) / 8;
    for (unsigned i = 0; i < count && error == xsvf_ok; ++i) {
        // The address mask itself is the addend, so a mask of 00 01 counts up by one each round.
        // Adding comes before the data is placed, so whatever a carry leaves in the data bits is
        // overwritten.
        add_value(s.tdi, s.address_mask);
        if (!read_value(s, s.next_data, data_bytes)) {
            return s.error;
        }
        place_masked_bits(s.tdi, s.next_data, s.data_mask);
        error = shift_dr(s);
    }
    return error;
}

// XSDRB, XSDRC, XSDRE and their TDO forms: no wait, no retry; the captured forms compare
// every bit.
int shift_dr_piece(xsvf_state &s, bool capture) {
    if (!read_value(s, s.tdi, s.shift_bytes) ||
        (capture && !read_value(s, s.tdo_expected, s.shift_bytes))) {
        return s.error;
    }
    // Only the closing piece leaves for the end state; the others stay in the shift state, so that
    // the next piece continues the same scan.
    const bool last = s.command == 14 || s.command == 17;  // XSDRE, XSDRTDOE
    return xsvf_shift(s, tap_dr_shift, s.shift_bits, s.tdi, capture ? &s.tdo_captured : nullptr,
                      capture ? &s.tdo_expected : nullptr, nullptr, last ? s.end_dr : tap_dr_shift,
                      0, 0);
}

int do_sdr_bce(xsvf_state &s) {
    return shift_dr_piece(s, false);
}

int do_sdr_tdo_bce(xsvf_state &s) {
    return shift_dr_piece(s, true);
}

bool read_state(xsvf_state &s, std::uint8_t &state) {
    if (!read_u8(s, state)) {
        return false;
    }
    // State numbers come straight from the stream, so they are held to the known range before any
    // handler moves the TAP to one.
    if (state > tap_last_state) {
        s.error = xsvf_error_illegal_state;
        return false;
    }
    return true;
}

int do_state(xsvf_state &s) {
    std::uint8_t target = 0;
    return read_state(s, target) ? xsvf_goto_state(s, target) : s.error;
}

// Takes 0 for idle and 1 for the pause state of the register concerned. An illegal value is
// returned without touching END or s.error; the loop stores the returned code.
int read_end_state(xsvf_state &s, std::uint8_t &end, std::uint8_t pause) {
    std::uint8_t v = 0;
    if (!read_u8(s, v)) {
        return s.error;
    }
    if (v > 1) {
        return xsvf_error_illegal_state;
    }
    end = v == 0 ? tap_idle : pause;
    return xsvf_ok;
}

int do_end_ir(xsvf_state &s) {
    return read_end_state(s, s.end_ir, tap_ir_pause);
}

int do_end_dr(xsvf_state &s) {
    return read_end_state(s, s.end_dr, tap_dr_pause);
}

int do_comment(xsvf_state &s) {
    // Starts nonzero so that the first byte is read at all. The comment ends with its zero byte; a
    // stream that ends earlier is an error.
    std::uint8_t c = 1;
    while (c != 0 && read_u8(s, c)) {
    }
    return s.error;
}

int do_wait(xsvf_state &s) {
    std::uint8_t wait_state = 0;
    std::uint8_t end_state = 0;
    std::uint32_t us = 0;
    // All operands are read and checked before the TAP moves, so a cut-off command does not change
    // its state.
    if (!read_state(s, wait_state) || !read_state(s, end_state) || !read_number(s, 4, us)) {
        return s.error;
    }
    if (s.tap_state != wait_state) {
        if (const int error = xsvf_goto_state(s, wait_state); error != xsvf_ok) {
            return error;
        }
    }
    constexpr std::uint32_t most = std::numeric_limits<std::int32_t>::max();
    xsvf_wait(s, static_cast<std::int32_t>(us > most ? most : us));
    return s.tap_state != end_state ? xsvf_goto_state(s, end_state) : xsvf_ok;
}

using command_handler = int (*)(xsvf_state &);

// Handlers by command byte.
constexpr command_handler handlers[command_limit] = {
    do_complete,       // 0 XCOMPLETE
    do_tdo_mask,       // 1 XTDOMASK
    do_sir,            // 2 XSIR
    do_sdr,            // 3 XSDR
    do_run_test,       // 4 XRUNTEST
    do_unsupported,    // 5 reserved
    do_unsupported,    // 6 reserved
    do_repeat,         // 7 XREPEAT
    do_sdr_size,       // 8 XSDRSIZE
    do_sdr_tdo,        // 9 XSDRTDO
    do_set_sdr_masks,  // 10 XSETSDRMASKS
    do_sdr_inc,        // 11 XSDRINC
    do_sdr_bce,        // 12 XSDRB
    do_sdr_bce,        // 13 XSDRC
    do_sdr_bce,        // 14 XSDRE
    do_sdr_tdo_bce,    // 15 XSDRTDOB
    do_sdr_tdo_bce,    // 16 XSDRTDOC
    do_sdr_tdo_bce,    // 17 XSDRTDOE
    do_state,          // 18 XSTATE
    do_end_ir,         // 19 XENDIR
    do_end_dr,         // 20 XENDDR
    do_sir2,           // 21 XSIR2
    do_comment,        // 22 XCOMMENT
    do_wait,           // 23 XWAIT
};

}  // namespace

const char *xsvf_error_text(int code) {
    static const char *const texts[] = {
        "No error",
        "ERROR:  Unknown",
        "ERROR:  TDO mismatch",
        "ERROR:  TDO mismatch and exceeded max retries",
        "ERROR:  Unsupported XSVF command",
        "ERROR:  Illegal state specification",
        "ERROR:  Data overflows allocated MAX_LEN buffer size",
    };
    // Codes index the table directly; a negative one or one past the last entry gets the unknown
    // text.
    return code >= 0 && code <= xsvf_error_data_overflow ? texts[code] : texts[1];
}

// Maps the bytes consumed to 30 to 100 percent: 500 of 1000 gives 30 + 70 * 500 / 1000 = 65. An
// empty stream counts as finished, which also avoids dividing by zero.
std::uint16_t xsvf_progress_percent(std::uint64_t consumed, std::uint64_t size) {
    if (size == 0 || consumed >= size) {
        return progress_base + progress_span;
    }
    return static_cast<std::uint16_t>(progress_base + progress_span * consumed / size);
}

// Borrows STREAM for the whole run, so all SIZE bytes must stay readable until it returns.
int xsvf_run(const std::uint8_t *stream, const csr_context *csr, std::uint32_t size,
             const progress_callback *progress) {
    progress_pacer pacer(progress);
    xsvf_state s;
    s.input = stream;
    s.input_start = stream;
    s.input_end = stream + size;
    s.csr = csr;
    s.progress = progress;
    // The TAP starts from reset, whatever state it was in. A failure here is reported by the first
    // pass of the loop, with command number 0.
    s.error = xsvf_goto_state(s, tap_reset);
    for (;;) {
        if (s.error != xsvf_ok) {
            std::printf("%s\n", xsvf_error_text(s.error));
            std::printf(
                "ERROR at or near XSVF command #%ld.  See line #%ld in the XSVF ASCII "
                "file.\n",
                static_cast<long>(s.command_count), static_cast<long>(s.command_count));
            std::fflush(stdout);
            return s.error;
        }
        if (s.complete != 0) {
            return xsvf_ok;
        }
        // The failed read has set s.error, so the next pass reports it. A stream that ends without
        // XCOMPLETE therefore counts as an error.
        if (!read_u8(s, s.command)) {
            continue;
        }
        ++s.command_count;
        // The limit test guards the table index, since the command byte can be up to 255.
        s.error = s.command < command_limit ? handlers[s.command](s) : xsvf_error_illegal_command;
        if (progress != nullptr) {
            pacer.report_if_due(
                xsvf_progress_percent(static_cast<std::uint64_t>(s.input - s.input_start), size));
        }
    }
}

int jtag_program_xsvf(const csr_context *csr, const std::uint8_t *stream, std::uint32_t size,
                      const progress_callback *progress) {
    // Cleared before the first pin moves and set to 1 only after the whole stream has played, so
    // after a failed run the register is left at 0.
    csr_write32(csr, 0, csr->block_8000 + firmware_register::nor_programmed);
    jtag_set_enable(csr, 1);
    jtag_set_tms(csr, 1);
    const int error = xsvf_run(stream, csr, size, progress);
    // Switched off before the result is examined, so that a failed run releases the pins too.
    jtag_set_enable(csr, 0);
    if (error != xsvf_ok) {
        return -1;
    }
    csr_write32(csr, 1, csr->block_8000 + firmware_register::nor_programmed);
    return 0;
}

}  // namespace zarn
