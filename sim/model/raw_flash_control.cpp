// The raw flash bookkeeping's control functions (raw_flash_control.h).
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "card_file.hpp"
#include "engine.hpp"
#include "raw_flash_state.hpp"

namespace {

using zcdsim::System;
using zcdsim::raw::FlashState;

// Runs FN on the node's bookkeeping inside one engine change and answers what FN returns. The node
// is checked first, so FN never sees an invalid one.
template <class F>
int with_state(int node, F &&fn) {
    if (!System::valid_node(node)) {
        return EINVAL;
    }
    // Mapping the region may set errno, which callers are promised to find unchanged.
    const int saved = errno;
    const int r = zcdsim::Engine::get().change([&](System &sys) {
        FlashState *st = zcdsim::raw::state(sys, node);
        return st ? fn(*st) : EIO;
    });
    errno = saved;
    return r;
}

}  // namespace

namespace zcdsim::raw {

FlashState *state(System &sys, int node) {
    return card_state<FlashState>(sys, node, CardRegion::raw_flash);
}

}  // namespace zcdsim::raw

extern "C" {

int zcdsim_raw_block_stats(int node, uint16_t block, zcdsim_raw_block *out) {
    if (out == nullptr) {
        return EINVAL;
    }
    // No range check is needed: a u16 BLOCK ends at 65535, the last index of blocks.
    return with_state(node, [&](FlashState &st) {
        *out = st.blocks[block];
        return 0;
    });
}

int zcdsim_raw_totals_get(int node, zcdsim_raw_totals *out) {
    if (out == nullptr) {
        return EINVAL;
    }
    return with_state(node, [&](FlashState &st) {
        *out = st.totals;
        return 0;
    });
}

int zcdsim_raw_writes(int node, zcdsim_raw_write *out, size_t max, size_t *count) {
    if ((out == nullptr && max != 0) || count == nullptr) {
        return EINVAL;
    }
    return with_state(node, [&](FlashState &st) {
        // The log is a ring. After 5000 writes, kept is 4096 and first is 904, so the copy starts
        // at slot 904 and wraps to slot 0 at write 4096. A small MAX drops the newest entries.
        const uint64_t kept = std::min<uint64_t>(st.writes_logged, ZCDSIM_RAW_WRITE_LOG);
        const uint64_t first = st.writes_logged - kept;
        size_t n = 0;
        for (uint64_t i = first; i < st.writes_logged && n < max; ++i) {
            out[n++] = st.log[i % ZCDSIM_RAW_WRITE_LOG];
        }
        *count = n;
        return 0;
    });
}

int zcdsim_raw_reset(int node) {
    return with_state(node, [&](FlashState &st) {
        // Zeroing writes_logged is what empties the log for zcdsim_raw_writes.
        std::memset(&st, 0, sizeof st);
        return 0;
    });
}

}  // extern "C"
