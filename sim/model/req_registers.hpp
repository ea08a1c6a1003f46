// The card's register window as the driver's register requests see it ('h'47 read, 'h'48
// write), and the hooks through which card models give single registers a behaviour.
//
// Every card has a 64 KiB register file (a region of the shared card file cards/card-<node>,
// card_file.hpp), plain storage unless a hook claims the register. A hook claims a range of
// window offsets and is asked for every read and write there; it may keep its own state in
// further mapped files.
// Hooks are registered at start-up like request handlers:
//
//   #include "req_registers.hpp"
//   namespace {
//   uint64_t read_status(zcdsim::RegisterAccess &a) { return a.stored() | 1; }
//   void write_status(zcdsim::RegisterAccess &a, uint64_t v) { a.store(v); }
//   }
//   ZCDSIM_REGISTER_HOOK(0x9000, 0x9003, nor_status, read_status, write_status);
//
// Two ranges may not overlap (registration aborts with a message naming both). A null read
// or write function means plain storage for that direction.
//
// Card state read here (all optional, under nodes.N.card.registers):
//   "indirect": true      the card hides block 0x8000 behind the indirect window: a direct
//                         read of the firmware version register (0x9208) answers 0xCAFECAFE;
//                         read through the window (select 0x8FFC <- 0x1208, read 0x803C) it
//                         answers its stored value
//   "values": {"0x9208": 1234, ...}
//                         initial contents, stored when the register file is first used
#pragma once

#include <cstdint>

#include "request.hpp"

namespace zcdsim {

constexpr uint32_t register_window_size = 0x10000;
constexpr uint32_t register_block_8000 = 0x8000;
constexpr uint32_t register_select = register_block_8000 + 0xffc;
constexpr uint32_t register_indirect_data = register_block_8000 + 0x3c;
constexpr uint32_t register_firmware_version = register_block_8000 + 0x1208;
constexpr uint32_t register_indirect_marker = 0xcafecafe;

// Width codes of the register requests.
constexpr uint32_t register_width_32 = 2;
constexpr uint32_t register_width_64 = 3;

// One access to one register, as a hook sees it.
struct RegisterAccess {
    Request &req;
    uint8_t *file;        // the card's register file, register_window_size bytes
    uint32_t offset;      // window offset of the register
    uint32_t width;       // register_width_32 or register_width_64
    bool through_window;  // a read of the indirect data register on behalf of this register

    // The register's stored bytes (4 or 8 by width), little-endian.
    uint64_t stored() const;
    void store(uint64_t value) const;
    // Any word of the file, for hooks that act on neighbouring registers.
    uint32_t word(uint32_t offset) const;
    void set_word(uint32_t offset, uint32_t value) const;
    // Reads another register with its own behaviour (used by the indirect window).
    uint64_t read_register(uint32_t offset, bool through_window) const;
};

using RegisterRead = uint64_t (*)(RegisterAccess &access);
using RegisterWrite = void (*)(RegisterAccess &access, uint64_t value);

struct RegisterHook {
    uint32_t first = 0;  // window offsets of the claimed range, both inclusive
    uint32_t last = 0;
    const char *name = nullptr;
    RegisterRead read = nullptr;
    RegisterWrite write = nullptr;
};

void register_register_hook(const RegisterHook &hook);

// A read function for registers that hide behind the indirect window: on a card with
// "indirect" set, a direct read answers 0xCAFECAFE, a read through the window the stored
// value; on other cards always the stored value.
uint64_t read_behind_indirect_window(RegisterAccess &access);

// The card's "indirect" option.
bool card_indirect(System &sys, int node);

// Plain storage of the card's register file, bypassing every hook (a 32-bit word at a
// multiple of 4 inside the window; 0 and no effect otherwise, or when the file cannot be
// mapped).
uint32_t register_storage(System &sys, int node, uint32_t offset);
void set_register_storage(System &sys, int node, uint32_t offset, uint32_t value);

struct RegisterHookRegistrar {
    RegisterHookRegistrar(uint32_t first, uint32_t last, const char *name, RegisterRead read,
                          RegisterWrite write) {
        register_register_hook(RegisterHook{first, last, name, read, write});
    }
};

}  // namespace zcdsim

#define ZCDSIM_REGISTER_HOOK(first, last, name, read, write)             \
    static const ::zcdsim::RegisterHookRegistrar zcdsim_reghook_##name { \
        (first), (last), #name, (read), (write)                          \
    }
