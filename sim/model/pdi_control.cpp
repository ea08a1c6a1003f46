// The XMEGA parts' control functions (pdi_control.h) over the simulator core.
#include "pdi_control.h"

#include <cerrno>
#include <cstring>

#include "engine.hpp"
#include "xmega_nvm.hpp"

namespace {

using zcdsim::System;
using zcdsim::xmega::Part;

// Runs FN on one XMEGA part inside the engine's change call and restores errno afterwards. A bad
// node or instance gives EINVAL before the engine is entered; a part that cannot be obtained gives
// EIO, and FN does not run.
template <class F>
int with_part(int node, int instance, F &&fn) {
    if (!System::valid_node(node) || instance < 0 || instance > 1) {
        return EINVAL;
    }
    const int saved = errno;
    const int r = zcdsim::Engine::get().change([&](System &sys) {
        Part *part = zcdsim::xmega::part_of(sys, node, instance);
        return part ? fn(*part) : EIO;
    });
    errno = saved;
    return r;
}

}  // namespace

extern "C" {

int zcdsim_pdi_get_stats(int node, int instance, zcdsim_pdi_stats *out) {
    if (out == nullptr) {
        return EINVAL;
    }
    return with_part(node, instance, [&](Part &p) {
        std::memset(out, 0, sizeof *out);
        out->control_reads = p.control_reads;
        out->control_writes = p.control_writes;
        out->data_reads = p.data_reads;
        out->data_writes = p.data_writes;
        out->bytes_decoded = p.bytes_decoded;
        out->protocol_errors = p.protocol_errors;
        // The length is that of the public 128-byte field, so the part's own text buffer must not
        // be shorter.
        std::memcpy(out->last_protocol_error, p.last_error, sizeof out->last_protocol_error);
        return 0;
    });
}

int zcdsim_pdi_ops(int node, int instance, zcdsim_pdi_op *out, size_t max, size_t *count) {
    // OUT may be null only when MAX is 0, and then COUNT receives 0.
    if ((out == nullptr && max > 0) || count == nullptr) {
        return EINVAL;
    }
    return with_part(node, instance, [&](Part &p) {
        const size_t size = zcdsim::xmega::op_log_size;
        // op_next keeps counting past the log size, so it tells how many entries exist only until
        // the ring has filled.
        const size_t stored = p.op_next < size ? p.op_next : size;
        const size_t n = stored < max ? stored : max;
        for (size_t i = 0; i < n; ++i) {
            // Yields the newest N operations, oldest first. With a ring of 4, op_next 6 and N 2,
            // the slots are 0 and 1.
            const zcdsim::xmega::Op &o = p.ops[(p.op_next - n + i) % size];
            out[i] = zcdsim_pdi_op{o.time_ns, o.address, o.kind};
        }
        *count = n;
        return 0;
    });
}

int zcdsim_pdi_memory(int node, int instance, uint32_t address, void *data, size_t len) {
    if (data == nullptr && len > 0) {
        return EINVAL;
    }
    return with_part(node, instance, [&](Part &p) {
        const uint8_t *m = zcdsim::xmega::memory_at(p, address, static_cast<uint32_t>(len));
        // A null answer means the part has no memory to show for that range. It is reported as a
        // bad argument, apart from EIO for a missing part, and DATA stays unwritten.
        if (m == nullptr) {
            return EINVAL;
        }
        std::memcpy(data, m, len);
        return 0;
    });
}

}  // extern "C"
