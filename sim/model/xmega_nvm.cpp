// The simulated XMEGA part: memories, NVM controller and the PDI instruction decoder (see
// xmega_nvm.hpp).
#include "xmega_nvm.hpp"

#include <json/value.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

#include "card_file.hpp"

namespace zcdsim::xmega {

namespace {

// Emulates a microcontroller's programming port byte by byte. decode collects an opcode and its
// operands, execute runs it, and load and store apply it to registers or memories, so the outcome
// of a memory access depends on the NVM command stored beforehand. Answers queue in a ring inside
// Part, while effects on memory are logged by record and misuse is counted by protocol_error. All
// state sits in the mapped Part that part_of returns, so a half-received instruction survives
// between calls. The functions after the anonymous namespace also let other code change the
// memories without going through the decoder.
constexpr uint32_t state_magic = 0x584D4731;  // "XMG1"
constexpr uint8_t busy_bits = 0xC0;
constexpr uint8_t status_nvm_enabled = 0x02;
constexpr uint8_t reset_hold = 0x59;
constexpr uint8_t key[8] = {0xFF, 0x88, 0xD8, 0xCD, 0x45, 0xAB, 0x89, 0x12};

// Instructions and their operand bytes.
enum : uint8_t {
    i_lds = 0x0C,
    i_sts = 0x4C,
    i_st_ptr = 0x6B,
    i_ld_inc = 0x24,
    i_st_inc = 0x64,
    i_repeat = 0xA1,
    i_ldcs_status = 0x80,
    i_ldcs_reset = 0x81,
    i_stcs_reset = 0xC1,
    i_stcs_control = 0xC2,
    i_key = 0xE0,
};

// NVM commands.
enum : uint8_t {
    c_chip_erase = 0x40,
    c_read_nvm = 0x43,
    c_read_usersig = 0x01,
    c_read_fuses = 0x07,
    c_load_buffer = 0x23,
    c_erase_buffer = 0x26,
    c_write_app_page = 0x25,
    c_write_boot_page = 0x2D,
    c_write_usersig = 0x1A,
    c_erase_usersig = 0x18,
    c_write_fuse = 0x4C,
};

// Zero and -1 differ: zero lets decode run the opcode at once, -1 rejects it. No count may exceed
// 8, the size of Part's operand array.
int operand_bytes(uint8_t op) {
    switch (op) {
        case i_lds:
        case i_st_ptr:
            return 4;
        case i_sts:
            return 5;
        case i_ld_inc:
        case i_ldcs_status:
        case i_ldcs_reset:
            return 0;
        case i_st_inc:
        case i_stcs_reset:
        case i_stcs_control:
            return 1;
        case i_repeat:
            return 2;
        case i_key:
            return 8;
        default:
            return -1;
    }
}

// Missing keys and sections of the wrong type both yield a shared null value, so power_up can look
// up nested sections without checks and end up with its fallbacks.
const Json::Value &member(const Json::Value &obj, const char *key) {
    static const Json::Value none;
    return obj.isObject() && obj.isMember(key) ? obj[key] : none;
}

// Testing the lower bound first keeps the unsigned subtraction from wrapping, and comparing the
// offset avoids computing base + size.
bool in(uint32_t address, uint32_t base, uint32_t size) {
    return address >= base && address - base < size;
}

// rx_tail and rx_head count bytes without being reduced to the ring size, so their difference is
// the fill level even after 32-bit wraparound. That relies on rx_size being a power of two. A byte
// that finds the ring full is dropped.
void answer(Part &p, uint8_t byte) {
    if (p.no_answer) {
        return;
    }
    if (p.rx_tail - p.rx_head >= static_cast<uint32_t>(rx_size)) {
        protocol_error(p, "PDI answers overflow the bridge");
        return;
    }
    p.rx[p.rx_tail++ % rx_size] = byte;
}

void busy(Part &p) {
    p.busy_left = p.busy_loads;
}

uint8_t load(Part &p, uint32_t address) {
    if (address == nvm_status) {
        if (p.busy_forever) {
            return busy_bits;
        }
        // Time is measured in status loads, not on a clock: with busy_left at 2, two loads read
        // 0x80 and the third reads 0.
        if (p.busy_left > 0) {
            --p.busy_left;
            return 0x80;
        }
        return 0;
    }
    uint8_t *m = memory_at(p, address);
    if (m == nullptr) {
        protocol_error(p, "load outside the part's memories");
        return 0xFF;
    }
    const bool flash = in(address, app_base, app_size) || in(address, boot_base, boot_size);
    const uint8_t wanted = flash                                     ? c_read_nvm
                           : in(address, usersig_base, usersig_size) ? c_read_usersig
                                                                     : c_read_fuses;
    if (p.command != wanted) {
        protocol_error(p, "memory read under the wrong NVM command");
        return 0xFF;
    }
    // Two conditions must meet: the last pointer set was the corrupt address, and this byte is the
    // one at it. A longer read that merely passes over the address gets the true byte. Each hit
    // uses up one count, so later retries read correctly.
    if (p.corrupt_left > 0 && p.reading_from == p.corrupt_address && address == p.corrupt_address) {
        --p.corrupt_left;
        return static_cast<uint8_t>(~*m);
    }
    return *m;
}

// Any address inside the page selects it: 0x800234 has offset 564, which rounds down to 512, so
// the page at 0x800200 is replaced whole. The buffer keeps its contents afterwards, so a partial
// load for the next page needs a buffer erase first.
void write_page(Part &p, uint32_t address, uint8_t *memory_base, OpKind kind, uint32_t base) {
    const uint32_t page = (address - base) / page_size * page_size;
    std::memcpy(memory_base + page, p.buffer, page_size);
    record(p, kind, base + page);
    busy(p);
}

void store(Part &p, uint32_t address, uint8_t value) {
    if (address == nvm_cmd) {
        p.command = value;
        return;
    }
    if (address == nvm_ctrla) {
        // Only bit 0 starts the command; a write without it is accepted and does nothing.
        if ((value & 1) == 0) {
            return;
        }
        if (p.command == c_erase_buffer) {
            std::memset(p.buffer, 0xFF, sizeof p.buffer);
            busy(p);
        } else if (p.command == c_chip_erase) {
            chip_erase(p);
        } else {
            protocol_error(p, "CTRLA run of a command that needs a store");
        }
        return;
    }
    const bool app = in(address, app_base, app_size);
    const bool boot = in(address, boot_base, boot_size);
    switch (p.command) {
        case c_write_fuse:
            if (in(address, fuse_base, fuse_count)) {
                write_fuse(p, address, value);
                return;
            }
            break;
        case c_load_buffer:
            // The user signature row is written from the page buffer too.
            if (app || boot || in(address, usersig_base, usersig_size)) {
                // The buffer does not remember which page it was filled for; only the offset
                // counts, so 0x800201 and 0x820001 both fill byte 1. The later page write picks
                // the destination.
                p.buffer[address % page_size] = value;
                return;
            }
            break;
        // For page writes the stored value is ignored; the store only supplies the address and the
        // data comes from the buffer.
        case c_write_app_page:
            if (app) {
                write_page(p, address, p.app, op_app_page, app_base);
                return;
            }
            break;
        case c_write_boot_page:
            if (boot) {
                write_page(p, address, p.boot, op_boot_page, boot_base);
                return;
            }
            break;
        case c_write_usersig:
            if (in(address, usersig_base, usersig_size)) {
                std::memcpy(p.usersig, p.buffer, usersig_size);
                record(p, op_usersig_write, usersig_base);
                busy(p);
                return;
            }
            break;
        case c_erase_usersig:
            if (address == usersig_base) {
                erase_usersig(p);
                busy(p);
                return;
            }
            break;
        default:
            break;
    }
    // Reached by a command that takes no store as well as by a valid command aimed at the wrong
    // memory; nothing is changed.
    char what[96];
    std::snprintf(what, sizeof what, "store at %08x under NVM command %02x", address, p.command);
    protocol_error(p, what);
}

// Operands arrive low byte first: CA 01 00 01 gives 0x010001CA. The top byte is widened before its
// shift because shifting it as a signed int could overflow.
uint32_t operand32(const Part &p) {
    return p.operand[0] | p.operand[1] << 8 | p.operand[2] << 16 |
           static_cast<uint32_t>(p.operand[3]) << 24;
}

// Runs the collected instruction once.
void execute(Part &p) {
    switch (p.op) {
        case i_lds:
            answer(p, load(p, operand32(p)));
            break;
        case i_sts:
            store(p, operand32(p), p.operand[4]);
            break;
        case i_st_ptr:
            p.pointer = operand32(p);
            // Keeps the start of the read while pointer advances, which is what load compares with
            // the corrupt address.
            p.reading_from = p.pointer;
            break;
        case i_ld_inc:
            answer(p, load(p, p.pointer++));
            break;
        case i_st_inc:
            store(p, p.pointer++, p.operand[0]);
            break;
        case i_repeat:
            // The count is of extra runs: bytes FF 01 give 511, and decode then runs the next
            // instruction 512 times.
            p.pending_repeat = p.operand[0] | p.operand[1] << 8;
            p.repeat_armed = 1;
            break;
        case i_ldcs_status:
            // After an accepted key the interface shows up late: with key_loads at 2, two status
            // loads answer 0 and the third answers 0x02.
            if (p.key_wait > 0) {
                --p.key_wait;
                answer(p, 0);
            } else {
                answer(p, p.nvm_enabled ? status_nvm_enabled : 0);
            }
            break;
        case i_ldcs_reset:
            answer(p, p.reset_held || p.reset_stuck ? 1 : 0);
            break;
        case i_stcs_reset:
            if (p.operand[0] == reset_hold) {
                p.reset_held = 1;
            } else {
                // Any value other than the hold value releases reset, unless the part is
                // configured as stuck. Either way the NVM interface is switched off and needs the
                // key again.
                p.reset_held = p.reset_stuck;
                p.nvm_enabled = 0;
            }
            break;
        case i_stcs_control:
            p.control = p.operand[0];
            break;
        case i_key:
            // The key counts only while reset is held. A wrong or refused key raises no protocol
            // error; the caller notices only because the status never shows the interface enabled.
            if (std::memcmp(p.operand, key, sizeof key) == 0 && p.reset_held && !p.key_refused) {
                p.nvm_enabled = 1;
                p.key_wait = p.key_loads;
            }
            break;
        default:
            break;
    }
}

}  // namespace

// The log is a ring: once op_log_size entries are in, the next one overwrites the oldest. op_next
// itself keeps counting, so it tells how many operations were recorded since power-up.
void record(Part &part, OpKind kind, uint32_t address) {
    Op &o = part.ops[part.op_next++ % op_log_size];
    o.time_ns = now_realtime_ns();
    o.address = address;
    o.kind = kind;
}

// Only counts and reports; the decoder carries on with the next byte. last_error holds the latest
// message, cut to fit.
void protocol_error(Part &part, const char *what) {
    ++part.protocol_errors;
    std::snprintf(part.last_error, sizeof part.last_error, "%s", what);
    std::fprintf(stderr, "zcdsim pdi: %s\n", what);
}

Part *part_of(System &sys, int node, int instance) {
    if (!System::valid_node(node) || sys.dir().empty() || instance < 0 || instance > 1) {
        return nullptr;
    }
    auto *part = card_state<Part>(sys, node, instance == 0 ? CardRegion::pdi_0 : CardRegion::pdi_1);
    // A region without the magic has never been set up. The memories are filled here and not in
    // power_up, because a later power-up must keep what was programmed.
    if (part != nullptr && part->magic != state_magic) {
        std::memset(part, 0, sizeof *part);
        power_up(sys, node, *part);
        std::memset(part->app, 0xFF, sizeof part->app);
        std::memset(part->boot, 0xFF, sizeof part->boot);
        std::memset(part->usersig, 0xFF, sizeof part->usersig);
        std::memset(part->fuses, 0xFF, sizeof part->fuses);
    }
    return part;
}

// The order of fields in Part matters here: whatever is declared before buffer is cleared,
// including the bridge and decoder state, while the memories and counters behind it survive unless
// reset by name below.
void power_up(System &sys, int node, Part &p) {
    // Everything before the memories; they keep their contents.
    std::memset(&p, 0, offsetof(Part, buffer));
    p.magic = state_magic;
    // The const view selects the lookup that does not insert, so reading the configuration leaves
    // no empty "card" key in the state document.
    const Json::Value &c = member(static_cast<const System &>(sys).card(node), "pdi");
    p.status_override = json_u32(c, "status", 0);
    p.tx_busy_reads = json_u32(c, "tx_busy_reads", 1);
    p.tx_busy_forever = static_cast<uint8_t>(json_u32(c, "tx_busy", 0));
    p.key_loads = json_u32(c, "key_loads", 2);
    p.busy_loads = json_u32(c, "busy_loads", 2);
    p.key_refused = static_cast<uint8_t>(json_u32(c, "key_refused", 0));
    p.busy_forever = static_cast<uint8_t>(json_u32(c, "busy_forever", 0));
    p.reset_stuck = static_cast<uint8_t>(json_u32(c, "reset_stuck", 0));
    p.no_answer = static_cast<uint8_t>(json_u32(c, "no_answer", 0));
    const Json::Value &corrupt = member(c, "corrupt");
    p.corrupt_address = json_u32(corrupt, "address", 0);
    p.corrupt_left = json_u32(corrupt, "count", 0);
    std::memset(p.buffer, 0xFF, sizeof p.buffer);
    p.last_error[0] = '\0';
    p.op_next = 0;
}

void decode(Part &p, uint8_t byte) {
    ++p.bytes_decoded;
    // An op of 0 means that no instruction is in progress, which works because 0 is not a known
    // opcode.
    if (p.op == 0) {
        const int need = operand_bytes(byte);
        if (need < 0) {
            char what[64];
            std::snprintf(what, sizeof what, "unknown PDI opcode %02x", byte);
            protocol_error(p, what);
            return;
        }
        p.op = byte;
        p.need = static_cast<uint8_t>(need);
        p.have = 0;
        p.repeat_left = 1;
        // A second repeat instruction does not consume the first one's count; it just replaces it.
        if (p.repeat_armed && byte != i_repeat) {
            p.repeat_left = p.pending_repeat + 1;
            p.repeat_armed = 0;
        }
    } else {
        p.operand[p.have++] = byte;
    }
    // An instruction without operands satisfies this at once, so a repeated pointer load queues
    // all its answers within one call. One with operands leaves the loop after each run and waits
    // for a fresh set, so a repeated pointer store takes one data byte per run.
    while (p.op != 0 && p.have == p.need) {
        execute(p);
        p.have = 0;
        if (--p.repeat_left == 0) {
            p.op = 0;
        }
    }
}

uint8_t *memory_at(Part &p, uint32_t address, uint32_t length) {
    struct area {
        uint32_t base, size;
        uint8_t *bytes;
    };
    const area areas[] = {{app_base, app_size, p.app},
                          {boot_base, boot_size, p.boot},
                          {usersig_base, usersig_size, p.usersig},
                          {fuse_base, fuse_count, p.fuses}};
    for (const area &a : areas) {
        // The whole range must fit in one memory. Application and boot flash adjoin, yet 64 bytes
        // at 0x81FFE0 give null because only 32 remain in the application area.
        if (in(address, a.base, a.size) && length <= a.size - (address - a.base)) {
            return a.bytes + (address - a.base);
        }
    }
    return nullptr;
}

// The address is not checked here; the caller must have made sure that it is one of the fuses, as
// store does.
void write_fuse(Part &p, uint32_t address, uint8_t value) {
    p.fuses[address - fuse_base] = value;
    record(p, op_fuse, address);
    busy(p);
}

// The user signature and the fuses keep their contents.
void chip_erase(Part &p) {
    std::memset(p.app, 0xFF, sizeof p.app);
    std::memset(p.boot, 0xFF, sizeof p.boot);
    record(p, op_chip_erase, 0);
}

void erase_usersig(Part &p) {
    std::memset(p.usersig, 0xFF, sizeof p.usersig);
    record(p, op_usersig_erase, usersig_base);
}

// Copies all of the piece or nothing. It overwrites without an erase, and neither logs an
// operation nor makes the part busy.
bool store_piece(Part &p, uint32_t address, const uint8_t *data, uint32_t length) {
    uint8_t *m = memory_at(p, address, length);
    if (m == nullptr) {
        return false;
    }
    std::memcpy(m, data, length);
    return true;
}

}  // namespace zcdsim::xmega
