// Register transfers on the hand-driven I2C bus: the multiplexer's own transfers, the bus
// selection built on them, and the device transactions, each of which selects the bus first.
#include <cstdio>
#include <initializer_list>

#include "zarn/handles/update/i2c_master.hpp"

namespace zarn {

namespace {

// Moves register bytes between the card and the devices on its I2C bus. A transfer runs from
// begin() through the byte calls to end(), and the exits after begin() pass through end() so that
// the bus is given back on failure too. Device transactions call i2c_bus_select first; that call
// makes complete transfers of its own, so it has to come before begin().
constexpr std::uint8_t read_bit = 0x01;

// Opens a transfer on the already selected bus.
void begin(const csr_context *csr) {
    i2c_bus_enable(csr);
    i2c_start(csr);
}

// Closes a transfer, whatever its outcome; RESULT passes through.
int end(const csr_context *csr, int result) {
    // STOP is made of line changes by hand, so software control may be dropped only after it.
    i2c_stop(csr);
    i2c_bus_release(csr);
    return result;
}

// Sends BYTES in order; false at the first refused one (nothing after it is sent).
bool send_all(const csr_context *csr, std::initializer_list<std::uint8_t> bytes) {
    for (const std::uint8_t b : bytes) {
        if (i2c_write_byte(csr, b) == 0) {
            return false;
        }
    }
    return true;
}

// Selection rewrite by the low 4 bits read from the multiplexer; -1: leave it.
constexpr int select_rewrite[16] = {4, 4, 5, 5, -1, 4, 5, -1, -1, 0, 1, -1, 0, 0, 1, 1};
// Bus number by the low 4 bits; -1: none.
constexpr int bus_of_selection[16] = {-1, -1, -1, -1, 0, 1, 1, 0, 1, 0, 0, 1, -1, -1, -1, -1};

// Device transaction up to and including the read address after a repeated START.
bool open_register_read(const csr_context *csr, std::uint8_t address, std::uint8_t reg) {
    i2c_bus_select(csr);
    begin(csr);
    if (!send_all(csr, {address, reg})) {
        // The transfer is still open on both results; the caller has to close it with end().
        return false;
    }
    i2c_start(csr);  // repeated START: the register pointer stays set
    return i2c_write_byte(csr, static_cast<std::uint8_t>(address | read_bit)) != 0;
}

}  // namespace

// Must not select the bus: i2c_bus_select calls this function, and the two would recurse without
// end.
int i2c_reg_write(const csr_context *csr, std::uint8_t address, std::uint8_t reg,
                  std::uint8_t value) {
    begin(csr);
    return end(csr, send_all(csr, {address, reg, value}) ? 0 : -1);
}

int i2c_reg_read(const csr_context *csr, std::uint8_t address, std::uint8_t reg,
                 std::uint8_t *value) {
    begin(csr);
    if (!send_all(csr, {address, reg})) {
        return end(csr, -1);
    }
    // Unlike the device reads, the register number is sent in a transfer of its own, closed by
    // STOP before the read begins. Software control stays on in between.
    i2c_stop(csr);
    i2c_start(csr);
    if (!send_all(csr, {static_cast<std::uint8_t>(address | read_bit)})) {
        return end(csr, -1);
    }
    // The single byte is also the last one, so it is answered with NACK.
    i2c_read_byte(csr, value, true);
    return end(csr, 0);
}

int i2c_bus_select(const csr_context *csr) {
    std::uint8_t selection = 0;
    // With an unreadable selection nothing is rewritten, and the callers go on with the bus as it
    // stands.
    if (i2c_reg_read(csr, i2c_mux_address, i2c_mux_select_register, &selection) != 0) {
        return 0;
    }
    // The mask keeps the index within the 16 entries. Low bits 2 give 5, which is written; low
    // bits 4 give -1 and leave the register alone. Low bits 9 give 0, a real value to write, hence
    // the test for >= 0.
    const int rewrite = select_rewrite[selection & 0x0F];
    if (rewrite >= 0) {
        i2c_reg_write(csr, i2c_mux_address, i2c_mux_select_register,
                      static_cast<std::uint8_t>(rewrite));
        i2c_reg_read(csr, i2c_mux_address, i2c_mux_select_register, &selection);
    }
    return 0;
}

bool i2c_dev_probe(const csr_context *csr, std::uint8_t address) {
    i2c_bus_select(csr);
    begin(csr);
    // Only the address byte is sent. Its acknowledge, 1 or 0, passes through end() and becomes the
    // answer.
    return end(csr, i2c_write_byte(csr, address)) != 0;
}

int i2c_dev_write(const csr_context *csr, std::uint8_t address, std::uint8_t byte1,
                  std::uint8_t byte2) {
    i2c_bus_select(csr);
    begin(csr);
    return end(csr, send_all(csr, {address, byte1, byte2}) ? 0 : -1);
}

int i2c_dev_write_reg(const csr_context *csr, std::uint8_t address, std::uint8_t reg,
                      unsigned count, const std::uint8_t *data) {
    i2c_bus_select(csr);
    begin(csr);
    if (!send_all(csr, {address, reg})) {
        return end(csr, -1);
    }
    for (unsigned i = 0; i < count; ++i) {
        // Stops at the first refused byte; the bytes before it have already gone out and are not
        // taken back.
        if (i2c_write_byte(csr, data[i]) == 0) {
            return end(csr, -1);
        }
    }
    return end(csr, 0);
}

int i2c_dev_read_reg8(const csr_context *csr, std::uint8_t address, std::uint8_t reg,
                      std::uint8_t *value) {
    return i2c_dev_read_reg(csr, address, reg, 1, value);
}

int i2c_dev_read_reg(const csr_context *csr, std::uint8_t address, std::uint8_t reg, unsigned count,
                     std::uint8_t *data) {
    if (!open_register_read(csr, address, reg)) {
        return end(csr, -1);
    }
    for (unsigned i = 0; i < count; ++i) {
        // ACK asks for another byte and NACK ends the read: with count 3, bytes 0 and 1 are
        // acknowledged and byte 2 is not.
        i2c_read_byte(csr, &data[i], i + 1 == count);
    }
    return end(csr, 0);
}

int i2c_bus_number(const csr_context *csr) {
    std::uint8_t selection = 0;
    if (i2c_reg_read(csr, i2c_mux_address, i2c_mux_select_register, &selection) != 0) {
        return -1;
    }
    // Reads the selection as it stands, without selecting first: low bits 5 stand for bus 1, low
    // bits 4 for bus 0.
    return bus_of_selection[selection & 0x0F];
}

void i2c_print_lines(const csr_context *csr) {
    const std::uint32_t lines = csr_read32(csr, csr->block_8000 + i2c_register::control);
    std::printf("qiminf I2S_SW: SDA=%d  SCL=%d\n", (lines & i2c_line::sda_in) ? 1 : 0,
                (lines & i2c_line::scl_in) ? 1 : 0);
}

bool i2c_smp_boot_loader_check(const csr_context *csr) {
    constexpr std::uint8_t application = 0x88, boot = 0x8A, version_command = 0x10;
    std::uint8_t version[4] = {};
    // Evaluated left to right: the application address must stay silent before the boot address is
    // tried, and the version is read only if that one answers. Its contents are not judged.
    return !i2c_dev_probe(csr, application) && i2c_dev_probe(csr, boot) &&
           i2c_dev_read_reg(csr, boot, version_command, 4, version) == 0;
}

int i2c_read_dword(const csr_context *csr, std::uint32_t address, std::uint8_t data[4]) {
    constexpr std::uint8_t device = 0xDE;
    i2c_bus_select(csr);
    begin(csr);
    if (i2c_write_byte(csr, device) == 0) {
        return end(csr, -2);
    }
    // Address bits 11 and 10 go into the low bits of the third byte, bits 9 to 2 into the fourth;
    // the others are dropped. 0xABC gives 0x3E and 0xAF.
    if (!send_all(csr, {0x04, 0x00, static_cast<std::uint8_t>(0x3C | ((address >> 10) & 3)),
                        static_cast<std::uint8_t>((address >> 2) & 0xFF)})) {
        return end(csr, -1);
    }
    i2c_start(csr);
    if (i2c_write_byte(csr, device | read_bit) == 0) {
        return end(csr, -2);
    }
    // The first byte received goes to data[3] and the last, answered with NACK, to data[0].
    for (int i = 3; i >= 0; --i) {
        i2c_read_byte(csr, &data[i], i == 0);
    }
    return end(csr, 0);
}

}  // namespace zarn
