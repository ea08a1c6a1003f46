// A card's register window for the fuzz targets of the update's serial and JTAG paths: the
// register requests of a context on the driver path land here instead of in a driver, the
// bytes the card would send (on the SMP UART and the PDI bridge) come from the fuzz input,
// and time is virtual, so a wait for an answer that never comes costs no real time.
#pragma once

#include <zarn/csr.h>

#include <cstddef>
#include <cstdint>

namespace fuzz {

struct register_window {
    std::uint32_t words[CSR_WINDOW_LENGTH / 4];  // what was written, read back as it was
    const std::uint8_t *incoming = nullptr;      // what the card sends, byte by byte
    std::size_t incoming_left = 0;
    // The UART's bytes are answers: a byte of the input gives the length of the next answer,
    // which comes when the library sends on the UART after it took the last one whole (so
    // nothing waits before the first request, and a retry may get the next answer).
    std::size_t answer_left = 0;
    // The PDI bridge answers every byte with this value once the input is used up (a part
    // that shows its NVM interface and is never busy).
    std::uint8_t pdi_answer = 0x02;
};

// The window, emptied, with INCOMING (SIZE bytes) as what the card sends; a register context
// on the driver path that reaches it.
register_window &reset_window(const std::uint8_t *incoming, std::size_t size);
csr_context window_context();

}  // namespace fuzz
