// The card's I2C bus, driven by hand through one controller register: START and STOP, clocked
// bytes with acknowledge, and the register transfers of the bus multiplexer and of the devices
// behind it. Every function takes the card's register context first; the transactions leave
// the bus released (software control off, both lines high) whatever their outcome.
//
// Addresses are 8-bit address bytes: the 7-bit address shifted left, bit 0 set for a read.
#pragma once

#include <zarn/csr.h>

#include <cstdint>

namespace zarn {

// Offset of the I2C control register in block 0x8000, and its bits.
struct i2c_register {
    static constexpr std::uint32_t control = 0x1010;
};
struct i2c_line {
    static constexpr std::uint32_t software = 0x01;  // software control of the bus
    static constexpr std::uint32_t scl_out = 0x02;   // 1 releases the clock line high
    static constexpr std::uint32_t sda_out = 0x04;   // 1 releases the data line high
    static constexpr std::uint32_t scl_in = 0x08;    // level of the clock line
    static constexpr std::uint32_t sda_in = 0x10;    // level of the data line
};

// The bus multiplexer and its selection register.
constexpr std::uint8_t i2c_mux_address = 0xE0;
constexpr std::uint8_t i2c_mux_select_register = 1;

// Busy-waits N microseconds on gettimeofday.
void delay_us(unsigned n);

// Bit level.
void i2c_bus_enable(const csr_context *csr);
void i2c_bus_release(const csr_context *csr);
void i2c_start(const csr_context *csr);
void i2c_stop(const csr_context *csr);
// 1 when the receiver acknowledged the byte, else 0.
int i2c_write_byte(const csr_context *csr, std::uint8_t byte);
// Reads one byte and answers with NACK when NACK is set: 0, or -1 for a null BYTE.
int i2c_read_byte(const csr_context *csr, std::uint8_t *byte, bool nack);

// The multiplexer's own transfers (no bus selection): 0, or -1 at the first refused byte.
int i2c_reg_write(const csr_context *csr, std::uint8_t address, std::uint8_t reg,
                  std::uint8_t value);
int i2c_reg_read(const csr_context *csr, std::uint8_t address, std::uint8_t reg,
                 std::uint8_t *value);
// Rewrites the multiplexer's selection by the low 4 bits it holds; always 0.
int i2c_bus_select(const csr_context *csr);

// Device transactions: each selects the bus first.
bool i2c_dev_probe(const csr_context *csr, std::uint8_t address);
int i2c_dev_write(const csr_context *csr, std::uint8_t address, std::uint8_t byte1,
                  std::uint8_t byte2);
int i2c_dev_write_reg(const csr_context *csr, std::uint8_t address, std::uint8_t reg,
                      unsigned count, const std::uint8_t *data);
int i2c_dev_read_reg8(const csr_context *csr, std::uint8_t address, std::uint8_t reg,
                      std::uint8_t *value);
int i2c_dev_read_reg(const csr_context *csr, std::uint8_t address, std::uint8_t reg, unsigned count,
                     std::uint8_t *data);

// Offered without a user: the bus number the multiplexer's selection stands for (-1 when it
// cannot be read or stands for none), the line levels on standard output, the check that the
// SMP sits in its boot loader, and the 4-byte read through the device at 0xDE.
int i2c_bus_number(const csr_context *csr);
void i2c_print_lines(const csr_context *csr);
bool i2c_smp_boot_loader_check(const csr_context *csr);
int i2c_read_dword(const csr_context *csr, std::uint32_t address, std::uint8_t data[4]);

}  // namespace zarn
