// Register-level bus cycles of the NOR window and the bounded waits for the flash.
#include "zarn/handles/update/nor_bus.hpp"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <ctime>

#include "zarn/handles/update/nor_flash.hpp"
#include "zarn/handles/update/nor_window_lock.hpp"

namespace zarn {

namespace {

std::atomic<std::uint64_t> poll_timeout_us{nor_default_poll_timeout_us};

void write_register(const csr_context *csr, std::uint32_t offset, std::uint32_t value) {
    csr_write32(csr, value, csr->block_8000 + offset);
}

void strobe(const csr_context *csr, std::uint32_t value) {
    for (int i = 0; i < nor_control::strobe_writes; ++i) {
        write_register(csr, nor_register::control, value);
    }
}

std::uint64_t realtime_us() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000000u +
           static_cast<std::uint64_t>(now.tv_nsec) / 1000u;
}

// One wait for the flash, bounded on the realtime clock: a card whose register requests fail
// reads 0 for ever, so no wait may be unbounded. Program steps end within the first
// millisecond and are polled back to back; a longer wait (a block erase takes up to a second)
// sleeps a tenth of the time waited so far between polls, at most 10 ms, so a dead part costs
// few register requests before the deadline.
class poll_deadline {
  public:
    poll_deadline() : start_(realtime_us()), end_(start_ + poll_timeout_us.load()) {}

    // False when the deadline has passed; otherwise pauses as the wait's length asks.
    bool wait_more() const {
        const std::uint64_t now = realtime_us();
        if (now > end_) {
            return false;
        }
        const std::uint64_t waited = now - start_;
        if (waited > busy_poll_us) {
            const std::uint64_t pause =
                waited / 10 < longest_pause_us ? waited / 10 : longest_pause_us;
            usleep(static_cast<useconds_t>(pause));
        }
        return true;
    }

  private:
    static constexpr std::uint64_t busy_poll_us = 1000;
    static constexpr std::uint64_t longest_pause_us = 10000;
    std::uint64_t start_;
    std::uint64_t end_;
};

}  // namespace

void nor_set_poll_timeout_us(std::uint64_t microseconds) {
    poll_timeout_us = microseconds;
}

std::uint64_t nor_poll_timeout_us() {
    return poll_timeout_us.load();
}

namespace nor_bus {

void set_address(const csr_context *csr, std::uint32_t word) {
    write_register(csr, nor_register::address, word);
}

void write_cycle(const csr_context *csr, std::uint32_t value) {
    write_register(csr, nor_register::data, value);
    strobe(csr, nor_control::write_strobe);
    write_register(csr, nor_register::control, nor_control::idle);
}

std::uint16_t read_cycle(const csr_context *csr) {
    strobe(csr, nor_control::read_strobe);
    const std::uint32_t data = csr_read_block_8000(csr, nor_register::data);
    write_register(csr, nor_register::control, nor_control::idle);
    return static_cast<std::uint16_t>(data & 0xFFFF);
}

void command_at(const csr_context *csr, std::uint32_t word, std::uint16_t command) {
    set_address(csr, word);
    write_cycle(csr, command);
}

bool wait_ready(const csr_context *csr, std::uint32_t byte_address, std::uint16_t *status) {
    const poll_deadline deadline;
    for (;;) {
        write_cycle(csr, nor_command::read_status);
        *status = read_cycle(csr);
        if ((*status & nor_status::ready) != 0) {
            return true;
        }
        if (!deadline.wait_more()) {
            std::fprintf(stderr, "Error: flash not ready: addr %08x  status 0x%x\n", byte_address,
                         static_cast<unsigned>(*status));
            return false;
        }
    }
}

bool wait_write_buffer(const csr_context *csr, std::uint32_t byte_address) {
    const poll_deadline deadline;
    for (;;) {
        write_cycle(csr, nor_command::buffered_program);
        const std::uint16_t status = read_cycle(csr);
        if ((status & nor_status::ready) != 0) {
            return true;
        }
        if (!deadline.wait_more()) {
            std::fprintf(stderr, "Error: write buffer not available: addr %08x  status 0x%x\n",
                         byte_address, static_cast<unsigned>(status));
            return false;
        }
    }
}

}  // namespace nor_bus

int nor_window_open(const csr_context *csr, std::uint32_t wait_ms) {
    if (nor_window_lock(csr, wait_ms) != 0) {
        return -1;
    }
    write_register(csr, nor_register::control, nor_control::idle);
    return 0;
}

void nor_window_close(const csr_context *csr) {
    write_register(csr, nor_register::address, 0);
    write_register(csr, nor_register::control, nor_control::off);
    nor_window_unlock(csr);
}

}  // namespace zarn
