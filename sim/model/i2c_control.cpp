// The I2C bus's control functions (i2c_control.h) over the simulator core.
#include "i2c_control.h"

#include <cerrno>
#include <cstring>

#include "engine.hpp"
#include "i2c_bus.hpp"

namespace {

using zcdsim::System;
using zcdsim::i2c::BusState;

// Runs FN on the bus of NODE under the state lock, with errno kept as the caller had it.
template <class F>
int with_bus(int node, F &&fn) {
    // A bad node is refused before the state lock is taken and before bus_of gets to see the
    // index.
    if (!System::valid_node(node)) {
        return EINVAL;
    }
    const int saved = errno;
    // FN runs inside change, so its copies come from one consistent bus state. bus_of configures
    // the bus on first use, so even a plain query can power it up; a null bus becomes EIO without
    // FN being called.
    const int r = zcdsim::Engine::get().change([&](System &sys) {
        BusState *bus = zcdsim::i2c::bus_of(sys, node);
        return bus ? fn(sys, *bus) : EIO;
    });
    errno = saved;
    return r;
}

// Copies the last entries of a ring (NEXT entries written in all) into OUT, oldest first.
template <class Entry, class Out, class Convert>
int copy_ring(const Entry *ring, size_t size, uint32_t next, Out *out, size_t max, size_t *count,
              Convert convert) {
    // NEXT counts every entry ever written, so the ring holds the smaller of NEXT and its size.
    // With size 256, NEXT 300 and MAX 10, n is 10 and the copy takes slots 34 to 43, oldest first.
    // Since n never exceeds NEXT, the subtraction in the index cannot go below zero.
    const size_t stored = next < size ? next : size;
    const size_t n = stored < max ? stored : max;
    for (size_t i = 0; i < n; ++i) {
        out[i] = convert(ring[(next - n + i) % size]);
    }
    *count = n;
    return 0;
}

uint32_t version_word(const uint8_t v[3]) {
    return static_cast<uint32_t>(v[0]) << 16 | static_cast<uint32_t>(v[1]) << 8 | v[2];
}

}  // namespace

extern "C" {

int zcdsim_i2c_get_stats(int node, zcdsim_i2c_stats *out) {
    if (out == nullptr) {
        return EINVAL;
    }
    return with_bus(node, [&](System &, BusState &bus) {
        std::memset(out, 0, sizeof *out);
        out->register_reads = bus.reads;
        out->register_writes = bus.writes;
        out->protocol_errors = bus.protocol_errors;
        out->mux_value = bus.mux_value;
        out->mux_writes = bus.mux_writes;
        for (int i = 0; i < 2; ++i) {
            // The state is copied as stored. Ending a transition is left to advance in
            // i2c_devices.cpp, which is not run here, so an entering or leaving whose time has
            // passed still reads 2 or 4 until something runs it.
            out->smp_state[i] = bus.smp[i].state;
            out->smp_version[i] = version_word(bus.smp[i].version);
            out->pages_written[i] = bus.smp[i].pages_written;
        }
        std::memcpy(out->last_protocol_error, bus.last_error, sizeof out->last_protocol_error);
        return 0;
    });
}

int zcdsim_i2c_events(int node, zcdsim_i2c_event *out, size_t max, size_t *count) {
    // A null OUT is accepted with MAX 0; nothing is copied then and the count comes back as 0.
    if ((out == nullptr && max > 0) || count == nullptr) {
        return EINVAL;
    }
    return with_bus(node, [&](System &, BusState &bus) {
        return copy_ring(bus.events, zcdsim::i2c::event_log_size, bus.event_next, out, max, count,
                         [](const zcdsim::i2c::Event &e) {
                             return zcdsim_i2c_event{e.time_ns, e.value, e.kind};
                         });
    });
}

int zcdsim_smp_commands(int node, zcdsim_smp_command *out, size_t max, size_t *count) {
    if ((out == nullptr && max > 0) || count == nullptr) {
        return EINVAL;
    }
    return with_bus(node, [&](System &, BusState &bus) {
        return copy_ring(
            bus.commands, zcdsim::i2c::command_log_size, bus.command_next, out, max, count,
            [](const zcdsim::i2c::SmpCommand &c) {
                // The output struct has refused last, while the log entry has it before the page,
                // so the order here matters.
                return zcdsim_smp_command{c.instance, c.command, c.page, c.length, c.refused};
            });
    });
}

int zcdsim_i2c_mux_writes(int node, uint8_t *out, size_t max, size_t *count) {
    if ((out == nullptr && max > 0) || count == nullptr) {
        return EINVAL;
    }
    return with_bus(node, [&](System &, BusState &bus) {
        // The total of register writes doubles as the ring position, so resetting it would also
        // empty this log.
        return copy_ring(bus.mux_log, zcdsim::i2c::mux_log_size, bus.mux_writes, out, max, count,
                         [](uint8_t v) { return v; });
    });
}

int zcdsim_i2c_clear_log(int node) {
    return with_bus(node, [&](System &, BusState &bus) {
        // Setting the position to 0 is enough to empty a ring, since copy_ring never looks past
        // it; old entries stay in memory until overwritten.
        bus.event_next = 0;
        bus.command_next = 0;
        bus.reads = bus.writes = 0;
        return 0;
    });
}

int zcdsim_smp_flash(int node, int instance, uint32_t offset, void *data, size_t len) {
    if (instance < 0 || instance > 1 || (data == nullptr && len > 0) ||
        offset > zcdsim::i2c::flash_size || len > zcdsim::i2c::flash_size - offset) {
        return EINVAL;
    }
    return with_bus(node, [&](System &, BusState &bus) {
        std::memcpy(data, bus.smp[instance].flash + offset, len);
        return 0;
    });
}

int zcdsim_i2c_power_cycle(int node) {
    return with_bus(node, [&](System &sys, BusState &bus) {
        // The configuration is read again here, so keys changed since the first use take effect.
        zcdsim::i2c::power_up(sys, node, bus);
        return 0;
    });
}

}  // extern "C"
