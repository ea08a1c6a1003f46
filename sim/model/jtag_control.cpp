// The JTAG port's control functions (jtag_control.h) over the simulator core.
#include "jtag_control.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "engine.hpp"
#include "jtag_tap.hpp"

namespace {

using zcdsim::System;
using zcdsim::jtag::Port;
using zcdsim::jtag::PortState;

// Runs FN on the port of NODE under the state lock, with errno kept as the caller had it.
template <class F>
int with_port(int node, F &&fn) {
    if (!System::valid_node(node)) {
        return EINVAL;
    }
    const int saved = errno;
    int r = zcdsim::Engine::get().change([&](System &sys) {
        std::optional<Port> port = Port::get(sys, node);
        // A port that cannot be had becomes EIO without running fn, so the callers' lambdas can
        // rely on a valid port.
        return port ? fn(*port) : EIO;
    });
    errno = saved;
    return r;
}

}  // namespace

extern "C" {

int zcdsim_jtag_get_stats(int node, zcdsim_jtag_stats *out) {
    if (out == nullptr) {
        return EINVAL;
    }
    return with_port(node, [&](Port &port) {
        const PortState &st = port.state();
        std::memset(out, 0, sizeof *out);
        out->register_accesses = st.accesses;
        out->pin_writes = st.pin_writes;
        out->tdo_reads = st.tdo_reads;
        out->idle_tdo_reads = st.idle_tdo_reads;
        out->rising_edges = st.rising_edges;
        // The copy below takes its size from the destination, so equal state counts keep it from
        // reading past the source array.
        static_assert(ZCDSIM_JTAG_STATES == zcdsim::jtag::state_count);
        std::memcpy(out->edges_by_state, st.edges_by_state, sizeof out->edges_by_state);
        out->protocol_errors = st.protocol_errors;
        out->state = st.state;
        out->instruction = st.instruction;
        out->enable = st.enable;
        out->done = st.done;
        // This count and the next go on after their logs are full, so they can exceed what
        // zcdsim_jtag_shifts and zcdsim_jtag_states can return.
        out->shifts = st.shift_count;
        out->states = st.state_count_entered;
        out->config_bits = st.config_bits;
        std::memcpy(out->last_protocol_error, st.last_error, sizeof out->last_protocol_error);
        return 0;
    });
}

int zcdsim_jtag_shifts(int node, zcdsim_jtag_shift *out, size_t max, size_t *count) {
    // A null out is accepted only with max 0, where nothing is stored and the count comes back as
    // 0.
    if ((out == nullptr && max != 0) || count == nullptr) {
        return EINVAL;
    }
    return with_port(node, [&](Port &port) {
        const PortState &st = port.state();
        // The counter runs past the log: after 3000 sequences only the first 2048 records exist,
        // and reading further would leave the array.
        const size_t kept = std::min<size_t>(st.shift_count, zcdsim::jtag::shift_log_size);
        *count = 0;
        const auto put = [&](const zcdsim::jtag::ShiftRecord &r) {
            if (*count < max) {
                out[(*count)++] =
                    zcdsim_jtag_shift{r.ir, r.instruction, r.bits, r.updated, r.tdi, r.tdo};
            }
        };
        for (size_t i = 0; i < kept; ++i) {
            put(st.shifts[i]);
        }
        // A sequence still in progress (say, one resting in a Pause state) comes last.
        if (st.in_sequence != 0 && st.shift_count < zcdsim::jtag::shift_log_size) {
            put(st.current);
        }
        return 0;
    });
}

int zcdsim_jtag_states(int node, uint8_t *out, size_t max, size_t *count) {
    if ((out == nullptr && max != 0) || count == nullptr) {
        return EINVAL;
    }
    return with_port(node, [&](Port &port) {
        const PortState &st = port.state();
        const size_t kept = std::min<size_t>(st.state_count_entered, zcdsim::jtag::state_log_size);
        *count = std::min(kept, max);
        std::memcpy(out, st.states, *count);
        return 0;
    });
}

int zcdsim_jtag_config_memory(int node, uint8_t *out, size_t max, size_t *bits) {
    if ((out == nullptr && max != 0) || bits == nullptr) {
        return EINVAL;
    }
    return with_port(node, [&](Port &port) {
        const PortState &st = port.state();
        *bits = st.config_bits;
        // Bits are rounded up to whole bytes, so 13 bits copy 2 bytes. The full bit count is
        // reported even when max cuts the copy, which lets a caller call once with max 0 to size
        // its buffer.
        std::memcpy(out, st.config_memory, std::min<size_t>(max, (st.config_bits + 7) / 8));
        return 0;
    });
}

int zcdsim_jtag_power_cycle(int node) {
    return with_port(node, [&](Port &port) {
        // This also drops the enable pin to 0 and restarts the count of wrong captures of each
        // instruction.
        port.power_cycle();
        return 0;
    });
}

}  // extern "C"
