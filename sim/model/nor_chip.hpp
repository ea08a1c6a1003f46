// The card's NOR flash part as the controller's NOR window drives it: register decoding of the
// bus cycles, the command set, the status register, the block geometry per device id, lock
// bits, failure injection and the counters tests read.
//
// State lives in shared mapped files of the state directory, so that every process of one
// simulated system sees one chip and a register access costs no file access:
//   cards/card-<N>         the chip's registers, mode, counters and command log (ChipState,
//                          a region of the card file, card_file.hpp)
//   nor/card-<N>-array     2^24 words, stored as their complement so that a new (sparse,
//                          zero) file reads as erased flash
//   nor/card-<N>-programs  one saturating program count per word, mapped by a process only
//                          when it programs or asks for a count (reads never need it)
//
// A card whose key "nor_of" names another node uses that node's chip (the two virtual
// controllers of one card): files, configuration and counters are the owner's.
//
// Configuration is read from the card state (every key optional):
//   nodes.N.card.nor = {
//     "device_id": 35097,                  0x8919 (default), 0x891C, or any other id
//     "absent": false,                     no NOR part: every read cycle answers 0
//     "locked": "all" | [byte addresses],  lock bits at power-up (default: all clear)
//     "unlock": "ok" | "fails" | "ineffective",
//     "erase_fail":   {"block": byte address, "count": k},  its first k erases fail
//     "program_fail": {"block": byte address, "count": k},  its first k programs fail
//     "busy": k,             after every confirm, k status reads show the part busy
//     "never_ready": true,   status reads never show ready
//     "buffer_busy": k,      after every buffered-program setup, k reads show no buffer
//     "flip": {"address": byte address, "after": k},  that word reads correctly k times,
//                                                    then with bit 0 flipped
//     "junk_high": true,     reads of NOR data carry junk in bits 16-31
//     "optrom": {...}, "version_block": true   initial content, see optrom_image.hpp
//   }
// Counts of injected faults run from power-up: the first use of the chip, or
// zcdsim_nor_power_cycle().
//
// Choices where the part's behaviour is open: an id other than the two supported parts has
// uniform 128 KiB blocks; address bits above 23 are dropped and counted as a protocol error;
// every operation completes at once (the status shows ready unless "busy" or "never_ready"
// say otherwise); a lock-set command (0x60, 0x01) is accepted though the library never sends
// it. Protocol errors (a strobe of other than nine writes, a strobe on a closed window, a
// control value or transition outside the protocol) are counted, kept as the last error text
// and printed on standard error; the cycle still takes effect when only its length is wrong.
#pragma once

#include <json/value.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "system.hpp"

namespace zcdsim::nor {

constexpr uint32_t word_count = 1u << 24;     // 32 MiB
constexpr uint32_t state_magic = 0x4E4F5231;  // "NOR1": the state file holds a powered-up chip
constexpr uint32_t address_mask = word_count - 1;
constexpr int max_blocks = 512;
constexpr int command_log_size = 1024;
constexpr int access_histogram_size = 32;

// Window offsets of the NOR registers.
constexpr uint32_t reg_address = 0x9400;
constexpr uint32_t reg_data = 0x9404;
constexpr uint32_t reg_control = 0x9408;

enum Mode : uint8_t { mode_array = 0, mode_status = 1, mode_id = 2, mode_xsr = 3 };
enum Pending : uint8_t {
    pending_none = 0,
    pending_erase = 1,
    pending_lock = 2,
    pending_buffer_setup = 3,
    pending_buffer_data = 4,
    pending_buffer_confirm = 5,
};

constexpr uint16_t sr_ready = 0x80;
constexpr uint16_t sr_erase_error = 0x20;
constexpr uint16_t sr_program_error = 0x10;
constexpr uint16_t sr_sequence_error = 0x30;
constexpr uint16_t sr_locked = 0x02;
constexpr uint16_t manufacturer_code = 0x0089;

struct CommandLogEntry {
    uint32_t address;  // word address
    uint16_t value;    // the write cycle's value
    uint8_t mode;      // read mode before the command
    uint8_t pending;   // pending sequence before the command
};

struct ChipState {
    uint32_t magic;
    // Registers.
    uint32_t address;
    uint32_t data_written;
    uint32_t data_latched;
    uint32_t control;
    uint32_t strobes;         // strobe writes of the cycle in progress
    uint32_t cycle_accesses;  // data and control accesses since the last cycle ended
    // Flash state.
    uint16_t sr;
    uint8_t mode;
    uint8_t pending;
    uint32_t buffer_block;
    uint32_t buffer_expected;
    uint32_t buffer_taken;
    uint32_t buffer_bad;
    uint32_t buffer_address[32];
    uint16_t buffer_value[32];
    uint32_t busy_left;
    uint32_t buffer_busy_left;
    uint32_t flip_reads;
    // Counters. What every read of the flash writes (the registers above, the counters and
    // the command log) comes first, so that a process dirties as few pages as it can.
    uint64_t accesses;
    uint64_t write_cycles;
    uint64_t read_cycles;
    uint64_t protocol_errors;
    uint64_t programs;  // successful buffer confirms
    uint64_t erases;    // successful block erases
    uint64_t cycles_by_accesses[access_histogram_size];
    uint32_t log_next;
    CommandLogEntry log[command_log_size];
    // Blocks.
    uint8_t locked[max_blocks];
    uint32_t erase_count[max_blocks];
    uint32_t erase_attempts[max_blocks];
    uint32_t program_attempts[max_blocks];
    uint32_t content_done;  // initial content written
    uint32_t fw_defaults_done;
    char last_error[128];
};

// Geometry of the part with DEVICE_ID: the blocks in address order.
struct Geometry {
    int count = 0;
    uint32_t first_word[max_blocks] = {};
    uint32_t words[max_blocks] = {};
    // Index of the block holding WORD.
    int block_of(uint32_t word) const;
};
Geometry geometry_for(uint16_t device_id);

// The configuration keys the bus cycles consult, as plain values: a read cycle or a status
// poll then costs no lookup in the card state. Decoded once per state revision.
struct Config {
    enum class Unlock : uint8_t { ok, fails, ineffective };
    // A fault tied to one word address: COUNT is the fault's count, or for "flip" its "after".
    struct Trigger {
        bool on = false;
        uint32_t word = 0;
        uint32_t count = 0;
    };
    uint16_t device_id = 0x8919;
    bool absent = false;
    bool junk_high = false;
    bool never_ready = false;
    uint32_t busy = 0;
    uint32_t buffer_busy = 0;
    Unlock unlock = Unlock::ok;
    Trigger flip;
    Trigger erase_fail;
    Trigger program_fail;
};
Config decode_config(const Json::Value &nor);

// One card's chip, bound to its mapped state.
class Chip {
  public:
    // Null when the state files cannot be mapped. Every register transfer of the NOR window
    // comes here: once the chip serving a node is known at the state's revision, finding it
    // is one load.
    static Chip *get(System &sys, int node) {
        if (System::valid_node(node) && served_.revision == sys.revision()) {
            if (Chip *chip = served_.chips[node]) {
                chip->ensure_power_up();
                return chip;
            }
        }
        return find(sys, node);
    }
    ~Chip();
    Chip(const Chip &) = delete;
    Chip &operator=(const Chip &) = delete;

    void write_address(uint32_t value);
    void write_data(uint32_t value);
    void write_control(uint32_t value);
    // A read of NOR data (the caller applies the indirect-window marker).
    uint32_t read_data();
    uint32_t read_address() const { return st_->address; }
    uint32_t read_control() const { return st_->control; }

    // Back to power-up: read-array mode, SR ready, nothing pending, lock bits and fault
    // counts from the configuration, counters cleared. The array is kept.
    void power_cycle();

    ChipState &state() { return *st_; }
    uint16_t word(uint32_t word_address) const;
    void set_word(uint32_t word_address, uint16_t value);
    // Every word erased (no counter changes).
    void clear_content();
    uint32_t program_count(uint32_t word_address);
    const Geometry &geometry();

  private:
    // The chip serving each node, valid at REVISION (a revision is never shared by two
    // documents, and a new directory brings a new one).
    struct Served {
        uint64_t revision = 0;
        Chip *chips[node_count] = {};
    };
    static Served served_;

    static Chip *find(System &sys, int node);
    Chip(System &sys, int node);
    const Json::Value &config() const;
    // The decoded configuration brought up to the revision of the state.
    void refresh_config();
    void ensure_power_up() {
        if (st_->magic != state_magic) {
            power_up();
        }
    }
    void power_up();
    void protocol_error(const char *what);
    void end_write_cycle();
    void start_read();
    void take_command(uint16_t value, uint32_t word_address);
    void take_pending(uint16_t value, uint32_t word_address);
    void erase_block(uint32_t word_address);
    void confirm_buffer(uint32_t word_address);
    void unlock_block(uint32_t word_address);
    void count_cycle();
    // Start of the names of the chip's own files (array, program counts).
    std::string files() const;
    // The program counts, mapped on first use; null when they cannot be.
    uint8_t *programs();

    System &sys_;
    int node_;
    // The chip maps its two files itself and unmaps them when the process moves to another
    // state directory: a test program that makes many state directories would otherwise run
    // out of address space (48 MiB per card) on 32-bit x86. The state is the card file's.
    ChipState *st_ = nullptr;
    uint16_t *array_ = nullptr;  // complement of the flash words
    uint8_t *programs_ = nullptr;
    Geometry geometry_;
    uint16_t geometry_id_ = 0;
    bool geometry_valid_ = false;
    Config cfg_;
    uint64_t cfg_revision_ = 0;
};

inline Chip::Served Chip::served_;

}  // namespace zcdsim::nor
