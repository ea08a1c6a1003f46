// The card's I2C bus behind the controller's I2C control register (window offset 0x9010):
// the wired-AND lines, the conditions and bits a slave sees on them, and the slaves on the
// bus (the multiplexer at 0xE0, the SMP at 0x88/0x8A, the SMP base at 0x8C/0x8E).
//
// Register bits: 0x01 software control, 0x02 clock output, 0x04 data output (1 releases a
// line), 0x08 clock level, 0x10 data level. Writes latch 0x01, 0x02 and 0x04; reads answer
// the latched bits and the levels. A line is high unless the master (with software control
// on) drives it low, or a slave pulls it. The model compares the levels before and after
// every access: data falling or rising while the clock is high is START or STOP, unless the
// clock changed in the same write; a rising clock makes the slaves sample the data line, a
// falling clock lets them change what they drive.
//
// State lives in the card's shared mapped file DIR/cards/card-<N> (its BusState region,
// card_file.hpp), so that every process of one simulated system sees one bus. Configuration is read
// from nodes.N.card.i2c when the bus is first used (or at zcdsim_i2c_power_cycle); every key is
// optional:
//   "mux": {"present": true, "value": 0}       the multiplexer and its register 1
//   "stretch": k            a slave holds the clock low for k register reads when the master
//                           releases it for the acknowledge of a byte the slave took
//   "scl_in_stuck_low": true  the clock level bit reads 0; the slaves still see the clock
//   "smp", "smp_base": {    the two processors (the SMP base is absent unless configured)
//     "state": "app" | "boot" | "off",                              default "app"
//     "version": [b0, b1, b2], "programmed_version": [b0, b1, b2],
//     "config": byte, "status": byte, "page_size": n (default 128),
//     "enter_ms": 100, "leave_ms": 100, "program_ms": 10,
//     "silent_after_probes": n   the application acknowledges n address bytes, then no more
//     "never_boot": true         0xF0 makes it restart its application, never the boot loader
//     "busy_stuck": true         the busy flag never clears
//     "refuse_leave": true       0x19 is not acknowledged
//     "nack_read_address": true  an address with the read bit is not acknowledged
//     "nack": {"command": c, "from": k1, "to": k2}  the command byte of transactions k1..k2
//                                (counted from 1) that start with c is not acknowledged
//   }
//
// Choices where the parts' behaviour is open: a processor's flash holds flash_size bytes (a
// page beyond it is a protocol error); 0x15 and 0x16 keep the boot loader busy for 1 ms;
// after leaving the boot loader with pages written, the application reports the programmed
// version; a read past a register's answer gives 0xFF. Protocol errors (a page write of the
// wrong length, an unknown boot-loader command, a page beyond the flash) are counted and kept
// as the last error text.
#pragma once

#include <cstdint>
#include <string>

#include "request.hpp"

namespace zcdsim::i2c {

constexpr uint32_t reg_control = 0x9010;
constexpr uint32_t bit_software = 0x01, bit_scl_out = 0x02, bit_sda_out = 0x04, bit_scl_in = 0x08,
                   bit_sda_in = 0x10;

constexpr int event_log_size = 16384;
constexpr int command_log_size = 4096;
constexpr int mux_log_size = 256;
constexpr uint32_t flash_size = 128 * 1024;
constexpr uint32_t max_page_size = 512;

enum EventKind : uint8_t {
    ev_write = 1,  // value: the register value written
    ev_start = 2,
    ev_stop = 3,
    ev_address = 4,  // value: the address byte
    ev_byte = 5,     // value: a data byte, either direction
    ev_ack = 6,      // value: 1 acknowledged, 0 not
};

struct Event {
    int64_t time_ns;
    uint32_t value;
    uint8_t kind;
    uint8_t pad[3];
};

enum SmpState : uint8_t {
    smp_off = 0,
    smp_app = 1,
    smp_entering = 2,
    smp_boot = 3,
    smp_leaving = 4
};

struct SmpCommand {
    uint8_t instance;  // 0 SMP, 1 SMP base
    uint8_t command;
    uint8_t refused;  // the command byte was not acknowledged
    uint8_t pad;
    uint16_t page;  // the page number set when the command came
    uint32_t length;
};

struct Smp {
    uint8_t present;
    uint8_t state;
    uint8_t app_address, boot_address;
    uint8_t version[3];
    uint8_t programmed_version[3];
    uint8_t config, status;
    uint16_t page_size;
    uint16_t page;
    uint32_t pages_written;
    int64_t state_until_ns;  // end of entering or leaving
    int64_t busy_until_ns;
    uint32_t enter_ms, leave_ms, program_ms;
    int32_t probes_left;  // < 0: unlimited
    uint8_t never_boot, busy_stuck, refuse_leave, nack_read_address;
    uint8_t nack_command;
    uint8_t nack_enabled;
    uint8_t pointer;  // register selected by the last write
    uint8_t pad;
    uint32_t nack_from, nack_to, nack_seen;
    uint8_t buffer[max_page_size];
    uint8_t flash[flash_size];
};

enum Phase : uint8_t { ph_idle = 0, ph_address = 1, ph_write = 2, ph_read = 3, ph_ignore = 4 };
enum Target : int8_t { no_target = -1, target_mux = 0, target_smp = 1, target_smp_base = 2 };

struct BusState {
    uint32_t magic;
    uint32_t latched;
    uint8_t scl, sda;  // current levels
    uint8_t slave_sda_low;
    uint8_t scl_in_stuck_low;
    uint32_t stretch;       // configured hold, in register reads
    uint32_t stretch_left;  // reads left in the current hold
    // Slave side of the transaction in progress.
    uint8_t phase;
    uint8_t bits;  // 0..7 data bits clocked, 8 byte done, 9 in the acknowledge clock
    uint8_t shift;
    uint8_t acked;
    int8_t target;
    uint8_t target_role;  // 0 application (or the multiplexer), 1 boot loader
    uint8_t reading;
    uint8_t master_ack;
    uint8_t tx_byte;
    uint8_t answer_len, answer_pos;
    uint8_t answer[4];
    uint32_t tx_len;  // bytes of the write transaction in progress
    uint8_t tx[max_page_size + 8];
    // The multiplexer.
    uint8_t mux_present;
    uint8_t mux_value;
    uint8_t mux_pointer;
    uint8_t pad;
    uint32_t mux_writes;
    uint8_t mux_log[mux_log_size];
    Smp smp[2];
    // Counters and logs.
    uint64_t reads, writes;
    uint64_t protocol_errors;
    char last_error[128];
    uint32_t event_next;
    Event events[event_log_size];
    uint32_t command_next;
    SmpCommand commands[command_log_size];
};

// The card's bus in its mapped state, powered up from the configuration on first use; null
// when the state cannot be mapped.
BusState *bus_of(System &sys, int node);
// Back to the configured power-up state; flash contents stay.
void power_up(System &sys, int node, BusState &bus);

// A register access seen by the bus.
uint32_t read_control(BusState &bus);
void write_control(BusState &bus, uint32_t value);

// Slave side, called by the wire model (i2c_devices.cpp).
bool device_address(BusState &bus, uint8_t address);  // true: acknowledged
bool device_take(BusState &bus, uint8_t byte);        // a written byte; true: acknowledged
uint8_t device_next(BusState &bus);                   // the next byte to send
void device_end(BusState &bus);                       // STOP or repeated START
void protocol_error(BusState &bus, const char *what);

// The application version the SMP reports now, as "b0.b1.b2.0"; empty while it has not been
// programmed in this simulated system.
std::string programmed_smp_version(System &sys, int node);

}  // namespace zcdsim::i2c
