// Register requests 'h'47 (read) and 'h'48 (write) on the card's 64 KiB register file, the
// register hook registry, and the two registers every card has: the indirect window (select
// at 0x8FFC, data at 0x803C) and the firmware version register at 0x9208.
//
// Record (40 bytes): +16 window offset, +20 width code (2: 32-bit, 3: 64-bit), +24 zero,
// +28 the caller's process id, +32 the u64 value (written for 'h'48, answered for 'h'47).
//
// Choices where the driver's behaviour is open: another width code, an offset that is not a
// multiple of 4, or an access reaching past the window answers EINVAL. The window's data
// register answers 0 when the select register names an offset past the window; writes to it
// are plain storage.
#include "req_registers.hpp"

#include <json/value.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

#include "card_file.hpp"

namespace zcdsim {

namespace {

constexpr size_t rec_offset = 16;
constexpr size_t rec_width = 20;
constexpr size_t rec_value = 32;

constexpr uint32_t word_count = register_window_size / 4;
// The card file's flag that the register file holds the card state's initial values.
constexpr uint32_t init_marker = 0x52454731;  // "REG1"

const RegisterHook *&slot(uint32_t word) {
    static const RegisterHook *slots[word_count] = {};
    return slots[word];
}

uint32_t load32(const uint8_t *p) {
    uint32_t v;
    std::memcpy(&v, p, sizeof v);  // little-endian host, as the card's registers
    return v;
}

void save32(uint8_t *p, uint32_t v) {
    // A store of the value a register already holds would still make its page of the shared
    // card file dirty, and every process pays a page fault for the first write to a page.
    if (load32(p) != v) {
        std::memcpy(p, &v, sizeof v);
    }
}

const Json::Value &register_state(const System &sys, int node) {
    static const Json::Value none;
    const Json::Value &card = sys.card(node);
    if (!card.isObject() || !card.isMember("registers")) {
        return none;
    }
    const Json::Value &regs = card["registers"];
    return regs.isObject() ? regs : none;
}

uint8_t *initialised_register_file(System &sys, int node) {
    uint8_t *file = card_region(sys, node, CardRegion::registers);
    CardFlags *flags = card_state<CardFlags>(sys, node, CardRegion::flags);
    if (file == nullptr || flags->registers_initialised == init_marker) {
        return file;
    }
    const Json::Value &values = register_state(sys, node)["values"];
    if (values.isObject()) {
        for (const std::string &key : values.getMemberNames()) {
            const unsigned long offset = std::strtoul(key.c_str(), nullptr, 0);
            if (offset % 4 == 0 && offset + 4 <= register_window_size) {
                save32(file + offset, values[key].asUInt());
            }
        }
    }
    flags->registers_initialised = init_marker;
    return file;
}

// A card's register file and whether the card hides block 0x8000 behind the indirect
// window. Every register transfer needs both, so they are kept per node until the document
// changes or the card files are dropped (a new state directory maps other files). Handlers
// run one at a time, under the engine's lock.
struct CardRegisters {
    uint8_t *file = nullptr;
    bool indirect = false;
};

const CardRegisters &card_registers(System &sys, int node) {
    static uint64_t revision = 0;
    static uint64_t files_epoch = 0;
    static CardRegisters cards[node_count];
    static const CardRegisters none;
    if (revision != sys.revision() || files_epoch != card_files_epoch(sys)) {
        std::fill(std::begin(cards), std::end(cards), CardRegisters{});
        revision = sys.revision();
        files_epoch = card_files_epoch(sys);
    }
    if (!System::valid_node(node)) {
        return none;
    }
    CardRegisters &card = cards[node];
    if (card.file == nullptr) {
        card.file = initialised_register_file(sys, node);
        card.indirect = register_state(sys, node).get("indirect", false).asBool();
    }
    return card;
}

// The card's register file, with the initial values of the card state stored on first use.
uint8_t *register_file(System &sys, int node) {
    return card_registers(sys, node).file;
}

uint32_t access_bytes(uint32_t width) {
    return width == register_width_64 ? 8 : 4;
}

bool valid_access(uint32_t offset, uint32_t width) {
    if (width != register_width_32 && width != register_width_64) {
        return false;
    }
    return offset % 4 == 0 && offset <= register_window_size - access_bytes(width);
}

uint64_t read_at(Request &req, uint8_t *file, uint32_t offset, uint32_t width,
                 bool through_window) {
    RegisterAccess access{req, file, offset, width, through_window};
    const RegisterHook *hook = slot(offset / 4);
    if (hook != nullptr && hook->read != nullptr) {
        return hook->read(access);
    }
    return access.stored();
}

void write_at(Request &req, uint8_t *file, uint32_t offset, uint32_t width, uint64_t value) {
    RegisterAccess access{req, file, offset, width, false};
    const RegisterHook *hook = slot(offset / 4);
    if (hook != nullptr && hook->write != nullptr) {
        hook->write(access, value);
        return;
    }
    access.store(value);
}

// The indirect window: the data register answers the block-0x8000 register named by the
// select register, with that register's own behaviour.
uint64_t read_indirect_data(RegisterAccess &access) {
    const uint32_t target = register_block_8000 + access.word(register_select);
    if (target % 4 != 0 || target < register_block_8000 || target > register_window_size - 4) {
        return 0;
    }
    return access.read_register(target, true);
}

}  // namespace

bool card_indirect(System &sys, int node) {
    return card_registers(sys, node).indirect;
}

uint64_t read_behind_indirect_window(RegisterAccess &access) {
    if (!access.through_window && card_indirect(access.req.sys, access.req.node)) {
        return register_indirect_marker;
    }
    return access.stored();
}

uint32_t register_storage(System &sys, int node, uint32_t offset) {
    uint8_t *file = register_file(sys, node);
    if (file == nullptr || offset % 4 != 0 || offset > register_window_size - 4) {
        return 0;
    }
    return load32(file + offset);
}

void set_register_storage(System &sys, int node, uint32_t offset, uint32_t value) {
    uint8_t *file = register_file(sys, node);
    if (file != nullptr && offset % 4 == 0 && offset <= register_window_size - 4) {
        save32(file + offset, value);
    }
}

uint64_t RegisterAccess::stored() const {
    uint64_t value = load32(file + offset);
    if (width == register_width_64) {
        value |= static_cast<uint64_t>(load32(file + offset + 4)) << 32;
    }
    return value;
}

void RegisterAccess::store(uint64_t value) const {
    save32(file + offset, static_cast<uint32_t>(value));
    if (width == register_width_64) {
        save32(file + offset + 4, static_cast<uint32_t>(value >> 32));
    }
}

uint32_t RegisterAccess::word(uint32_t at) const {
    return at <= register_window_size - 4 ? load32(file + (at & ~3u)) : 0;
}

void RegisterAccess::set_word(uint32_t at, uint32_t value) const {
    if (at <= register_window_size - 4) {
        save32(file + (at & ~3u), value);
    }
}

uint64_t RegisterAccess::read_register(uint32_t at, bool window) const {
    return read_at(req, file, at, register_width_32, window);
}

void register_register_hook(const RegisterHook &hook) {
    if (hook.first > hook.last || hook.last >= register_window_size) {
        std::fprintf(stderr, "zcdsim: register hook %s has a bad range\n", hook.name);
        std::abort();
    }
    static RegisterHook hooks[256];
    static size_t used = 0;
    if (used == sizeof hooks / sizeof hooks[0]) {
        std::fprintf(stderr, "zcdsim: too many register hooks (at %s)\n", hook.name);
        std::abort();
    }
    hooks[used] = hook;
    const RegisterHook *kept = &hooks[used++];
    for (uint32_t word = hook.first / 4; word <= hook.last / 4; ++word) {
        if (slot(word) != nullptr) {
            std::fprintf(stderr, "zcdsim: register hooks %s and %s overlap at 0x%x\n",
                         slot(word)->name, hook.name, word * 4);
            std::abort();
        }
        slot(word) = kept;
    }
}

}  // namespace zcdsim

ZCDSIM_REGISTER_HOOK(zcdsim::register_indirect_data, zcdsim::register_indirect_data + 3,
                     indirect_window, zcdsim::read_indirect_data, nullptr);
ZCDSIM_REGISTER_HOOK(zcdsim::register_firmware_version, zcdsim::register_firmware_version + 3,
                     firmware_version, zcdsim::read_behind_indirect_window, nullptr);

ZCDSIM_REQUEST(0xc028682f, register_read, zcdsim::Access::read_only) {
    const uint32_t offset = req.rec.u32(zcdsim::rec_offset);
    const uint32_t width = req.rec.u32(zcdsim::rec_width);
    if (!zcdsim::valid_access(offset, width)) {
        return EINVAL;
    }
    uint8_t *file = zcdsim::register_file(req.sys, req.node);
    if (file == nullptr) {
        return EIO;
    }
    req.rec.put_u64(zcdsim::rec_value, zcdsim::read_at(req, file, offset, width, false));
    return 0;
}

ZCDSIM_REQUEST(0xc0286830, register_write, zcdsim::Access::read_only) {
    const uint32_t offset = req.rec.u32(zcdsim::rec_offset);
    const uint32_t width = req.rec.u32(zcdsim::rec_width);
    if (!zcdsim::valid_access(offset, width)) {
        return EINVAL;
    }
    uint8_t *file = zcdsim::register_file(req.sys, req.node);
    if (file == nullptr) {
        return EIO;
    }
    uint64_t value = req.rec.u64(zcdsim::rec_value);
    if (width == zcdsim::register_width_32) {
        value &= 0xffffffffu;
    }
    zcdsim::write_at(req, file, offset, width, value);
    return 0;
}
