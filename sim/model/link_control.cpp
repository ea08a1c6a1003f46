// The SMP UART's control functions (link_control.h) over the simulator core.
#include "link_control.h"

#include <cerrno>
#include <cstring>

#include "engine.hpp"
#include "link_uart.hpp"

namespace {

using zcdsim::System;
using zcdsim::uart::LinkState;

// Lets C callers read, feed and reset one node's simulated UART. The exported functions pass a
// lambda to with_link, which validates the node, finds the LinkState inside the engine's change
// call and returns the lambda's result, or EIO when there is no state. Finding the state can also
// power it up on first use. errno is put back afterwards, so an error is told only by the return
// value.
template <class F>
int with_link(int node, F &&fn) {
    if (!System::valid_node(node)) {
        return EINVAL;
    }
    const int saved = errno;
    const int r = zcdsim::Engine::get().change([&](System &sys) {
        LinkState *link = zcdsim::uart::link_of(sys, node);
        return link ? fn(sys, *link) : EIO;
    });
    errno = saved;
    return r;
}

}  // namespace

extern "C" {

int zcdsim_link_get_stats(int node, zcdsim_link_stats *out) {
    if (out == nullptr) {
        return EINVAL;
    }
    return with_link(node, [&](System &, LinkState &link) {
        std::memset(out, 0, sizeof *out);
        out->data_reads = link.data_reads;
        out->data_writes = link.data_writes;
        out->status_reads = link.status_reads;
        out->frames_from_host = link.frames_from_host;
        out->frames_to_host = link.frames_to_host;
        out->protocol_errors = link.protocol_errors;
        for (int i = 0; i < zcdsim::uart::tree_size; ++i) {
            out->resets[i] = link.boot[i].resets;
        }
        std::memcpy(out->last_protocol_error, link.last_error, sizeof out->last_protocol_error);
        return 0;
    });
}

int zcdsim_link_frames(int node, zcdsim_link_frame *out, size_t max, size_t *count) {
    if ((out == nullptr && max > 0) || count == nullptr) {
        return EINVAL;
    }
    return with_link(node, [&](System &, LinkState &link) {
        const size_t size = zcdsim::uart::frame_log_size;
        // log_next counts the records since the last clear, not just those still stored. With
        // log_next 5000 and max 10, n is 10 and the loop reads slots 894 to 903. n never exceeds
        // log_next, so the index cannot go below zero.
        const size_t stored = link.log_next < size ? link.log_next : size;
        const size_t n = stored < max ? stored : max;
        for (size_t i = 0; i < n; ++i) {
            const zcdsim::uart::FrameRecord &r = link.log[(link.log_next - n + i) % size];
            out[i] =
                zcdsim_link_frame{r.time_ns,          r.node,    r.flags,         r.source_port,
                                  r.destination_port, r.command, r.command_flags, r.data_length,
                                  r.argument,         r.value,   r.payload_length};
        }
        *count = n;
        return 0;
    });
}

int zcdsim_link_inject(int node, const uint8_t *bytes, size_t count) {
    if (bytes == nullptr && count > 0) {
        return EINVAL;
    }
    return with_link(node, [&](System &, LinkState &link) {
        // A FIFO overflow here still answers 0; it shows up as a protocol error in the statistics.
        zcdsim::uart::inject(link, bytes, count);
        return 0;
    });
}

int zcdsim_link_clear_log(int node) {
    return with_link(node, [&](System &, LinkState &link) {
        // Setting the count to 0 is enough to hide the old records, since zcdsim_link_frames goes
        // by log_next. Protocol errors and reset counts are kept.
        link.log_next = 0;
        link.data_reads = link.data_writes = link.status_reads = 0;
        link.frames_from_host = link.frames_to_host = 0;
        return 0;
    });
}

int zcdsim_link_power_cycle(int node) {
    return with_link(node, [&](System &sys, LinkState &link) {
        // This also wipes the frame log, the counters and unread FIFO bytes.
        zcdsim::uart::power_up(sys, node, link);
        return 0;
    });
}

}  // extern "C"
