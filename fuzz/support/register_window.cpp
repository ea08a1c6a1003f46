// The fake register window behind the driver's register requests, and the virtual clock.
#include "register_window.hpp"

#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <thread>

#include "qim/driver/uzcd_records.hpp"
#include "qim/driver/uzcd_request_table.hpp"
#include "zarn/handles/update/jtag_pins.hpp"
#include "zarn/handles/update/pdi_bridge.hpp"
#include "zarn/handles/update/pmp_connection.hpp"
#include "zarn/handles/update/realtime_clock.hpp"

namespace fuzz {

namespace {

// A descriptor number no file of the process has.
constexpr int window_fd = 0x5a5a;
constexpr std::uint32_t block_8000 = CSR_BLOCK_8000_OFFSET;
// What a clock read costs in virtual time.
constexpr long long clock_step_us = 1000;

register_window the_window;
long long virtual_now_us = 1'000'000'000;
std::thread::id fuzzing_thread;

bool virtual_time() {
    return std::this_thread::get_id() == fuzzing_thread;
}

bool take_byte(std::uint8_t &byte) {
    if (the_window.incoming_left == 0) {
        return false;
    }
    byte = *the_window.incoming++;
    --the_window.incoming_left;
    return true;
}

std::uint32_t read_register(std::uint32_t offset) {
    switch (offset) {
        case block_8000 + zarn::pmp_uart_register::status:
            return the_window.answer_left > 0 && the_window.incoming_left > 0
                       ? 0
                       : zarn::pmp_uart_status::rx_empty;
        case block_8000 + zarn::pmp_uart_register::data: {
            std::uint8_t byte = 0;
            if (the_window.answer_left > 0 && take_byte(byte)) {
                --the_window.answer_left;
            }
            return byte;
        }
        case block_8000 + zarn::pdi_register::control:
            return 0x02;  // nothing to send waits, an answer is there
        case block_8000 + zarn::pdi_register::data: {
            std::uint8_t byte = the_window.pdi_answer;
            take_byte(byte);
            return byte;
        }
        case block_8000 + zarn::jtag_register::tdo:
            // The scan chain as a loop: TDO shows the bit last put on TDI.
            return the_window.words[(block_8000 + zarn::jtag_register::tdi) / 4] & 1;
        default:
            return offset < CSR_WINDOW_LENGTH ? the_window.words[offset / 4] : 0xFFFFFFFFu;
    }
}

void write_register(std::uint32_t offset, std::uint32_t value) {
    // A request on the UART lets the next answer come, once the last one is taken.
    std::uint8_t length = 0;
    if (offset == block_8000 + zarn::pmp_uart_register::data && the_window.answer_left == 0 &&
        take_byte(length)) {
        the_window.answer_left = length;
    }
    if (offset < CSR_WINDOW_LENGTH) {
        the_window.words[offset / 4] = value;
    }
}

}  // namespace

register_window &reset_window(const std::uint8_t *incoming, std::size_t size) {
    fuzzing_thread = std::this_thread::get_id();
    std::memset(the_window.words, 0, sizeof the_window.words);
    the_window.incoming = incoming;
    the_window.incoming_left = size;
    the_window.pdi_answer = 0x02;
    the_window.answer_left = 0;
    return the_window;
}

csr_context window_context() {
    csr_context csr{};
    csr.block_0000 = CSR_BLOCK_0000_OFFSET;
    csr.block_2000 = CSR_BLOCK_2000_OFFSET;
    csr.block_4000 = CSR_BLOCK_4000_OFFSET;
    csr.block_8000 = CSR_BLOCK_8000_OFFSET;
    csr.fd = window_fd;
    csr.length = CSR_WINDOW_LENGTH;
    return csr;
}

}  // namespace fuzz

// The register requests of the window's descriptor are answered by the window; everything
// else goes to the kernel as it would.
extern "C" int ioctl(int fd, unsigned long request, ...) {
    va_list arguments;
    va_start(arguments, request);
    void *argument = va_arg(arguments, void *);
    va_end(arguments);
    if (fd != fuzz::window_fd) {
        return static_cast<int>(syscall(SYS_ioctl, fd, request, argument));
    }
    auto *record = static_cast<uzcd_csr_ioctl_record *>(argument);
    if (request == uzcd_code::csr_read) {
        record->value = fuzz::read_register(record->offset);
        return 0;
    }
    if (request == uzcd_code::csr_write) {
        fuzz::write_register(record->offset, static_cast<std::uint32_t>(record->value));
        return 0;
    }
    errno = ENOTTY;
    return -1;
}

namespace zarn {

long long realtime_now_us() {
    if (!fuzz::virtual_time()) {
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        return now.tv_sec * 1000000LL + now.tv_nsec / 1000;
    }
    fuzz::virtual_now_us += fuzz::clock_step_us;
    return fuzz::virtual_now_us;
}

}  // namespace zarn

// Waits of the fuzzing thread pass in virtual time only.
extern "C" int nanosleep(const timespec *wanted, timespec *left) {
    if (!fuzz::virtual_time()) {
        return static_cast<int>(syscall(SYS_nanosleep, wanted, left));
    }
    fuzz::virtual_now_us += wanted->tv_sec * 1000000LL + wanted->tv_nsec / 1000;
    return 0;
}

extern "C" int usleep(useconds_t microseconds) {
    if (!fuzz::virtual_time()) {
        const timespec wanted{static_cast<time_t>(microseconds / 1000000),
                              static_cast<long>(microseconds % 1000000) * 1000};
        return static_cast<int>(syscall(SYS_nanosleep, &wanted, nullptr));
    }
    fuzz::virtual_now_us += microseconds;
    return 0;
}
