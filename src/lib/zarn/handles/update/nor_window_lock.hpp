// The lock that gives one user at a time a card's NOR window (see nor_window_open in
// nor_flash.hpp, the only caller).
#pragma once

#include <zarn/csr.h>

#include <cstdint>

namespace zarn {

// Takes the window lock of the card behind CSR, retrying every millisecond for at most
// WAIT_MS: 0 (also for a context without a node, which cannot be locked), or -1 with errno
// EBUSY when another user still holds it, or the lock's own errno.
int nor_window_lock(const csr_context *csr, std::uint32_t wait_ms);
// Releases what nor_window_lock took; nothing when it holds nothing.
void nor_window_unlock(const csr_context *csr);

}  // namespace zarn
