// Playing an XSVF stream through the card's JTAG pins: the programmable logic's
// configuration comes as such a stream (a controller image of XSVF kind), and a fixed
// clearing program, built in, leaves a card without a working configuration.
//
// The player writes its diagnostics on standard output: the error's text and the line
// "ERROR at or near XSVF command #N.  See line #N in the XSVF ASCII file.".
#pragma once

#include <zarn/csr.h>

#include <cstddef>
#include <cstdint>

#include "zarn/handles/update/progress_callback.hpp"

namespace zarn {

// Error codes of the player.
enum xsvf_error : int {
    xsvf_ok = 0,
    xsvf_error_unknown = 1,  // also: the stream ended before XCOMPLETE
    xsvf_error_tdo_mismatch = 2,
    xsvf_error_max_retries = 3,
    xsvf_error_illegal_command = 4,
    xsvf_error_illegal_state = 5,
    xsvf_error_data_overflow = 6,
};

// Plays STREAM (SIZE bytes) on the card behind CSR: JTAG enabled for the play, register 0x88
// at 0 before and 1 after a successful play. 0, or -1 on any player error. PROGRESS may be
// null.
int jtag_program_xsvf(const csr_context *csr, const std::uint8_t *stream, std::uint32_t size,
                      const progress_callback *progress);

// The player itself: the error code (0 success). The stream is read no further than SIZE.
int xsvf_run(const std::uint8_t *stream, const csr_context *csr, std::uint32_t size,
             const progress_callback *progress);

// The percent reported after CONSUMED of SIZE bytes: 30 + 70 x consumed / size.
std::uint16_t xsvf_progress_percent(std::uint64_t consumed, std::uint64_t size);

// The text printed for an error code ("ERROR:  Unknown" for codes above 6).
const char *xsvf_error_text(int code);

// The built-in clearing program, played with no progress record.
constexpr std::size_t clearing_xsvf_program_size = 177;
extern const std::uint8_t clearing_xsvf_program[clearing_xsvf_program_size];

// Reads the whole file at PATH into a new buffer (freed by the caller with std::free): 0, or
// -1 after a message on standard output, with *BUFFER null.
int xsvf_read_file(const char *path, std::uint8_t **buffer, std::uint32_t *size);

}  // namespace zarn
