// The PDI bridge: byte transfers with their deadlines, the PDI connection, and the NVM
// operations of the controller micro-controller.
#include "zarn/handles/update/pdi_bridge.hpp"

#include <unistd.h>

#include <cstdio>
#include <initializer_list>

#include "zarn/handles/update/firmware_registers.hpp"
#include "zarn/handles/update/realtime_clock.hpp"

namespace zarn {

namespace {

// Drives a micro-controller's NVM through two bridge registers, control and data. pdi_send_byte
// and pdi_receive_byte poll the control register and move one byte; the helpers build instructions
// from them, and the exported NVM operations chain those with short-circuit tests, so the first
// failed transfer ends an operation with -1. pdi_open has to come before the NVM operations and
// pdi_close after them. Nothing here takes a lock or remembers the connection, so the NVM command
// and the pointer set by one call stay in the part until another call changes them.
constexpr std::uint32_t status_tx_busy = 0x01;
constexpr std::uint32_t status_rx_ready = 0x02;
constexpr std::uint32_t enable_bridge = 0x300;
constexpr std::uint32_t no_device = 0xFFFFFFFF;
constexpr std::uint32_t version_mask = 0x3FFFFFFF;
constexpr long long second_us = 1000000;
// A part that stays busy, or never shows its NVM interface, is given up after this long.
constexpr long long wait_bound_us = second_us;
constexpr int reset_release_tries = 128;

// PDI instructions.
constexpr std::uint8_t pdi_lds = 0x0C, pdi_sts = 0x4C, pdi_st_ptr = 0x6B, pdi_ld_inc = 0x24,
                       pdi_st_inc = 0x64, pdi_repeat = 0xA1, pdi_ldcs_status = 0x80,
                       pdi_ldcs_reset = 0x81, pdi_stcs_reset = 0xC1, pdi_stcs_control = 0xC2,
                       pdi_key = 0xE0;
constexpr std::uint8_t reset_hold = 0x59;
constexpr std::uint8_t status_nvm_enabled = 0x02;
// Compared as a plain number, this tests the top two bits together: 0x3F counts as idle, while
// 0x40 and 0x80 both count as busy.
constexpr std::uint8_t nvm_busy_limit = 64;
constexpr std::uint8_t nvm_key[8] = {0xFF, 0x88, 0xD8, 0xCD, 0x45, 0xAB, 0x89, 0x12};

std::uint32_t read_reg(const csr_context *csr, std::uint32_t reg) {
    return csr_read32(csr, csr->block_8000 + reg);
}

// csr_write32 takes the value before the address, the reverse of this helper's order.
void write_reg(const csr_context *csr, std::uint32_t reg, std::uint32_t value) {
    csr_write32(csr, value, csr->block_8000 + reg);
}

// Stops at the first byte that fails; the bytes before it have already gone out, so the part may
// be left in the middle of an instruction.
int send_all(const csr_context *csr, std::initializer_list<std::uint8_t> bytes) {
    for (const std::uint8_t b : bytes) {
        if (pdi_send_byte(csr, b) != 0) {
            return -1;
        }
    }
    return 0;
}

// The address follows the opcode low byte first: nvm_status, 0x010001CF, goes out as CF 01 00 01.
int send_address(const csr_context *csr, std::uint8_t op, std::uint32_t address) {
    return send_all(
        csr, {op, static_cast<std::uint8_t>(address), static_cast<std::uint8_t>(address >> 8),
              static_cast<std::uint8_t>(address >> 16), static_cast<std::uint8_t>(address >> 24)});
}

// Six bytes in all: storing 0x23 to nvm_command sends 4C CA 01 00 01 23. Success means the bytes
// were handed to the bridge, not that the part has finished acting on them.
int store(const csr_context *csr, std::uint32_t address, std::uint8_t value) {
    return send_address(csr, pdi_sts, address) == 0 && pdi_send_byte(csr, value) == 0 ? 0 : -1;
}

int load(const csr_context *csr, std::uint32_t address, std::uint8_t *value) {
    return send_address(csr, pdi_lds, address) == 0 ? pdi_receive_byte(csr, value) : -1;
}

int load_status(const csr_context *csr, std::uint8_t *value) {
    return pdi_send_byte(csr, pdi_ldcs_status) == 0 ? pdi_receive_byte(csr, value) : -1;
}

int command(const csr_context *csr, std::uint8_t cmd) {
    return store(csr, pdi_address::nvm_command, cmd);
}

// Starts the command last placed in the command register, so command() must come first. Page
// writes and fuse writes don't use it: there the store itself starts the work.
int run_command(const csr_context *csr) {
    return store(csr, pdi_address::nvm_control_a, 1);
}

// The deadline is looked at only after a busy answer, so the status is read at least once. Each
// byte of a load has its own one-second limit, so a slow link can stretch the wait past
// wait_bound_us.
int wait_nvm_controller(const csr_context *csr) {
    const long long deadline = realtime_now_us() + wait_bound_us;
    std::uint8_t status = 0xFF;
    while (load(csr, pdi_address::nvm_status, &status) == 0) {
        if (status < nvm_busy_limit) {
            return 0;
        }
        if (realtime_now_us() >= deadline) {
            return -1;
        }
    }
    return -1;
}

// Polls the PDI status register rather than the NVM controller's, so it also works while the NVM
// address space can't be reached yet.
int wait_nvm_interface(const csr_context *csr) {
    const long long deadline = realtime_now_us() + wait_bound_us;
    std::uint8_t status = 0;
    while (load_status(csr, &status) == 0) {
        if ((status & status_nvm_enabled) != 0) {
            return 0;
        }
        if (realtime_now_us() >= deadline) {
            return -1;
        }
    }
    return -1;
}

}  // namespace

bool pdi_bridge_available(const csr_context *csr) {
    // The top two bits are dropped before printing: a raw 0xC0000010 is shown as version 16.
    const std::uint32_t version = read_fw_revision(csr) & version_mask;
    const std::uint32_t status = read_reg(csr, pdi_register::control);
    if (status == no_device) {
        std::fprintf(stderr,
                     "Error: Unable to update SMP, can't communicate with device (Firmware "
                     "Version %u).\n",
                     version);
        return false;
    }
    if (status == CSR_INDIRECT_MARKER) {
        std::fprintf(stderr,
                     "Error: Unable to update SMP, PDI unavailable in current firmware (Firmware "
                     "Version %u).\n",
                     version);
        return false;
    }
    return true;
}

int pdi_send_byte(const csr_context *csr, std::uint8_t byte) {
    const long long deadline = realtime_now_us() + second_us;
    while ((read_reg(csr, pdi_register::control) & status_tx_busy) != 0) {
        if (realtime_now_us() >= deadline) {
            return -1;
        }
    }
    // Stale answers must not be taken for the answer to this byte.
    read_reg(csr, pdi_register::data);
    read_reg(csr, pdi_register::data);
    write_reg(csr, pdi_register::data, byte);
    return 0;
}

int pdi_receive_byte(const csr_context *csr, std::uint8_t *byte) {
    const long long deadline = realtime_now_us() + second_us;
    while ((read_reg(csr, pdi_register::control) & status_rx_ready) == 0) {
        if (realtime_now_us() >= deadline) {
            return -1;
        }
    }
    *byte = static_cast<std::uint8_t>(read_reg(csr, pdi_register::data));
    return 0;
}

// Returns nothing and drops every result, including that of the last wait, so coming back from
// here doesn't prove that the NVM interface is up.
void pdi_open(const csr_context *csr) {
    write_reg(csr, pdi_register::control, 0);
    write_reg(csr, pdi_register::control, 0);
    usleep(500);
    // Drops a byte left over from earlier use before the bridge is enabled.
    read_reg(csr, pdi_register::data);
    write_reg(csr, pdi_register::control, enable_bridge);
    write_reg(csr, pdi_register::control, enable_bridge);
    send_all(csr, {pdi_stcs_control, 0});
    send_all(csr, {pdi_stcs_reset, reset_hold});
    pdi_send_byte(csr, pdi_key);
    for (const std::uint8_t b : nvm_key) {
        pdi_send_byte(csr, b);
    }
    wait_nvm_interface(csr);
}

int pdi_release_reset(const csr_context *csr) {
    for (int i = 0; i < reset_release_tries; ++i) {
        // Starts nonzero so that only a zero actually read back from the reset register counts as
        // released.
        std::uint8_t value = 1;
        if (send_all(csr, {pdi_stcs_reset, 0}) != 0 || pdi_send_byte(csr, pdi_ldcs_reset) != 0 ||
            pdi_receive_byte(csr, &value) != 0) {
            return -1;
        }
        if (value == 0) {
            return 0;
        }
    }
    return -1;
}

int pdi_close(const csr_context *csr) {
    // The result is kept until the end: the bridge is switched off even when the release fails,
    // and the caller still learns of that failure.
    const int r = pdi_release_reset(csr);
    std::uint8_t status = 0;
    load_status(csr, &status);
    write_reg(csr, pdi_register::control, 0);
    write_reg(csr, pdi_register::control, 0);
    return r;
}

int pdi_erase_page_buffer(const csr_context *csr) {
    return send_address(csr, pdi_st_ptr, 0) == 0 &&
                   command(csr, nvm_command::erase_page_buffer) == 0 && run_command(csr) == 0
               ? wait_nvm_controller(csr)
               : -1;
}

int pdi_load_page_buffer(const csr_context *csr, std::uint32_t address, const std::uint8_t *data,
                         std::size_t length) {
    if (length == 0 || command(csr, nvm_command::load_page_buffer) != 0 ||
        send_address(csr, pdi_st_ptr, address) != 0) {
        return -1;
    }
    // The repeat count is one less than the number of stores, sent as two bytes: 256 bytes of data
    // give 255, sent as FF 00. A length of 0 would wrap to the largest count, hence the refusal
    // above, and 65536 is the most that one call can carry.
    const std::size_t count = length - 1;
    if (send_all(csr, {pdi_repeat, static_cast<std::uint8_t>(count),
                       static_cast<std::uint8_t>(count >> 8), pdi_st_inc}) != 0) {
        return -1;
    }
    // These bytes are the operands of the repeated store, so exactly length of them must follow.
    // The pointer advances by itself, and no address is sent again.
    for (std::size_t i = 0; i < length; ++i) {
        if (pdi_send_byte(csr, data[i]) != 0) {
            return -1;
        }
    }
    return 0;
}

int pdi_write_page(const csr_context *csr, std::uint8_t cmd, std::uint32_t address) {
    // One dummy store through the pointer: a repeat count of 0 runs the store once.
    return command(csr, cmd) == 0 && send_address(csr, pdi_st_ptr, address) == 0 &&
                   send_all(csr, {pdi_repeat, 0x00, 0x00, pdi_st_inc, 0x55}) == 0
               ? wait_nvm_controller(csr)
               : -1;
}

// The NVM command and the pointer are set once, then each byte is requested and fetched in turn.
// On failure the bytes before the failing one are already in data. A length of 0 still performs
// the setup and returns 0.
int pdi_read(const csr_context *csr, std::uint8_t cmd, std::uint32_t address, std::uint8_t *data,
             std::size_t length) {
    std::uint8_t status = 0;
    if (command(csr, cmd) != 0 || load_status(csr, &status) != 0 ||
        send_address(csr, pdi_st_ptr, address) != 0 || wait_nvm_interface(csr) != 0) {
        return -1;
    }
    for (std::size_t i = 0; i < length; ++i) {
        if (pdi_send_byte(csr, pdi_ld_inc) != 0 || pdi_receive_byte(csr, &data[i]) != 0) {
            return -1;
        }
    }
    return static_cast<int>(length);
}

// The store to the fuse address starts the write, so the command must already be in place and
// run_command is not needed.
int pdi_write_fuse(const csr_context *csr, std::uint32_t address, std::uint8_t value) {
    return command(csr, nvm_command::write_fuse) == 0 && store(csr, address, value) == 0
               ? wait_nvm_controller(csr)
               : -1;
}

// Waits on the PDI status bit instead of the NVM status register, since the chip erase takes the
// NVM interface away until it is done.
int pdi_chip_erase(const csr_context *csr) {
    return command(csr, nvm_command::chip_erase) == 0 && run_command(csr) == 0
               ? wait_nvm_interface(csr)
               : -1;
}

}  // namespace zarn
