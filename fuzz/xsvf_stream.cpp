// XSVF streams, as the firmware update plays them into the card's programmable logic: the
// player reads the stream no further than its size, and every report of progress is a
// percentage. The scan chain is a loop (TDO shows TDI) and waits pass in virtual time.
#include <cstdint>
#include <cstdio>

#include "support/register_window.hpp"
#include "zarn/handles/update/progress_callback.hpp"
#include "zarn/handles/update/xsvf_player.hpp"

namespace {

void check_percent(std::uint32_t, std::uint32_t, std::int16_t percent, void *) {
    if (percent < 0 || percent > 100) {
        __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    // The player's error lines go to standard output; the fuzzer's own report does not.
    static bool quiet = std::freopen("/dev/null", "w", stdout) != nullptr;
    (void)quiet;
    fuzz::reset_window(nullptr, 0);
    const csr_context csr = fuzz::window_context();
    zarn::progress_callback progress;
    progress.callback = check_percent;
    const int result = zarn::jtag_program_xsvf(&csr, data, static_cast<std::uint32_t>(size),
                                               size % 2 == 0 ? &progress : nullptr);
    if (result != 0 && result != -1) {
        __builtin_trap();
    }
    return 0;
}
