// A simulated XMEGA part: its memories and NVM controller, driven by PDI instructions through
// the card's PDI bridge (pdi_bridge.cpp) or by the controller micro-controller's relayed
// programming (link_boot.cpp). Two instances per card: 0 the controller micro-controller (on
// the bridge), 1 the adapter micro-controller (behind the link). Each lives in its region of the
// card's shared mapped file cards/card-<N> (card_file.hpp).
//
// PDI address space: NVM CMD 0x010001CA, CTRLA 0x010001CB (1 runs CMD), STATUS 0x010001CF
// (bits 7 and 6 busy); application flash 0x800000 (128 KiB), boot flash 0x820000 (8 KiB), user
// signature 0x8E0400 (512 bytes), fuses 0x8F0020 (8 bytes); a 512-byte page buffer. Erased
// bytes read 0xFF.
//
// Commands: 0x26 + CTRLA erases the page buffer; under 0x23 stores to flash or the user signature
// fill the buffer at address mod 512; under 0x25 (application only) or 0x2D (boot only) a store
// erases and writes that page from the buffer; 0x1A writes the user signature from the buffer; 0x18
// with a store to 0x8E0400 erases it; 0x4C with STS to a fuse address writes that fuse; 0x40 +
// CTRLA erases both flashes. Loads read flash under 0x43, the user signature under 0x01, fuses
// under 0x07. Anything else (a command on the wrong memory, a read under the wrong command, an
// unknown opcode) is a protocol error.
//
// Configuration, from nodes.N.card.pdi at power-up (every key optional):
//   "status": 0xFFFFFFFF | 0xCAFECAFE   what the bridge's control register reads instead
//   "tx_busy_reads": k (default 1)  status reads with TX busy after each byte; "tx_busy": true
//                                   keeps it busy forever
//   "key_loads": k (default 2)      status loads after the key before the NVM interface shows
//   "key_refused": true, "busy_forever": true, "reset_stuck": true, "no_answer": true
//   "busy_loads": k (default 2)     STATUS loads that read busy after an erase or write
//   "corrupt": {"address": A, "count": k}  the next k read-backs starting at A differ
#pragma once

#include <cstdint>

#include "request.hpp"

namespace zcdsim::xmega {

constexpr uint32_t app_base = 0x800000, app_size = 128 * 1024;
constexpr uint32_t boot_base = 0x820000, boot_size = 8 * 1024;
constexpr uint32_t usersig_base = 0x8E0400, usersig_size = 512;
constexpr uint32_t fuse_base = 0x8F0020, fuse_count = 8;
constexpr uint32_t page_size = 512;
constexpr uint32_t nvm_cmd = 0x010001CA, nvm_ctrla = 0x010001CB, nvm_status = 0x010001CF;

constexpr int op_log_size = 4096;
constexpr int rx_size = 1024;

// What the part did, for the tests' assertions.
enum OpKind : uint8_t {
    op_fuse = 1,      // address: the fuse
    op_app_page = 2,  // address: the page
    op_boot_page = 3,
    op_usersig_write = 4,
    op_usersig_erase = 5,
    op_chip_erase = 6,
    op_open = 7,         // the bridge enabled (instance 0)
    op_close = 8,        // the bridge disabled
    op_reset_pulse = 9,  // register 0x84 bit 27 set (instance 0)
    op_reset_end = 10,
    op_relay_end = 11,  // relayed control operation 3 (instance 1)
};

struct Op {
    int64_t time_ns;
    uint32_t address;
    uint8_t kind;
    uint8_t pad[3];
};

struct Part {
    uint32_t magic;
    // Configuration.
    uint32_t status_override;
    uint32_t tx_busy_reads, key_loads, busy_loads;
    uint8_t tx_busy_forever, key_refused, busy_forever, reset_stuck, no_answer;
    uint8_t pad0[3];
    uint32_t corrupt_address, corrupt_left;
    // Bridge.
    uint8_t enabled;
    uint8_t pad1[3];
    uint32_t tx_busy_left;
    uint32_t rx_head, rx_tail;
    uint8_t rx[rx_size];
    // PDI decoder: the instruction being collected.
    uint8_t op;
    uint8_t have;  // operand bytes collected
    uint8_t need;
    uint8_t repeating;  // the repeated instruction's opcode came
    uint8_t operand[8];
    uint32_t repeat_left;     // further runs of the repeated instruction
    uint32_t pending_repeat;  // count for the next instruction
    uint8_t repeat_armed;
    // PDI and NVM state.
    uint8_t reset_held, nvm_enabled, control, command;
    uint32_t key_wait;  // status loads until the interface shows
    uint32_t busy_left;
    uint32_t pointer;
    uint32_t reading_from;  // start address of the current pointer read
    // Memories.
    uint8_t buffer[page_size];
    uint8_t app[app_size];
    uint8_t boot[boot_size];
    uint8_t usersig[usersig_size];
    uint8_t fuses[fuse_count];
    // Counters and logs.
    uint64_t control_reads, control_writes, data_reads, data_writes;
    uint64_t bytes_decoded;
    uint64_t protocol_errors;
    char last_error[128];
    uint32_t op_next;
    Op ops[op_log_size];
};

// Instance 0 or 1 of card NODE in its mapped state, powered up on first use; null when it
// cannot be mapped.
Part *part_of(System &sys, int node, int instance);
void power_up(System &sys, int node, Part &part);

void record(Part &part, OpKind kind, uint32_t address);
void protocol_error(Part &part, const char *what);

// The bridge side: one byte into the decoder, answers into RX.
void decode(Part &part, uint8_t byte);
// The memory a PDI address lies in and its offset there, or null.
uint8_t *memory_at(Part &part, uint32_t address, uint32_t length = 1);

// Direct memory effects, used by the decoder and by the relayed programming.
void write_fuse(Part &part, uint32_t address, uint8_t value);
void chip_erase(Part &part);
void erase_usersig(Part &part);
// A 64-byte relayed piece straight into memory (no page buffer).
bool store_piece(Part &part, uint32_t address, const uint8_t *data, uint32_t length);

}  // namespace zcdsim::xmega
