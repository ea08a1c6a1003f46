// The card's management processors (the SMP and the SMP base) on the I2C bus: their firmware
// version and configuration byte, and programming through their boot loader page by page.
//
// Each processor answers at two addresses, its application's and its boot loader's; every
// function takes the two (8-bit form) after the register context.
#pragma once

#include <zarn/csr.h>

#include <cstddef>
#include <cstdint>

#include "zarn/handles/update/progress_callback.hpp"

namespace zarn {

struct smp_address {
    static constexpr std::uint8_t smp_application = 0x88;
    static constexpr std::uint8_t smp_boot = 0x8A;
    static constexpr std::uint8_t base_application = 0x8C;
    static constexpr std::uint8_t base_boot = 0x8E;
};

bool smp_probe(const csr_context *csr, std::uint8_t address);
// The application is silent and the boot loader answers.
bool smp_in_boot_loader(const csr_context *csr, std::uint8_t application, std::uint8_t boot);
// 0 when the boot loader's busy flag reads 0; 1 after 1000 reads that did not.
int smp_wait_ready(const csr_context *csr, std::uint8_t boot);
// b0 << 16 | b1 << 8 | b2, or 0 when it cannot be read.
std::uint32_t smp_read_version(const csr_context *csr, std::uint8_t application, std::uint8_t boot);
// The configuration byte into *BYTE (low nibble) and *HIGH (high nibble, shifted down); false
// when the read failed. With neither address answering, the caller's *BYTE is split.
bool smp_read_config_byte(const csr_context *csr, std::uint8_t application, std::uint8_t boot,
                          std::uint8_t *byte, std::uint8_t *high);
// The status byte; true when read, and true without a value when neither address answers.
bool smp_read_status(const csr_context *csr, std::uint8_t application, std::uint8_t boot,
                     std::uint8_t *byte);
// Programs IMAGE (SIZE bytes; none for a restart) through the boot loader: 0 or -1.
int smp_program(const csr_context *csr, const std::uint8_t *image, std::size_t size,
                const progress_callback *progress, std::uint8_t application, std::uint8_t boot);
// The SMP through its boot loader and back to its application, nothing programmed.
int smp_restart(const csr_context *csr, const progress_callback *progress);

}  // namespace zarn
