// Programming an XMEGA part, over the PDI bridge or relayed: section order, fuses and erases,
// pages (with read-back on the bridge), progress; the controller micro-controller's entry.
#include "zarn/handles/update/xmega_programmer.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "zarn/handles/update/pdi_bridge.hpp"
#include "zarn/handles/update/pdi_lock.hpp"
#include "zarn/handles/update/pdi_relay.hpp"
#include "zarn/handles/update/realtime_clock.hpp"
#include "zarn/handles/update/xmega_image.hpp"

namespace zarn {

namespace {

// Writes the sections of a parsed image into an XMEGA part, either directly over the PDI bridge or
// relayed over a link connection. xmega_program parses the image, opens one of the two routes,
// sends the sections in table order through write_section and closes the route again, also after a
// failure. The table has the fuses first, and on the bridge their step ends with the erases, so
// pages must not be written before it. One progress object counts bytes across the sections.
// ctrl_pdi_program wraps the direct route in the programming lock and resets the part afterwards.
constexpr std::size_t piece_size = 512;
constexpr int verify_budget = 16;
constexpr useconds_t ms = 1000;
constexpr useconds_t after_byte_pause = 10 * ms;
constexpr useconds_t after_erase_pause = 100 * ms;
constexpr useconds_t reset_pulse = 1 * ms;
constexpr unsigned after_reset_seconds = 5;
constexpr long direct_interval_us = 250000;

// Counts written bytes and reports them when the interval has passed.
class xmega_progress {
  public:
    // The total takes in every section, also those that are passed over and never reach add(), so
    // the percentage can end below 100.
    xmega_progress(const xmega_image &image, xmega_progress_fn fn, void *user,
                   xmega_report_interval interval)
        : fn_(fn), user_(user), interval_us_(interval.seconds * 1000000LL + interval.microseconds) {
        for (std::size_t i = 0; i < image.count; ++i) {
            total_ += image.sections[i].length;
        }
        last_us_ = realtime_now_us();
    }

    // A static function with the object as a plain pointer, because the relay takes a function
    // pointer and a user pointer.
    static void add_piece(void *self, std::size_t bytes) {
        static_cast<xmega_progress *>(self)->add(bytes);
    }

    void add(std::size_t bytes) {
        written_ += bytes;
        if (fn_ == nullptr || total_ == 0) {
            return;
        }
        const long long now = realtime_now_us();
        // The clock restarts only with a report, so the first comes no earlier than one interval
        // after construction, and bytes written after the last report are not announced.
        if (now - last_us_ >= interval_us_) {
            fn_(user_, static_cast<std::uint16_t>(
                           std::min<unsigned long long>(written_ * 100 / total_, 100)));
            last_us_ = now;
        }
    }

  private:
    xmega_progress_fn fn_;
    void *user_;
    long long interval_us_;
    unsigned long long total_ = 0;
    unsigned long long written_ = 0;
    long long last_us_ = 0;
};

// Writes the fuses byte by byte from the fuse base, then erases the chip and the user signature
// row. The erases clear the way for the page sections, which write_pages fills without erasing
// flash itself.
int write_fuses(const csr_context *csr, const std::uint8_t *data, std::size_t length,
                xmega_progress &progress) {
    for (std::size_t i = 0; i < length; ++i) {
        if (pdi_write_fuse(csr, pdi_address::fuses + static_cast<std::uint32_t>(i), data[i]) != 0) {
            return -1;
        }
        usleep(after_byte_pause);
        progress.add(1);
    }
    if (pdi_chip_erase(csr) != 0) {
        return -1;
    }
    usleep(after_erase_pause);
    // A chip erase leaves the user signature row alone, so the row gets its own erase command,
    // started through the page-write call. The pause follows before the result is returned, even
    // if the command failed.
    const int r =
        pdi_write_page(csr, nvm_command::erase_user_signature, pdi_address::user_signature);
    usleep(after_erase_pause);
    return r;
}

// One attempt at one piece: 1 written and read back equal, 0 read back different, -1 a step
// failed.
int write_piece(const csr_context *csr, const xmega_memory &memory, std::uint32_t address,
                const std::uint8_t *data, std::size_t length) {
    // The page buffer is cleared before loading so that a piece shorter than a page does not carry
    // bytes left from an earlier one.
    if (pdi_erase_page_buffer(csr) != 0 || pdi_load_page_buffer(csr, address, data, length) != 0 ||
        pdi_write_page(csr, memory.write_command, address) != 0) {
        return -1;
    }
    usleep(after_byte_pause);
    // Holds one piece, so LENGTH must not exceed 512; write_pages cuts its pieces to that.
    std::uint8_t back[piece_size];
    if (pdi_erase_page_buffer(csr) != 0 ||
        pdi_read(csr, memory.read_command, address, back, length) != static_cast<int>(length)) {
        return -1;
    }
    if (std::memcmp(back, data, length) != 0) {
        std::printf("verify failed %08x\n", address);
        return 0;
    }
    return 1;
}

int write_pages(const csr_context *csr, const xmega_memory &memory, const std::uint8_t *data,
                std::size_t length, xmega_progress &progress) {
    // One budget for the whole section, not per piece: the 16th failed attempt ends it, on
    // whichever pieces the failures fell.
    int budget = verify_budget;
    std::size_t done = 0;
    while (done < length) {
        // A section of 1300 bytes goes out as 512, 512 and 276.
        const std::size_t n = std::min(piece_size, length - done);
        const auto address = static_cast<std::uint32_t>(memory.base + done);
        // A failed step and a mismatch are treated alike: DONE does not move, so the next round
        // tries the same piece again.
        if (write_piece(csr, memory, address, data + done, n) == 1) {
            done += n;
            progress.add(n);
            continue;
        }
        if (--budget == 0) {
            std::fputs("Too many AVR flash page verification failures\n", stderr);
            return -1;
        }
    }
    return 0;
}

// Where the image goes: the bridge, or the connection to the adapter micro-controller through
// the controller micro-controller at PATH.
struct xmega_target {
    const csr_context *csr;
    // Null selects the bridge; PATH has a meaning only when this is set.
    pmp_connection *relay;
    smp_link_path path;
};

int write_section(const xmega_target &target, const xmega_image &image, const xmega_section &s,
                  xmega_progress &progress) {
    // Tested before the kind is looked up, so a section that would be passed over still fails the
    // run if its range leaves the image.
    if (!xmega_section_inside(image, s)) {
        return -1;
    }
    xmega_memory memory{};
    if (!xmega_memory_of(s.kind, memory)) {
        return 0;  // passed over
    }
    // Together with starting at the memory's base, this keeps the writes inside the target memory:
    // 9 fuse bytes, for example, are refused for a size of 8.
    if (s.length > memory.size) {
        return -1;
    }
    const std::uint8_t *data = image.bytes + s.offset;
    if (target.relay != nullptr) {
        // Relayed fuse bytes are not counted as progress.
        return s.kind == xmega_section_kind::fuses
                   ? pdi_relay_write_fuses(*target.relay, target.path, data, s.length)
                   : pdi_relay_write_pages(*target.relay, target.path, memory.base, data, s.length,
                                           xmega_progress::add_piece, &progress);
    }
    if (s.kind == xmega_section_kind::fuses) {
        return write_fuses(target.csr, data, s.length, progress);
    }
    return write_pages(target.csr, memory, data, s.length, progress);
}

}  // namespace

void xmega_report_through(void *user, std::uint16_t percent) {
    progress_report(static_cast<const progress_callback *>(user), percent);
}

int xmega_program(const csr_context *csr, const smp_link_path *relay, const std::uint8_t *bytes,
                  std::size_t size, xmega_progress_fn progress_fn, void *user,
                  xmega_report_interval interval) {
    xmega_image image;
    // The bridge must be available for the relayed route too. Nothing has been opened yet, so a
    // plain return is enough.
    if (!pdi_bridge_available(csr) || !xmega_image_parse(bytes, size, image)) {
        return -1;
    }
    xmega_progress progress(image, progress_fn, user, interval);
    xmega_target target{csr, nullptr, {}};
    if (relay != nullptr) {
        target.relay = pmp_open(csr, true);
        if (target.relay == nullptr) {
            return -1;
        }
        target.path = *relay;
    } else {
        pdi_open(csr);
    }
    // The first section that fails stops the loop; sections written before it are not undone.
    int result = 0;
    for (std::size_t i = 0; i < image.count && result == 0; ++i) {
        result = write_section(target, image, image.sections[i], progress);
    }
    // Whatever happened, the part leaves programming: on the bridge it leaves reset and the
    // bridge is disabled; relayed, the controller micro-controller is told the end.
    if (target.relay != nullptr) {
        // The end message needs the connection, so it goes out before the connection is freed. Its
        // result is not looked at; the sections alone decide the return value.
        pdi_relay_control(*target.relay, target.path, pdi_relay_operation::end, 0, 0);
        pmp_free(target.relay);
    } else {
        pdi_close(csr);
    }
    return result == 0 ? 0 : -1;
}

int ctrl_pdi_program(const csr_context *csr, const std::uint8_t *image, std::size_t size,
                     const progress_callback *progress) {
    if (pdi_lock_take() != 0) {
        return -1;
    }
    // The cast only fits the pointer into the void * parameter; xmega_report_through turns it back
    // into a pointer to const.
    const int result =
        xmega_program(csr, nullptr, image, size, xmega_report_through,
                      const_cast<progress_callback *>(progress), {0, direct_interval_us});
    // The part is reset only after a successful run, with a 1 ms pulse and then a 5 second wait,
    // all while the lock is still held.
    if (result == 0) {
        csr_write32(csr, pdi_reset_bit, csr->block_8000 + pdi_register::reset);
        usleep(reset_pulse);
        csr_write32(csr, 0, csr->block_8000 + pdi_register::reset);
        sleep(after_reset_seconds);
    }
    // The lock is given back after a failed run as well. If giving it back fails, the result is -1
    // even though the part may have been programmed.
    if (pdi_lock_give() != 0) {
        return -1;
    }
    return result == 0 ? 0 : -1;
}

}  // namespace zarn
