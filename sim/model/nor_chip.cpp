// The simulated NOR part: bus-cycle decoding, the command set and the injected faults.
#include "nor_chip.hpp"

#include <sys/mman.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>

#include "card_file.hpp"
#include "mapped_file.hpp"
#include "optrom_image.hpp"

namespace zcdsim::nor {

namespace {

// Turns the host's register writes into flash bus cycles and runs the command state machine behind
// them. Chip::find picks the chip that serves a node, and write_control tracks the strobe. A read
// strobe latches its answer in start_read at its beginning, while a write strobe acts at its end
// through end_write_cycle, which hands the word to take_command or, inside a multi-cycle sequence,
// to take_pending. Those set the mode that decides what later reads return. Registers, pending
// sequence and counters live in the mapped ChipState, whereas the decoded configuration and
// geometry are cached per process.
constexpr uint32_t control_off = 0, control_idle = 1, control_write = 3, control_read = 5;
constexpr uint32_t strobe_length = 9;
constexpr uint16_t cmd_read_array = 0xFF, cmd_read_id = 0x90, cmd_read_status = 0x70,
                   cmd_clear_status = 0x50, cmd_erase_setup = 0x20, cmd_lock_setup = 0x60,
                   cmd_buffer_setup = 0xE8, cmd_confirm = 0xD0, cmd_lock_set = 0x01;
// 0x3A is 0x20, 0x10, 0x08 and 0x02, so clearing drops the erase, program and locked bits and
// leaves ready (0x80) standing.
constexpr uint16_t sr_clear_mask = 0x3A;
constexpr uint32_t buffer_words = 32;
// The low half is zero, so or-ing this into a 16-bit word leaves the data intact.
constexpr uint32_t junk_high = 0xA5C30000u;
// Marks a buffer setup without a block. It cannot collide with an index, which stays below
// max_blocks.
constexpr uint32_t none = 0xFFFFFFFFu;

constexpr size_t array_bytes = size_t{word_count} * sizeof(uint16_t);

// Null is accepted because a chip may go away with its array unmapped after a failure, or without
// its program counts ever having been needed.
void unmap_file(void *p, size_t size) {
    if (p != nullptr) {
        ::munmap(p, size);
    }
}

// One static value, so that member() can return a reference that outlives the call when the key is
// absent.
const Json::Value &null_value() {
    static const Json::Value v;
    return v;
}

// Anything but an object yields the fallback, which lets a card without a "nor" section decode to
// the defaults.
uint32_t member_u32(const Json::Value &obj, const char *key, uint32_t fallback) {
    return obj.isObject() ? json_u32(obj, key, fallback) : fallback;
}

const Json::Value &member(const Json::Value &obj, const char *key) {
    return obj.isObject() && obj.isMember(key) ? obj[key] : null_value();
}

// A boolean key; a value that is no boolean or number counts as absent.
bool flag(const Json::Value &obj, const char *key) {
    const Json::Value &v = member(obj, key);
    return v.isConvertibleTo(Json::booleanValue) && v.asBool();
}

// The document holds byte addresses and the chip works in words, hence the shift: byte address
// 0x20000 becomes word 0x10000. The mask keeps the result inside the array. A key that holds no
// object leaves the trigger off.
Config::Trigger trigger(const Json::Value &obj, const char *key, const char *at, const char *count,
                        uint32_t fallback) {
    const Json::Value &v = member(obj, key);
    Config::Trigger t;
    t.on = v.isObject();
    if (t.on) {
        t.word = (member_u32(v, at, none) >> 1) & address_mask;
        t.count = member_u32(v, count, fallback);
    }
    return t;
}

// Appends a run of equal blocks after those already present, so calls must come in address order.
// The bound on g.count keeps the run inside the fixed arrays.
void add_blocks(Geometry &g, uint32_t first_word, int count, uint32_t words) {
    for (int i = 0; i < count && g.count < max_blocks; ++i) {
        g.first_word[g.count] = first_word + static_cast<uint32_t>(i) * words;
        g.words[g.count] = words;
        ++g.count;
    }
}

}  // namespace

// Linear scan. The first comparison keeps the unsigned subtraction from wrapping for words below
// the block. With 0x10000-word blocks from 0, word 0x10005 fails block 0 and lies 5 words into
// block 1. A word past the last block gives -1.
int Geometry::block_of(uint32_t word) const {
    for (int i = 0; i < count; ++i) {
        if (word >= first_word[i] && word - first_word[i] < words[i]) {
            return i;
        }
    }
    return -1;
}

// Each layout must cover the whole array, so that a masked address finds a block. For 0x8919, 255
// * 0x10000 + 4 * 0x4000 = 0x1000000 words, exactly word_count, with the small blocks at the top;
// 0x891C has them at the bottom.
Geometry geometry_for(uint16_t device_id) {
    constexpr uint32_t large = 0x10000, small = 0x4000;  // words
    Geometry g;
    if (device_id == 0x8919) {
        add_blocks(g, 0, 255, large);
        add_blocks(g, 255 * large, 4, small);
    } else if (device_id == 0x891C) {
        add_blocks(g, 0, 4, small);
        add_blocks(g, 4 * small, 255, large);
    } else {
        // 0x1000000 / 0x10000 gives 256 blocks.
        add_blocks(g, 0, static_cast<int>(word_count / large), large);  // uniform 128 KiB
    }
    return g;
}

Config decode_config(const Json::Value &nor) {
    Config c;
    c.device_id = static_cast<uint16_t>(member_u32(nor, "device_id", 0x8919));
    c.absent = flag(nor, "absent");
    c.junk_high = flag(nor, "junk_high");
    c.never_ready = flag(nor, "never_ready");
    c.busy = member_u32(nor, "busy", 0);
    c.buffer_busy = member_u32(nor, "buffer_busy", 0);
    const Json::Value &unlock = member(nor, "unlock");
    const std::string mode = unlock.isString() ? unlock.asString() : std::string();
    // A missing key, a value that is no string and an unknown word all select ok.
    c.unlock = mode == "fails"         ? Config::Unlock::fails
               : mode == "ineffective" ? Config::Unlock::ineffective
                                       : Config::Unlock::ok;
    // The default of 0 flips the bit from the first read on, while the two failure triggers
    // default to one failing attempt.
    c.flip = trigger(nor, "flip", "address", "after", 0);
    c.erase_fail = trigger(nor, "erase_fail", "block", "count", 1);
    c.program_fail = trigger(nor, "program_fail", "block", "count", 1);
    return c;
}

// The slow path of get(), taken when no chip is cached for this node at the current revision.
// Stale pointers are dropped first, then the owner is resolved, its chip built if needed, and the
// result cached under the asking node.
Chip *Chip::find(System &sys, int node) {
    // One chip object per card and state directory, kept while the card files it points
    // into stay mapped (a move to another state directory drops them, and so the chips with
    // their own files); which node owns a card's chip is looked up in the document once per
    // state revision. The files' epoch moves only with the revision, so the chips served at
    // one revision stay valid through it.
    // Never destroyed: the process's exit drops the mappings at once, cheaper than an unmap
    // per chip in the static destructors.
    static auto &chips = *new std::array<std::unique_ptr<Chip>, node_count>;
    static uint64_t chips_epoch = 0;
    if (!System::valid_node(node) || sys.dir().empty()) {
        return nullptr;
    }
    if (served_.revision != sys.revision()) {
        std::fill(std::begin(served_.chips), std::end(served_.chips), nullptr);
        served_.revision = sys.revision();
    }
    // The cached pointers must go together with the chips, since they point at objects that
    // reset() destroys here. The chips go because their st_ points into card files that are no
    // longer the current ones.
    if (const uint64_t epoch = card_files_epoch(sys); epoch != chips_epoch) {
        std::fill(std::begin(served_.chips), std::end(served_.chips), nullptr);
        for (auto &c : chips) {
            c.reset();
        }
        chips_epoch = epoch;
    }
    // The virtual controllers of one card share its chip.
    int owner = node;
    const Json::Value &card = static_cast<const System &>(sys).card(node);
    // Only one step is followed: the owner's own "nor_of" is not consulted. With nor_of 0 on node
    // 1, both nodes get chips[0]. A key naming the node itself or an invalid node leaves it on its
    // own chip.
    if (card.isObject() && card.isMember("nor_of")) {
        const int named = static_cast<int>(json_u32(card, "nor_of", 0));
        if (named != node && System::valid_node(named)) {
            owner = named;
        }
    }
    if (!chips[owner]) {
        std::unique_ptr<Chip> chip(new Chip(sys, owner));
        // Nothing is cached on failure, so a later call tries again; the local pointer's
        // destructor unmaps an array that did get mapped.
        if (chip->st_ == nullptr || chip->array_ == nullptr) {
            return nullptr;
        }
        chips[owner] = std::move(chip);
    }
    Chip *chip = chips[owner].get();
    // Must precede ensure_power_up(), because powering up takes the block geometry for the lock
    // bits from the decoded configuration.
    chip->refresh_config();
    served_.chips[node] = chip;
    chip->ensure_power_up();
    return chip;
}

void Chip::refresh_config() {
    if (cfg_revision_ != sys_.revision()) {
        cfg_ = decode_config(config());
        cfg_revision_ = sys_.revision();
    }
}

Chip::Chip(System &sys, int node) : sys_(sys), node_(node) {
    st_ = card_state<ChipState>(sys, node, CardRegion::nor_chip);
    array_ = static_cast<uint16_t *>(map_shared_file(files() + "-array", array_bytes));
}

// The program counts take one byte per word, so their size is word_count itself. st_ is left
// alone, as the chip did not map it.
Chip::~Chip() {
    unmap_file(array_, array_bytes);
    unmap_file(programs_, word_count);
}

std::string Chip::files() const {
    return sys_.dir() + "/nor/card-" + std::to_string(node_);
}

// A failed mapping leaves the pointer null, so the next call tries again. Callers must handle
// null.
uint8_t *Chip::programs() {
    if (programs_ == nullptr) {
        programs_ = static_cast<uint8_t *>(map_shared_file(files() + "-programs", word_count));
    }
    return programs_;
}

uint32_t Chip::program_count(uint32_t word_address) {
    const uint8_t *counts = programs();
    return counts == nullptr ? 0 : counts[word_address & address_mask];
}

const Json::Value &Chip::config() const {
    const Json::Value &card = static_cast<const System &>(sys_).card(node_);
    return member(card, "nor");
}

// Rebuilt only when the device id changes. The valid flag is needed because a configured id of 0
// would equal the initial geometry_id_ and pass for already built. The returned reference is to
// the member, so a later rebuild changes what it shows.
const Geometry &Chip::geometry() {
    const uint16_t id = cfg_.device_id;
    if (!geometry_valid_ || id != geometry_id_) {
        geometry_ = geometry_for(id);
        geometry_id_ = id;
        geometry_valid_ = true;
    }
    return geometry_;
}

// Stored 0x0000 reads as 0xFFFF. The cast drops the high bits that integer promotion sets before
// the complement.
uint16_t Chip::word(uint32_t word_address) const {
    return static_cast<uint16_t>(~array_[word_address & address_mask]);
}

void Chip::set_word(uint32_t word_address, uint16_t value) {
    array_[word_address & address_mask] = static_cast<uint16_t>(~value);
}

void Chip::clear_content() {
    std::memset(array_, 0, word_count * sizeof(uint16_t));
}

// content_done outlives a power cycle, so the configured content is written once per state file
// and a later power-up does not overwrite what has been programmed since.
void Chip::power_up() {
    power_cycle();
    if (st_->content_done == 0) {
        write_initial_content(*this, config());
        st_->content_done = 1;
    }
}

// Wipes the whole state and restores only what must survive: the two done flags. Attempt counts go
// back to zero, so injected erase and program failures start over.
void Chip::power_cycle() {
    const uint32_t content_done = st_->content_done;
    const uint32_t fw_defaults_done = st_->fw_defaults_done;
    std::memset(st_, 0, sizeof *st_);
    st_->content_done = content_done;
    st_->fw_defaults_done = fw_defaults_done;
    st_->sr = sr_ready;
    st_->mode = mode_array;
    st_->pending = pending_none;
    const Geometry &g = geometry();
    const Json::Value &locked = member(config(), "locked");
    if (locked.isString() && locked.asString() == "all") {
        std::memset(st_->locked, 1, sizeof st_->locked);
    } else if (locked.isArray()) {
        for (const Json::Value &a : locked) {
            // Entries are byte addresses anywhere in a block: under the default geometry 0x20000
            // and 0x3FFFE both lock block 1.
            const int b = g.block_of((a.asUInt() >> 1) & address_mask);
            if (b >= 0) {
                st_->locked[b] = 1;
            }
        }
    }
    // The memset cleared the magic too. Without this the next get() would power the chip up again
    // and lose the counters.
    st_->magic = state_magic;
}

// Only records and reports; the caller decides whether the cycle goes on. Text longer than
// last_error is cut to fit.
void Chip::protocol_error(const char *what) {
    ++st_->protocol_errors;
    std::snprintf(st_->last_error, sizeof st_->last_error, "%s", what);
    std::fprintf(stderr, "zcdsim: NOR of node %d: protocol error: %s\n", node_, what);
}

// Not counted as an access, unlike data and control writes. The value is range-checked only when a
// strobe uses it.
void Chip::write_address(uint32_t value) {
    st_->address = value;
}

// Holds the value until a write strobe ends, so the last data write before that point is the one
// that counts.
void Chip::write_data(uint32_t value) {
    st_->data_written = value;
    ++st_->accesses;
    ++st_->cycle_accesses;
}

// Returns what the last read strobe latched and never looks at the array, so repeated reads give
// the same word and do not advance busy or flip counts.
uint32_t Chip::read_data() {
    ++st_->accesses;
    ++st_->cycle_accesses;
    const uint32_t high = cfg_.junk_high ? junk_high : 0;
    return (st_->data_latched & 0xFFFF) | high;
}

// The last bucket collects every longer cycle. A write cycle of one data write, nine strobe writes
// and the return to idle lands in bucket 11.
void Chip::count_cycle() {
    const uint32_t n = st_->cycle_accesses;
    ++st_->cycles_by_accesses[n < access_histogram_size ? n : access_histogram_size - 1];
    st_->cycle_accesses = 0;
}

// The legal path is off, idle, nine writes of one strobe value, then idle again. The previous
// value decides what a write means, so rejected transitions put it back.
void Chip::write_control(uint32_t value) {
    ++st_->accesses;
    ++st_->cycle_accesses;
    const uint32_t prev = st_->control;
    st_->control = value;
    // Closing the window never reaches end_write_cycle(), so an unfinished write has no effect on
    // the flash and no cycle is counted.
    if (value == control_off) {
        st_->strobes = 0;  // a strobe in progress is dropped
        st_->cycle_accesses = 0;
        return;
    }
    // Control stays off, so each further strobe write is reported as well until the window is
    // enabled.
    if ((value == control_write || value == control_read) && prev == control_off) {
        st_->control = prev;
        protocol_error("strobe while the window is closed");
        return;
    }
    if (value == control_idle && (prev == control_off || prev == control_idle)) {
        st_->cycle_accesses = 0;  // enabling the window is no part of a cycle
        return;
    }
    if (value == control_write && prev == control_idle) {
        st_->strobes = 1;
        return;
    }
    // The data is latched on the first strobe write, so the address must be set before it;
    // changing it later in the strobe does not affect this read.
    if (value == control_read && prev == control_idle) {
        st_->strobes = 1;
        start_read();
        return;
    }
    if ((value == control_write || value == control_read) && prev == value) {
        ++st_->strobes;
        return;
    }
    // The first strobe write set the count to 1 and eight repeats bring it to 9.
    if (value == control_idle && (prev == control_write || prev == control_read)) {
        if (st_->strobes != strobe_length) {
            protocol_error("strobe of other than nine writes");
        }
        st_->strobes = 0;
        if (prev == control_write) {
            ++st_->write_cycles;
            end_write_cycle();
        } else {
            ++st_->read_cycles;
        }
        count_cycle();
        return;
    }
    // A jump from write to read, for example, is undone: the write strobe stays in progress with
    // its count and can still be completed.
    st_->control = prev;
    protocol_error("control transition not in the protocol");
}

void Chip::end_write_cycle() {
    // The cycle goes on with the masked address: 0x1000005 acts on word 5.
    if (st_->address > address_mask) {
        protocol_error("address out of range");
    }
    const uint32_t word_address = st_->address & address_mask;
    const uint16_t value = static_cast<uint16_t>(st_->data_written & 0xFFFF);
    // A ring: log_next keeps counting, so entry 1024 overwrites slot 0. The entry is taken before
    // the command runs, because that changes mode and pending.
    CommandLogEntry &entry = st_->log[st_->log_next % command_log_size];
    entry = CommandLogEntry{word_address, value, st_->mode, st_->pending};
    ++st_->log_next;
    // Inside a sequence the value is an argument, not a command: 0xFF as buffer data must not
    // switch the chip to read-array mode.
    if (st_->pending != pending_none) {
        take_pending(value, word_address);
    } else {
        take_command(value, word_address);
    }
}

// Only the low byte selects the command. The setup commands also change the read mode, so polling
// right after them sees status or buffer availability instead of array data.
void Chip::take_command(uint16_t value, uint32_t word_address) {
    switch (value & 0xFF) {
        case cmd_read_array:
            st_->mode = mode_array;
            break;
        case cmd_read_id:
            st_->mode = mode_id;
            break;
        case cmd_read_status:
            st_->mode = mode_status;
            break;
        // The read mode is left as it was.
        case cmd_clear_status:
            st_->sr = static_cast<uint16_t>(st_->sr & ~sr_clear_mask);
            break;
        case cmd_erase_setup:
            st_->pending = pending_erase;
            st_->mode = mode_status;
            break;
        case cmd_lock_setup:
            st_->pending = pending_lock;
            st_->mode = mode_status;
            break;
        // Remembers the block, which the data and confirm cycles must match. The busy count is
        // loaded only here; a repeated setup goes to take_pending(), which leaves it alone, so
        // polling makes progress. With buffer_busy 2, two reads answer 0 and the third 0x80.
        case cmd_buffer_setup: {
            const int block = geometry().block_of(word_address);
            st_->pending = pending_buffer_setup;
            st_->buffer_block = block < 0 ? none : static_cast<uint32_t>(block);
            st_->buffer_busy_left = cfg_.buffer_busy;
            st_->mode = mode_xsr;
            break;
        }
        // sr_sequence_error is 0x30, the erase and program error bits together.
        default:
            st_->sr |= sr_sequence_error;
            st_->mode = mode_status;
            break;
    }
}

// Advances a sequence by one cycle. Erase and lock end with their second cycle whatever its value;
// a buffered program runs through setup, word count, data and confirm. The whole 16-bit value is
// compared here, not just its low byte.
void Chip::take_pending(uint16_t value, uint32_t word_address) {
    const uint8_t pending = st_->pending;
    switch (pending) {
        case pending_erase:
            st_->pending = pending_none;
            st_->mode = mode_status;
            if (value == cmd_confirm) {
                erase_block(word_address);
            } else {
                st_->sr |= sr_sequence_error;
            }
            break;
        case pending_lock:
            st_->pending = pending_none;
            st_->mode = mode_status;
            if (value == cmd_confirm) {
                unlock_block(word_address);
            } else if (value == cmd_lock_set) {
                const int block = geometry().block_of(word_address);
                if (block >= 0) {
                    st_->locked[block] = 1;
                }
            } else {
                st_->sr |= sr_sequence_error;
            }
            break;
        case pending_buffer_setup:
            if (value == cmd_buffer_setup) {
                break;  // the library repeats the setup until a buffer is free
            }
            // The cycle carries the word count minus one: 0 means one word, 31 means 32. The limit
            // also keeps the data cycles within the 32-entry buffer arrays.
            if (value < buffer_words) {
                st_->pending = pending_buffer_data;
                st_->buffer_expected = value + 1u;
                st_->buffer_taken = 0;
                st_->buffer_bad = st_->buffer_block == none ? 1 : 0;
            } else {
                st_->pending = pending_none;
                st_->sr |= sr_sequence_error;
                st_->mode = mode_status;
            }
            break;
        case pending_buffer_data: {
            const uint32_t i = st_->buffer_taken;
            const Geometry &g = geometry();
            const bool in_block = st_->buffer_block != none &&
                                  g.block_of(word_address) == static_cast<int>(st_->buffer_block);
            // The words must share one aligned group of 32, in any order. After a first word at
            // 0x1005, 0x101F fits (both divide to 0x80) but 0x1020 does not (0x81).
            const bool in_group =
                i == 0 || (word_address / buffer_words == st_->buffer_address[0] / buffer_words);
            // The fault is only remembered, so the remaining data cycles are still taken as data
            // and not as commands. confirm_buffer() reports it.
            if (!in_block || !in_group) {
                st_->buffer_bad = 1;
            }
            st_->buffer_address[i] = word_address;
            st_->buffer_value[i] = value;
            st_->buffer_taken = i + 1;
            if (st_->buffer_taken == st_->buffer_expected) {
                st_->pending = pending_buffer_confirm;
            }
            break;
        }
        // The confirm address may be any word of the block named at setup.
        case pending_buffer_confirm:
            st_->pending = pending_none;
            st_->mode = mode_status;
            if (value == cmd_confirm && st_->buffer_block != none &&
                geometry().block_of(word_address) == static_cast<int>(st_->buffer_block)) {
                confirm_buffer(word_address);
            } else {
                st_->sr |= sr_sequence_error;  // the words are dropped
            }
            break;
        default:
            st_->pending = pending_none;
            break;
    }
}

// Busy polls are loaded for failed erases too, so the host has to wait before it sees the error.
void Chip::erase_block(uint32_t word_address) {
    st_->busy_left = cfg_.busy;
    const Geometry &g = geometry();
    const int block = g.block_of(word_address);
    if (block < 0) {
        st_->sr |= sr_sequence_error;
        return;
    }
    // Counted before the outcome is known, so an attempt on a locked block also uses up an
    // injected failure. With count 1 the first attempt fails and the second can succeed.
    const uint32_t attempt = ++st_->erase_attempts[block];
    const Config::Trigger &fail = cfg_.erase_fail;
    const bool injected = fail.on && g.block_of(fail.word) == block && attempt <= fail.count;
    if (st_->locked[block] != 0) {
        st_->sr |= sr_erase_error | sr_locked;
    } else if (injected) {
        st_->sr |= sr_erase_error;
    } else {
        // The complement store: erased words are zero.
        std::memset(array_ + g.first_word[block], 0, g.words[block] * sizeof(uint16_t));
        ++st_->erase_count[block];
        ++st_->erases;
    }
}

void Chip::unlock_block(uint32_t word_address) {
    st_->busy_left = cfg_.busy;
    const int block = geometry().block_of(word_address);
    if (block < 0) {
        st_->sr |= sr_sequence_error;
        return;
    }
    // "fails" reports a program error and keeps the lock. "ineffective" keeps it without setting
    // an error bit, so it shows only in the ID read or when an erase or program is refused.
    if (cfg_.unlock == Config::Unlock::fails) {
        st_->sr |= sr_program_error;
    } else if (cfg_.unlock != Config::Unlock::ineffective) {
        st_->locked[block] = 0;
    }
}

// The caller has matched the address to the buffer's block, so the index is valid here. The errors
// are tested in order and exclude each other: a bad buffer on a locked block reports only the
// sequence error. In each error case the array stays untouched.
void Chip::confirm_buffer(uint32_t word_address) {
    st_->busy_left = cfg_.busy;
    const Geometry &g = geometry();
    const int block = g.block_of(word_address);
    const uint32_t attempt = ++st_->program_attempts[block];
    const Config::Trigger &fail = cfg_.program_fail;
    const bool injected = fail.on && g.block_of(fail.word) == block && attempt <= fail.count;
    if (st_->buffer_bad != 0) {
        st_->sr |= sr_sequence_error;
    } else if (st_->locked[block] != 0) {
        st_->sr |= sr_program_error | sr_locked;
    } else if (injected) {
        st_->sr |= sr_program_error;
    } else {
        // May be null, in which case the words are still programmed, just not counted. Programming
        // 0x1234 over an erased word gives 0x1234; 0x00FF on top of that gives 0x0034.
        uint8_t *counts = programs();
        for (uint32_t i = 0; i < st_->buffer_taken; ++i) {
            const uint32_t a = st_->buffer_address[i];
            // Programming only clears bits, so a missing erase shows in the verification.
            set_word(a, static_cast<uint16_t>(word(a) & st_->buffer_value[i]));
            // Stops at 255 instead of wrapping to 0, which would read as never programmed.
            if (counts != nullptr && counts[a] != 0xFF) {
                ++counts[a];
            }
        }
        ++st_->programs;
    }
    st_->buffer_taken = 0;
}

// Computes the answer once per strobe, so the busy and flip counters advance per read cycle, not
// per register access.
void Chip::start_read() {
    if (cfg_.absent) {
        st_->data_latched = 0;
        return;
    }
    if (st_->address > address_mask) {
        protocol_error("address out of range");
    }
    const uint32_t word_address = st_->address & address_mask;
    uint16_t out = 0;
    switch (st_->mode) {
        case mode_array: {
            out = word(word_address);
            // Only array-mode reads of this word count. With "after" 2 the first two are correct
            // and the third onward have bit 0 inverted; the stored word does not change.
            if (cfg_.flip.on && cfg_.flip.word == word_address) {
                if (++st_->flip_reads > cfg_.flip.count) {
                    out ^= 1;
                }
            }
            break;
        }
        case mode_status:
            out = st_->sr;
            // never_ready wins and leaves busy_left alone. Otherwise each status read uses up one
            // busy answer: with busy 2, two reads lack 0x80 and the third has it. Error bits show
            // even while busy.
            if (cfg_.never_ready) {
                out = static_cast<uint16_t>(out & ~sr_ready);
            } else if (st_->busy_left > 0) {
                --st_->busy_left;
                out = static_cast<uint16_t>(out & ~sr_ready);
            }
            break;
        case mode_xsr:
            if (st_->buffer_busy_left > 0) {
                --st_->buffer_busy_left;
                out = 0;
            } else {
                out = sr_ready;
            }
            break;
        // Offsets count from the start of the addressed block, so word 0x10002 in the default
        // geometry gives the lock bit of block 1. Offsets past 2 read 0.
        case mode_id: {
            const Geometry &g = geometry();
            const int block = g.block_of(word_address);
            const uint32_t offset = block < 0 ? 0 : word_address - g.first_word[block];
            if (offset == 0) {
                out = manufacturer_code;
            } else if (offset == 1) {
                out = cfg_.device_id;
            } else if (offset == 2 && block >= 0) {
                out = st_->locked[block];
            }
            break;
        }
        default:
            break;
    }
    st_->data_latched = out;
}

}  // namespace zcdsim::nor
