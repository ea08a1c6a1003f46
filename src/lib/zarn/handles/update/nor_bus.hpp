// Bus cycles of the NOR window: the register accesses that make one write or read cycle of
// the flash, commands at a word address, and the bounded waits for the flash.
#pragma once

#include <zarn/csr.h>

#include <cstdint>

namespace zarn::nor_bus {

// NOR address <- WORD.
void set_address(const csr_context *csr, std::uint32_t word);
// NOR data <- VALUE, nine write strobes, then idle.
void write_cycle(const csr_context *csr, std::uint32_t value);
// Nine read strobes, then the low 16 bits of NOR data, then idle.
std::uint16_t read_cycle(const csr_context *csr);
// A command at WORD: the address, then a write cycle of the command.
void command_at(const csr_context *csr, std::uint32_t word, std::uint16_t command);

// Polls the status (read-status command, read cycle) until it shows ready, at most for the
// poll timeout. True with the final status; false after an "Error:" line naming BYTE_ADDRESS.
bool wait_ready(const csr_context *csr, std::uint32_t byte_address, std::uint16_t *status);
// Issues the buffered-program setup until the part shows a free write buffer, bounded like
// wait_ready.
bool wait_write_buffer(const csr_context *csr, std::uint32_t byte_address);

// Outcome of a flash step that waits: a timeout ends the whole operation at once, a failure
// reported by the part may be retried.
enum class step_result { ok, failed, timed_out };

// nor_erase_block with the timeout told apart from a failure.
step_result erase_block(const csr_context *csr, std::uint32_t block);

}  // namespace zarn::nor_bus
