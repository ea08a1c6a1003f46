// Bit level of the hand-driven I2C bus: line changes, START/STOP, bytes with acknowledge.
#include <sys/time.h>

#include "zarn/handles/update/i2c_master.hpp"

namespace zarn {

namespace {

// Every line change is a read-modify-write of the control register, so that the other bits
// stay as they were read.
std::uint32_t read_control(const csr_context *csr) {
    return csr_read32(csr, csr->block_8000 + i2c_register::control);
}

void set_bits(const csr_context *csr, std::uint32_t bits) {
    csr_write32(csr, read_control(csr) | bits, csr->block_8000 + i2c_register::control);
}

void clear_bits(const csr_context *csr, std::uint32_t bits) {
    csr_write32(csr, read_control(csr) & ~bits, csr->block_8000 + i2c_register::control);
}

// A slave may hold the clock low after the master released it. The wait is bounded and never
// fails: a clock that stays low only delays the byte.
void clock_stretch_wait(const csr_context *csr) {
    constexpr int polls = 100;
    constexpr unsigned poll_pause_us = 2;
    for (int i = 0; i < polls; ++i) {
        if ((read_control(csr) & i2c_line::scl_in) != 0) {
            return;
        }
        delay_us(poll_pause_us);
    }
}

}  // namespace

void delay_us(unsigned n) {
    timeval start{};
    gettimeofday(&start, nullptr);
    for (;;) {
        timeval now{};
        gettimeofday(&now, nullptr);
        long seconds = now.tv_sec - start.tv_sec;
        long micros = now.tv_usec - start.tv_usec;
        if (micros < 0) {
            micros += 1000000;
            seconds -= 1;
        }
        if (seconds * 1000000 + micros >= static_cast<long>(n)) {
            return;
        }
    }
}

void i2c_bus_enable(const csr_context *csr) {
    set_bits(csr, i2c_line::software);
    set_bits(csr, i2c_line::scl_out | i2c_line::sda_out);
}

void i2c_bus_release(const csr_context *csr) {
    clear_bits(csr, i2c_line::software);
}

void i2c_start(const csr_context *csr) {
    set_bits(csr, i2c_line::scl_out | i2c_line::sda_out);
    delay_us(7);
    clear_bits(csr, i2c_line::sda_out);  // data falls while the clock is high
    delay_us(10);
    clear_bits(csr, i2c_line::scl_out);
    delay_us(10);
}

void i2c_stop(const csr_context *csr) {
    delay_us(10);
    clear_bits(csr, i2c_line::sda_out);
    delay_us(7);
    set_bits(csr, i2c_line::scl_out);
    delay_us(7);
    set_bits(csr, i2c_line::sda_out);  // data rises while the clock is high
    delay_us(10);
}

int i2c_write_byte(const csr_context *csr, std::uint8_t byte) {
    for (int bit = 7; bit >= 0; --bit) {
        if ((byte >> bit) & 1) {
            set_bits(csr, i2c_line::sda_out);
        } else {
            clear_bits(csr, i2c_line::sda_out);
        }
        delay_us(3);
        set_bits(csr, i2c_line::scl_out);
        delay_us(7);
        clock_stretch_wait(csr);
        clear_bits(csr, i2c_line::scl_out);
        delay_us(3);
    }
    set_bits(csr, i2c_line::sda_out);  // the receiver drives the acknowledge
    delay_us(3);
    set_bits(csr, i2c_line::scl_out);
    delay_us(3);
    clock_stretch_wait(csr);
    const bool acknowledged = (read_control(csr) & i2c_line::sda_in) == 0;
    delay_us(3);
    clear_bits(csr, i2c_line::scl_out);
    delay_us(3);
    return acknowledged ? 1 : 0;
}

int i2c_read_byte(const csr_context *csr, std::uint8_t *byte, bool nack) {
    if (byte == nullptr) {
        return -1;
    }
    *byte = 0;
    set_bits(csr, i2c_line::sda_out);
    for (int bit = 7; bit >= 0; --bit) {
        set_bits(csr, i2c_line::sda_out);
        delay_us(3);
        set_bits(csr, i2c_line::scl_out);
        delay_us(3);
        clock_stretch_wait(csr);
        const bool one = (read_control(csr) & i2c_line::sda_in) != 0;
        delay_us(3);
        clear_bits(csr, i2c_line::scl_out);
        delay_us(3);
        if (one) {
            *byte = static_cast<std::uint8_t>(*byte | 1u << bit);
        }
    }
    if (nack) {
        set_bits(csr, i2c_line::sda_out);
    } else {
        clear_bits(csr, i2c_line::sda_out);
    }
    delay_us(3);
    set_bits(csr, i2c_line::scl_out);
    delay_us(7);
    clock_stretch_wait(csr);
    clear_bits(csr, i2c_line::scl_out);
    delay_us(3);
    return 0;
}

}  // namespace zarn
