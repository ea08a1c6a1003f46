// Wire level of the simulated I2C bus: levels, conditions, bit clocking and the recorder.
#include "i2c_bus.hpp"

#include <cstdio>
#include <cstring>

#include "card_file.hpp"

namespace zcdsim::i2c {

namespace {

// Simulates a two-wire bus from single register accesses. A write latches the master's outputs,
// and settle compares the line levels before and after to fire a start, stop, rising or falling
// clock handler. Those handlers step the phase and bit count in BusState and pass complete bytes
// to and from the device functions. Reads report the resulting levels and also run down a clock
// hold, so polling moves the bus on.
constexpr uint32_t state_magic = 0x49324331;  // "I2C1"
// Only output bits are kept; read_control adds the input bits from the actual levels.
constexpr uint32_t latched_bits = bit_software | bit_scl_out | bit_sda_out;

// The log is a ring: event_next keeps counting and its remainder picks the slot, so a full log
// loses its oldest event.
void record(BusState &bus, EventKind kind, uint32_t value) {
    Event &e = bus.events[bus.event_next % event_log_size];
    e.time_ns = now_realtime_ns();
    e.value = value;
    e.kind = kind;
    ++bus.event_next;
}

// Without bit_software the master pulls neither line low, whatever its output bits say.
bool master_releases(const BusState &bus, uint32_t bit) {
    return (bus.latched & bit_software) == 0 || (bus.latched & bit) != 0;
}

uint8_t scl_level(const BusState &bus) {
    return master_releases(bus, bit_scl_out) && bus.stretch_left == 0 ? 1 : 0;
}

uint8_t sda_level(const BusState &bus) {
    return master_releases(bus, bit_sda_out) && !bus.slave_sda_low ? 1 : 0;
}

void drive_bit(BusState &bus) {
    // Highest bit first: for 0xA0, bit count 0 leaves the line high and bit count 1 pulls it low.
    bus.slave_sda_low = ((bus.tx_byte >> (7 - bus.bits)) & 1) == 0;
}

void on_start(BusState &bus) {
    record(bus, ev_start, 0);
    // A start without a stop before it ends the running transfer at the device first.
    if (bus.phase != ph_idle) {
        device_end(bus);
    }
    bus.phase = ph_address;
    bus.bits = 0;
    bus.shift = 0;
    bus.slave_sda_low = 0;
    bus.target = no_target;
    bus.tx_len = 0;
}

void on_stop(BusState &bus) {
    record(bus, ev_stop, 0);
    if (bus.phase != ph_idle) {
        device_end(bus);
    }
    bus.phase = ph_idle;
    bus.slave_sda_low = 0;
    bus.target = no_target;
}

void on_rise(BusState &bus) {
    const uint8_t sda = sda_level(bus);
    switch (bus.phase) {
        case ph_address:
        case ph_write:
            // The count is 9 during the acknowledge clock, so that rise shifts nothing in.
            if (bus.bits < 8) {
                bus.shift = static_cast<uint8_t>(bus.shift << 1 | sda);
                ++bus.bits;
            }
            break;
        case ph_read:
            if (bus.bits < 8) {
                ++bus.bits;
            } else if (bus.bits == 8) {
                // The ninth rise samples the master's answer; a low data line means it wants
                // another byte.
                bus.master_ack = sda == 0;
                record(bus, ev_ack, bus.master_ack);
                bus.bits = 9;
            }
            break;
        default:
            break;
    }
}

void on_fall(BusState &bus) {
    switch (bus.phase) {
        case ph_address:
        case ph_write:
            // The fall after the eighth rise completes the byte. The answer is put on the data
            // line now, so that it is stable when the ninth clock rises.
            if (bus.bits == 8) {
                const bool address = bus.phase == ph_address;
                record(bus, address ? ev_address : ev_byte, bus.shift);
                bus.acked = address ? device_address(bus, bus.shift) : device_take(bus, bus.shift);
                record(bus, ev_ack, bus.acked);
                bus.slave_sda_low = bus.acked;
                bus.bits = 9;
            } else if (bus.bits == 9) {
                bus.slave_sda_low = 0;
                bus.bits = 0;
                bus.shift = 0;
                if (!bus.acked) {
                    // After a refusal no clock edge has any effect until the next start or stop.
                    bus.phase = ph_ignore;
                } else if (bus.phase == ph_address && bus.reading) {
                    bus.phase = ph_read;
                    // The first data bit must be out before the next rise, so the byte is fetched
                    // on this same fall.
                    bus.tx_byte = device_next(bus);
                    record(bus, ev_byte, bus.tx_byte);
                    drive_bit(bus);
                } else {
                    bus.phase = ph_write;
                }
            }
            break;
        case ph_read:
            if (bus.bits > 0 && bus.bits < 8) {
                drive_bit(bus);
            } else if (bus.bits == 8) {
                bus.slave_sda_low = 0;  // the master acknowledges
            } else if (bus.bits == 9) {
                bus.bits = 0;
                if (bus.master_ack) {
                    bus.tx_byte = device_next(bus);
                    record(bus, ev_byte, bus.tx_byte);
                    drive_bit(bus);
                } else {
                    bus.phase = ph_ignore;
                }
            }
            break;
        default:
            break;
    }
}

// Fires the events of the change of levels from (SCL0, SDA0) to the current ones. Slaves
// change the data line only after a falling clock, so one pass is enough.
void settle(BusState &bus, uint8_t scl0, uint8_t sda0) {
    const uint8_t scl = scl_level(bus);
    const uint8_t sda = sda_level(bus);
    if (scl != scl0) {
        // A clock edge; a data change in the same access is no condition.
        if (scl) {
            on_rise(bus);
        } else {
            on_fall(bus);
        }
    } else if (scl && sda != sda0) {
        if (sda) {
            on_stop(bus);
        } else {
            on_start(bus);
        }
    }
    // Handlers may have moved the data line, so the levels are taken again; otherwise the slave's
    // own change would look like a start or stop at the next access.
    bus.scl = scl_level(bus);
    bus.sda = sda_level(bus);
}

}  // namespace

void protocol_error(BusState &bus, const char *what) {
    ++bus.protocol_errors;
    std::snprintf(bus.last_error, sizeof bus.last_error, "%s", what);
    std::fprintf(stderr, "zcdsim i2c: %s\n", what);
}

uint32_t read_control(BusState &bus) {
    ++bus.reads;
    // With a hold of 3, two reads still show the clock low and the third shows it high, provided
    // the master still releases it.
    if (bus.stretch_left > 0 && --bus.stretch_left == 0) {
        settle(bus, bus.scl, bus.sda);  // the hold ends: the clock rises now
    }
    uint32_t value = bus.latched;
    // A stuck input alters only what is reported; the bus itself still sees the clock rise.
    if (bus.scl && !bus.scl_in_stuck_low) {
        value |= bit_scl_in;
    }
    if (bus.sda) {
        value |= bit_sda_in;
    }
    return value;
}

void write_control(BusState &bus, uint32_t value) {
    ++bus.writes;
    record(bus, ev_write, value);
    const uint8_t scl0 = bus.scl, sda0 = bus.sda;
    const bool releases_clock = scl0 == 0 && (value & bit_scl_out) != 0;
    bus.latched = value & latched_bits;
    // A slave holds the clock at the acknowledge of a byte it took, while it handles it.
    const bool slave_acknowledges =
        (bus.phase == ph_address || bus.phase == ph_write) && bus.bits == 9 && bus.acked;
    if (releases_clock && slave_acknowledges && bus.stretch > 0 &&
        master_releases(bus, bit_scl_out)) {
        // Set before settle, which then finds the clock still low and fires no rise.
        bus.stretch_left = bus.stretch;  // the rise waits for the hold to end
    }
    settle(bus, scl0, sda0);
}

BusState *bus_of(System &sys, int node) {
    if (!System::valid_node(node) || sys.dir().empty()) {
        return nullptr;
    }
    auto *bus = card_state<BusState>(sys, node, CardRegion::i2c_bus);
    // A missing mark means the state was never set up. It is written after power_up, so nothing
    // power_up stores can remove it.
    if (bus != nullptr && bus->magic != state_magic) {
        power_up(sys, node, *bus);
        bus->magic = state_magic;
    }
    return bus;
}

}  // namespace zcdsim::i2c
