// The controller's byte bridge to the PDI lines of the controller micro-controller, and the
// PDI instructions and NVM-controller operations built on it.
//
// Bridge registers (block 0x8000, always addressed directly): 0x880 control and status (bit 0
// transmitter busy, bit 1 a received byte waits; 0x300 enables, 0 disables), 0x884 data.
#pragma once

#include <zarn/csr.h>

#include <cstddef>
#include <cstdint>

namespace zarn {

struct pdi_register {
    static constexpr std::uint32_t control = 0x880;
    static constexpr std::uint32_t data = 0x884;
    static constexpr std::uint32_t reset = 0x84;  // bit 27 resets the controller micro-controller
};
constexpr std::uint32_t pdi_reset_bit = 0x08000000;

// PDI address space of the part.
struct pdi_address {
    static constexpr std::uint32_t nvm_command = 0x010001CA;
    static constexpr std::uint32_t nvm_control_a = 0x010001CB;
    static constexpr std::uint32_t nvm_status = 0x010001CF;
    static constexpr std::uint32_t application = 0x800000;
    static constexpr std::uint32_t boot = 0x820000;
    static constexpr std::uint32_t user_signature = 0x8E0400;
    static constexpr std::uint32_t fuses = 0x8F0020;
};

// NVM commands.
struct nvm_command {
    static constexpr std::uint8_t read_user_signature = 0x01;
    static constexpr std::uint8_t read_fuses = 0x07;
    static constexpr std::uint8_t erase_user_signature = 0x18;
    static constexpr std::uint8_t write_user_signature = 0x1A;
    static constexpr std::uint8_t load_page_buffer = 0x23;
    static constexpr std::uint8_t write_application_page = 0x25;
    static constexpr std::uint8_t erase_page_buffer = 0x26;
    static constexpr std::uint8_t write_boot_page = 0x2D;
    static constexpr std::uint8_t chip_erase = 0x40;
    static constexpr std::uint8_t read_nvm = 0x43;
    static constexpr std::uint8_t write_fuse = 0x4C;
};

// True when the firmware offers the bridge; otherwise one line on standard error.
bool pdi_bridge_available(const csr_context *csr);

// One byte each way, within one second of the realtime clock: 0 or -1.
int pdi_send_byte(const csr_context *csr, std::uint8_t byte);
int pdi_receive_byte(const csr_context *csr, std::uint8_t *byte);

// The PDI connection: reset held and the NVM interface keyed on open, released on close.
void pdi_open(const csr_context *csr);
int pdi_close(const csr_context *csr);
int pdi_release_reset(const csr_context *csr);

// NVM operations: 0 or -1 (pdi_read: the bytes read, or -1).
int pdi_erase_page_buffer(const csr_context *csr);
int pdi_load_page_buffer(const csr_context *csr, std::uint32_t address, const std::uint8_t *data,
                         std::size_t length);
// Erase and write the page at ADDRESS with COMMAND (also the user-signature erase).
int pdi_write_page(const csr_context *csr, std::uint8_t command, std::uint32_t address);
int pdi_read(const csr_context *csr, std::uint8_t command, std::uint32_t address,
             std::uint8_t *data, std::size_t length);
int pdi_write_fuse(const csr_context *csr, std::uint32_t address, std::uint8_t value);
int pdi_chip_erase(const csr_context *csr);

}  // namespace zarn
