// The TAP controller and the chain behind the card's JTAG pins.
#include "jtag_tap.hpp"

#include <json/value.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "card_file.hpp"
#include "req_registers.hpp"

namespace zcdsim::jtag {

namespace {

// Simulates the TAP and its registers on top of state that lives in a mapped card region. Getting
// a Port powers that state up from the card's configuration when the magic below is not in it. Pin
// writes only store levels, except a TCK change from 0 to 1, which does the work of the state
// being left, picks the next state by TMS and does the work of the state entered. TMS and TDI must
// therefore be written before that TCK write. Capture opens a shift record, shifting fills it, and
// the update closes it into the log.
constexpr uint32_t state_magic = 0x4A544147;  // "JTAG"

// A missing key, or a parent that is no object, gives a shared null value, so lookups can be
// chained and every configuration key can be left out.
const Json::Value &member(const Json::Value &obj, const char *key) {
    static const Json::Value none;
    return obj.isObject() && obj.isMember(key) ? obj[key] : none;
}

uint64_t u64_of(const Json::Value &obj, const char *key, uint64_t fallback) {
    const Json::Value &v = member(obj, key);
    if (v.isUInt64()) {
        return v.asUInt64();
    }
    // Negative numbers get here and wrap: a reset_instruction of -1 becomes all ones, which the
    // mask for 8 bits then cuts to 0xFF.
    if (v.isInt64()) {
        return static_cast<uint64_t>(v.asInt64());
    }
    return fallback;
}

uint32_t low_mask(uint32_t bits) {
    // Shifting a 32-bit value by 32 is undefined, so the full mask is a case of its own.
    return bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
}

bool is_shift(uint32_t state) {
    return state == dr_shift || state == ir_shift;
}

}  // namespace

uint32_t next_state(uint32_t state, uint32_t tms) {
    // Successors by TMS 0 and TMS 1, in the numbering of the states.
    static constexpr uint8_t graph[state_count][2] = {
        {idle, reset},         {idle, dr_select},     {dr_capture, ir_select},
        {dr_shift, dr_exit1},  {dr_shift, dr_exit1},  {dr_pause, dr_update},
        {dr_pause, dr_exit2},  {dr_shift, dr_update}, {idle, dr_select},
        {ir_capture, reset},   {ir_shift, ir_exit1},  {ir_shift, ir_exit1},
        {ir_pause, ir_update}, {ir_pause, ir_exit2},  {ir_shift, ir_update},
        {idle, dr_select},
    };
    // The remainder keeps a state number read from the mapped file inside the table. Five edges
    // with TMS 1 reach reset from any state, for example dr_shift, dr_exit1, dr_update, dr_select,
    // ir_select, reset.
    return graph[state % state_count][tms & 1];
}

std::optional<Port> Port::get(System &sys, int node) {
    if (!System::valid_node(node)) {
        return std::nullopt;
    }
    auto *st = card_state<PortState>(sys, node, CardRegion::jtag);
    if (st == nullptr) {
        return std::nullopt;
    }
    Port port(sys, node, st);
    port.ensure_power_up();
    return port;
}

void Port::ensure_power_up() {
    if (st_->magic != state_magic) {
        power_cycle();
    }
}

void Port::power_cycle() {
    std::memset(static_cast<void *>(st_), 0, sizeof *st_);
    const Json::Value &card = static_cast<const System &>(sys_).card(node_);
    const Json::Value &cfg = member(card, "jtag");
    st_->ir_length = static_cast<uint32_t>(u64_of(cfg, "ir_length", 8));
    // The length is settled before the values below are masked with it; 0 or more than 32 falls
    // back to 8.
    if (st_->ir_length == 0 || st_->ir_length > 32) {
        st_->ir_length = 8;
    }
    st_->ir_capture =
        static_cast<uint32_t>(u64_of(cfg, "ir_capture", 1)) & low_mask(st_->ir_length);
    st_->reset_instruction = static_cast<uint32_t>(u64_of(cfg, "reset_instruction", 0xFFFFFFFFu)) &
                             low_mask(st_->ir_length);
    // Only bit 0 of the configured number counts, and -1 is kept apart as "not stuck".
    st_->tdo_stuck = member(cfg, "tdo_stuck").isIntegral()
                         ? static_cast<int32_t>(member(cfg, "tdo_stuck").asInt() & 1)
                         : -1;
    st_->direct_tdo_readable = member(cfg, "direct_tdo_readable").asBool() ? 1 : 0;
    st_->ignore_enable = member(cfg, "ignore_enable").asBool() ? 1 : 0;
    st_->done_stuck = member(cfg, "done_stuck").asBool() ? 1 : 0;
    const Json::Value &list = member(cfg, "instructions");
    if (list.isArray()) {
        for (const Json::Value &item : list) {
            if (st_->instruction_count == max_instructions) {
                break;
            }
            Instruction &ins = st_->instructions[st_->instruction_count++];
            ins.ir = static_cast<uint32_t>(u64_of(item, "ir", 0)) & low_mask(st_->ir_length);
            ins.length = static_cast<uint32_t>(u64_of(item, "length", 1));
            // The length serves as a modulus and as a bound on reg_bits, so it must stay between 1
            // and max_register_bits.
            if (ins.length == 0 || ins.length > max_register_bits) {
                ins.length = 1;
            }
            ins.capture = u64_of(item, "capture", 0);
            ins.wrong_capture = u64_of(item, "wrong_capture", 0);
            ins.wrong_count = static_cast<uint32_t>(u64_of(item, "wrong_count", 0));
            ins.done_bit =
                member(item, "done_bit").isIntegral() ? member(item, "done_bit").asInt() : -1;
            ins.program = member(item, "program").asBool() ? 1 : 0;
        }
    }
    st_->state = reset;
    st_->instruction = st_->reset_instruction;
    st_->selected = -1;
    // The magic is written last because it marks the state as ready; ensure_power_up would
    // otherwise accept a state that was never filled.
    st_->magic = state_magic;
}

void Port::protocol_error(const char *what) {
    ++st_->protocol_errors;
    std::snprintf(st_->last_error, sizeof st_->last_error, "%s", what);
    std::fprintf(stderr, "zcdsim: JTAG protocol error on card %d: %s\n", node_, what);
}

void Port::write_pin(uint32_t offset, uint32_t value) {
    ++st_->accesses;
    const uint32_t bit = value & 1;
    if (offset == reg_enable) {
        st_->enable = bit;
        return;
    }
    ++st_->pin_writes;
    // Writes to the enable register have returned already, so a disabled port can still be
    // enabled. A refused write leaves the stored levels alone, and a refused TCK write cannot
    // cause an edge.
    if (st_->enable == 0 && st_->ignore_enable == 0) {
        protocol_error("pin written while JTAG is disabled");
        return;
    }
    switch (offset) {
        case reg_tck: {
            const uint32_t was = st_->tck;
            st_->tck = bit;
            // Only a change counts: writing 1 twice gives one edge, and the falling edge does
            // nothing but store the level.
            if (was == 0 && bit == 1) {
                rising_edge();
            }
            break;
        }
        case reg_tms:
            st_->tms = bit;
            break;
        case reg_tdi:
            st_->tdi = bit;
            break;
        default:
            protocol_error("write to a read-only pin register");
            break;
    }
}

uint32_t Port::read_pin(uint32_t offset) const {
    switch (offset) {
        case reg_enable:
            return st_->enable;
        case reg_tck:
            return st_->tck;
        case reg_tms:
            return st_->tms;
        case reg_tdi:
            return st_->tdi;
        default:
            return 0;
    }
}

uint32_t Port::read_tdo(bool through_window) {
    // A read through the window also paid for its select write.
    st_->accesses += through_window ? 2 : 1;
    ++st_->tdo_reads;
    // The marker is returned before the state is looked at, so such a read counts in tdo_reads but
    // not in idle_tdo_reads.
    if (!through_window && st_->direct_tdo_readable == 0 && card_indirect(sys_, node_)) {
        return register_indirect_marker;
    }
    if (!is_shift(st_->state)) {
        ++st_->idle_tdo_reads;
        return tdo_high_bits | (st_->tdo_stuck >= 0 ? static_cast<uint32_t>(st_->tdo_stuck) : 0);
    }
    // Reading does not shift. The first bit is visible as soon as Shift is entered, and it stays
    // until the next rising edge.
    const uint32_t live = st_->length == 0 ? 0 : st_->reg_bits[st_->head];
    return tdo_high_bits | (st_->tdo_stuck >= 0 ? static_cast<uint32_t>(st_->tdo_stuck) : live);
}

void Port::rising_edge() {
    ++st_->rising_edges;
    ++st_->edges_by_state[st_->state % state_count];
    // The work is chosen by the state before the move, so the edge that enters Shift moves no bit
    // and the edge that leaves it moves the last one: 8 bits take 8 edges in Shift, the eighth
    // with TMS 1.
    switch (st_->state) {
        case ir_capture:
            capture(true);
            break;
        case dr_capture:
            capture(false);
            break;
        case dr_shift:
        case ir_shift:
            if (st_->length != 0) {
                const uint8_t out = st_->reg_bits[st_->head];
                // The bit entering at the top takes the place of the bit leaving at bit 0.
                st_->reg_bits[st_->head] = static_cast<uint8_t>(st_->tdi);
                // Moving head renumbers the bits instead of moving them. With length 4 and head 3,
                // slot 3 held bit 0; after head wraps to 0, the same slot is bit 3, the top, and
                // holds the new TDI bit.
                st_->head = (st_->head + 1) % st_->length;
                ShiftRecord &cur = st_->current;
                // Later bits are counted but not recorded, as a shift by 64 or more would be
                // undefined.
                if (cur.bits < 64) {
                    cur.tdi |= static_cast<uint64_t>(st_->tdi) << cur.bits;
                    cur.tdo |= static_cast<uint64_t>(out) << cur.bits;
                }
                ++cur.bits;
            }
            break;
        default:
            break;
    }
    enter(next_state(st_->state, st_->tms));
}

void Port::enter(uint32_t next) {
    st_->state = next;
    if (st_->state_count_entered < state_log_size) {
        st_->states[st_->state_count_entered] = static_cast<uint8_t>(next);
    }
    ++st_->state_count_entered;
    switch (next) {
        case ir_update:
            update(true);
            break;
        case dr_update:
            update(false);
            break;
        case reset:
            if (st_->in_sequence) {
                end_sequence(false);
            }
            st_->instruction = st_->reset_instruction;
            break;
        default:
            break;
    }
}

uint64_t Port::capture_value(Instruction &ins) {
    ++ins.captures;
    // captures is already incremented, so a wrong_count of 2 spoils the first and second capture
    // and the third is right.
    uint64_t value = ins.captures <= ins.wrong_count ? ins.wrong_capture : ins.capture;
    // The done flag is put in last and so shows even in a wrong capture; a done_bit outside 0 to
    // 63 is ignored.
    if (ins.done_bit >= 0 && ins.done_bit < 64) {
        const uint64_t bit = uint64_t{1} << ins.done_bit;
        value = st_->done ? value | bit : value & ~bit;
    }
    return value;
}

void Port::capture(bool ir) {
    if (st_->in_sequence) {
        end_sequence(false);
    }
    uint64_t value = 0;
    st_->selected = -1;
    if (ir) {
        st_->length = st_->ir_length;
        value = st_->ir_capture;
    } else {
        st_->length = 1;  // bypass
        for (uint32_t i = 0; i < st_->instruction_count; ++i) {
            Instruction &ins = st_->instructions[i];
            // The first entry with a matching code wins, so a duplicate further down the list is
            // never selected.
            if (ins.ir == st_->instruction) {
                st_->selected = static_cast<int32_t>(i);
                st_->length = ins.length;
                value = capture_value(ins);
                break;
            }
        }
    }
    st_->head = 0;
    // With head at 0, slot k is bit k. The capture value covers 64 bits, and longer registers are
    // filled with zeros, which also removes what the previous sequence left.
    for (uint32_t k = 0; k < st_->length; ++k) {
        st_->reg_bits[k] = k < 64 ? static_cast<uint8_t>((value >> k) & 1) : 0;
    }
    st_->current = ShiftRecord{};
    st_->current.ir = ir ? 1 : 0;
    st_->current.instruction = st_->instruction;
    st_->in_sequence = 1;
}

uint32_t Port::shift_value(uint32_t bits) const {
    uint32_t v = 0;
    for (uint32_t k = 0; k < bits && k < 32 && k < st_->length; ++k) {
        v |= static_cast<uint32_t>(st_->reg_bits[(st_->head + k) % st_->length]) << k;
    }
    return v;
}

void Port::update(bool ir) {
    if (ir) {
        // The whole register is latched, however few bits were shifted. With 8 bits, a capture of
        // 0x01 and only the four bits of 0xA shifted in, the instruction becomes 0xA0.
        st_->instruction = shift_value(st_->ir_length) & low_mask(st_->ir_length);
        st_->current.instruction = st_->instruction;
    } else if (st_->selected >= 0 && st_->instructions[st_->selected].program != 0) {
        // Registers are packed without padding: after one of 12 bits, the next starts at bit 4 of
        // byte 1. Bits are merged with OR, which relies on power_cycle having zeroed the memory.
        // Bits beyond its end are dropped.
        for (uint32_t k = 0; k < st_->length && st_->config_bits < config_memory_bits; ++k) {
            const uint32_t bit = st_->reg_bits[(st_->head + k) % st_->length];
            uint8_t &byte = st_->config_memory[st_->config_bits / 8];
            byte = static_cast<uint8_t>(byte | bit << (st_->config_bits % 8));
            ++st_->config_bits;
        }
        // One applied program register is enough to set the flag, and it stays set until
        // power_cycle.
        if (st_->done_stuck == 0) {
            st_->done = 1;
        }
    }
    if (st_->in_sequence) {
        end_sequence(true);
    }
}

void Port::end_sequence(bool updated) {
    // Set before the copy below, since the log receives the record by value.
    st_->current.updated = updated ? 1 : 0;
    if (st_->shift_count < shift_log_size) {
        st_->shifts[st_->shift_count] = st_->current;
    }
    ++st_->shift_count;
    st_->in_sequence = 0;
}

}  // namespace zcdsim::jtag
