// Version and configuration reads of the management processors, and their programming
// through the boot loader.
#include "zarn/handles/update/smp_programmer.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "zarn/handles/update/i2c_master.hpp"

namespace zarn {

namespace {

// Application registers and commands.
struct app_command {
    static constexpr std::uint8_t enter_boot_loader = 0xF0;
    static constexpr std::uint8_t version = 1;  // 1, 2, 3: most significant first
    static constexpr std::uint8_t config = 4;
    static constexpr std::uint8_t status = 5;
};

// Boot-loader registers and commands.
struct boot_command {
    static constexpr std::uint8_t version = 0x10;
    // Answered low byte first, while the page number below is sent high byte first.
    static constexpr std::uint8_t page_size = 0x11;
    static constexpr std::uint8_t page_number = 0x12;
    static constexpr std::uint8_t page_data = 0x13;
    static constexpr std::uint8_t program_page = 0x14;
    static constexpr std::uint8_t begin = 0x15;
    static constexpr std::uint8_t end = 0x16;
    static constexpr std::uint8_t leave = 0x19;
    static constexpr std::uint8_t status = 1;
    static constexpr std::uint8_t busy = 2;
    static constexpr std::uint8_t config = 0x1A;
};

constexpr useconds_t ms = 1000;
constexpr useconds_t ready_pause = 5 * ms;
// With the pause between reads, one wait gives up after a little over 5 seconds, plus the time of
// the reads.
constexpr int ready_reads = 1000;
constexpr useconds_t entry_sleep = 1600 * ms;
constexpr useconds_t entry_pause = 10 * ms;
// At 10 ms apart this adds about 5 seconds to the fixed 1.6 second sleep.
constexpr int entry_checks = 500;
constexpr useconds_t program_pause = 5 * ms;
constexpr useconds_t finish_sleep = 1000 * ms;
// Upper limit for the page size the boot loader reports, which sets the size of the page buffer.
constexpr unsigned largest_page = 512;
constexpr int page_attempts = 7;
constexpr std::uint8_t erased = 0xFF;

// One byte from the boot loader when it is there, else from the application when that
// answers: 1 read, 0 read failed, -1 neither answers.
int read_either(const csr_context *csr, std::uint8_t application, std::uint8_t boot,
                std::uint8_t boot_register, std::uint8_t app_register, std::uint8_t *value) {
    // The boot loader is tested first, and each device has its own register for the same item. If
    // neither answers, the value is left untouched.
    if (smp_in_boot_loader(csr, application, boot)) {
        return i2c_dev_read_reg8(csr, boot, boot_register, value) == 0 ? 1 : 0;
    }
    if (smp_probe(csr, application)) {
        return i2c_dev_read_reg8(csr, application, app_register, value) == 0 ? 1 : 0;
    }
    return -1;
}

// Sends the application into its boot loader and waits until the boot loader answers.
bool enter_boot_loader(const csr_context *csr, std::uint8_t application, std::uint8_t boot) {
    if (!smp_probe(csr, application)) {
        std::fputs("No SMP device detected\n", stderr);
        return false;
    }
    // A failed write ends the attempt at once, without the long wait.
    if (i2c_dev_write(csr, application, app_command::enter_boot_loader, 0) != 0) {
        return false;
    }
    usleep(entry_sleep);
    for (int i = 0; i < entry_checks; ++i) {
        if (smp_in_boot_loader(csr, application, boot)) {
            return true;
        }
        usleep(entry_pause);
    }
    return false;
}

// One attempt at one page: number, data, program.
bool write_page(const csr_context *csr, std::uint8_t boot, unsigned page,
                const std::vector<std::uint8_t> &data, bool *number_sent) {
    // High byte first: page 258 is sent as 1, 2.
    const std::uint8_t number[2] = {static_cast<std::uint8_t>(page >> 8),
                                    static_cast<std::uint8_t>(page)};
    *number_sent = i2c_dev_write_reg(csr, boot, boot_command::page_number, 2, number) == 0;
    // Reported separately because write_pages gives up when the number cannot be sent, but retries
    // after any later failure.
    if (!*number_sent) {
        return false;
    }
    // The order matters: the program command goes out only after the data was accepted and the
    // boot loader is ready again, and the wait after it covers the programming itself.
    if (i2c_dev_write_reg(csr, boot, boot_command::page_data, static_cast<unsigned>(data.size()),
                          data.data()) != 0 ||
        smp_wait_ready(csr, boot) != 0 ||
        i2c_dev_write(csr, boot, boot_command::program_page, 1) != 0) {
        return false;
    }
    usleep(program_pause);
    return smp_wait_ready(csr, boot) == 0;
}

// Steps 6 and 7 of a programming: the pages, then the end command.
bool write_pages(const csr_context *csr, const std::uint8_t *image, std::size_t size,
                 unsigned page_size, progress_pacer &pacer, std::uint8_t boot) {
    std::vector<std::uint8_t> data(page_size);
    unsigned page = 0;
    int failures = 0;
    // Runs until the image is used up; for size 0 no page is written and only the end command
    // follows. An image of 1000 bytes with 256-byte pages takes four pages, the last with 232
    // image bytes and 24 of padding, and the progress values are 0, 25, 51 and 76.
    for (std::size_t done = 0; done < size;) {
        pacer.report_if_due(static_cast<std::uint16_t>(done * 100 / size));
        // The last page is padded as erased flash; the image is never read past its end.
        const std::size_t take = size - done < page_size ? size - done : page_size;
        std::fill(data.begin(), data.end(), erased);
        std::copy(image + done, image + done + take, data.begin());
        bool number_sent = false;
        if (write_page(csr, boot, page, data, &number_sent)) {
            // Position and page number move only on success, so a retry sends the same page again
            // in full.
            done += take;
            ++page;
            failures = 0;
            continue;
        }
        // Counts failures in a row, as a written page sets the count back to 0. The seventh on one
        // page ends the programming without the end command.
        if (!number_sent || ++failures == page_attempts) {
            return false;
        }
    }
    usleep(finish_sleep);
    return i2c_dev_write(csr, boot, boot_command::end, 0) == 0 && smp_wait_ready(csr, boot) == 0;
}

}  // namespace

bool smp_probe(const csr_context *csr, std::uint8_t address) {
    return i2c_dev_probe(csr, address);
}

// The application must be silent: if both addresses answer, the device does not count as being in
// its boot loader.
bool smp_in_boot_loader(const csr_context *csr, std::uint8_t application, std::uint8_t boot) {
    return !smp_probe(csr, application) && smp_probe(csr, boot);
}

// Returns 0 when ready and 1 when the time runs out. It pauses before the first read, so a command
// just sent has time to take effect.
int smp_wait_ready(const csr_context *csr, std::uint8_t boot) {
    usleep(ready_pause);
    for (int i = 0; i < ready_reads; ++i) {
        std::uint8_t busy = 1;
        // A failed read counts as still busy, so the boot loader may stop answering for a while
        // without ending the wait.
        if (i2c_dev_read_reg8(csr, boot, boot_command::busy, &busy) == 0 && busy == 0) {
            return 0;
        }
        usleep(ready_pause);
    }
    return 1;
}

// Packs three bytes, most significant first: 2, 5, 1 gives 0x020501. A result of 0 means that a
// read failed or that neither device answered.
std::uint32_t smp_read_version(const csr_context *csr, std::uint8_t application,
                               std::uint8_t boot) {
    std::uint8_t v[4] = {};
    if (smp_in_boot_loader(csr, application, boot)) {
        // The fourth byte is read but carries nothing.
        if (i2c_dev_read_reg(csr, boot, boot_command::version, 4, v) != 0) {
            return 0;
        }
    } else if (smp_probe(csr, application)) {
        // The application has a register for each byte, read one at a time, where the boot loader
        // delivers them in one read.
        for (std::uint8_t i = 0; i < 3; ++i) {
            if (i2c_dev_read_reg8(csr, application,
                                  static_cast<std::uint8_t>(app_command::version + i),
                                  &v[i]) != 0) {
                return 0;
            }
        }
    } else {
        return 0;
    }
    return static_cast<std::uint32_t>(v[0]) << 16 | static_cast<std::uint32_t>(v[1]) << 8 | v[2];
}

// BYTE is input as well as output. If neither device answers, the caller's value is split instead
// and the result is still true; false means that a device answered but the read failed. A value of
// 0x5A gives HIGH 5 and BYTE 0x0A.
bool smp_read_config_byte(const csr_context *csr, std::uint8_t application, std::uint8_t boot,
                          std::uint8_t *byte, std::uint8_t *high) {
    std::uint8_t value = *byte;
    if (read_either(csr, application, boot, boot_command::config, app_command::config, &value) ==
        0) {
        return false;
    }
    *high = static_cast<std::uint8_t>(value >> 4);
    *byte = static_cast<std::uint8_t>(value & 0x0F);
    return true;
}

// Follows the same convention: with no device answering it returns true and leaves BYTE as it was.
bool smp_read_status(const csr_context *csr, std::uint8_t application, std::uint8_t boot,
                     std::uint8_t *byte) {
    return read_either(csr, application, boot, boot_command::status, app_command::status, byte) !=
           0;
}

// Runs the sequence of entering the boot loader, reading the page size, begin, pages, end and
// leave. Returns 0 on success and -1 otherwise. A device already in its boot loader skips the
// entry step.
int smp_program(const csr_context *csr, const std::uint8_t *image, std::size_t size,
                const progress_callback *progress, std::uint8_t application, std::uint8_t boot) {
    progress_pacer pacer(progress);
    if (progress != nullptr) {
        progress_report(progress, 0);
    }
    if (smp_probe(csr, application) && !enter_boot_loader(csr, application, boot)) {
        return -1;
    }
    // Also catches the case where neither address answers, which the test above lets through.
    if (!smp_in_boot_loader(csr, application, boot)) {
        return -1;
    }
    std::uint8_t answer[4] = {};
    if (i2c_dev_read_reg(csr, boot, boot_command::page_size, 4, answer) != 0) {
        return -1;
    }
    // Two of the four bytes are used: 0x00, 0x01 means 256.
    const unsigned page_size = answer[0] | static_cast<unsigned>(answer[1]) << 8;
    // A page size of 0 must not reach write_pages, whose loop would then never advance.
    if (page_size < 1 || page_size > largest_page) {
        return -1;
    }
    // The begin command's waits only give the boot loader time; their results do not count.
    if (i2c_dev_write(csr, boot, boot_command::begin, 0) == 0) {
        smp_wait_ready(csr, boot);
    }
    smp_wait_ready(csr, boot);
    // A null image counts as empty, whatever SIZE says.
    const bool programmed =
        write_pages(csr, image, image == nullptr ? 0 : size, page_size, pacer, boot);
    usleep(finish_sleep);
    // Sent even when the pages failed, so it is evaluated on its own before both results are
    // combined.
    const bool left = i2c_dev_write(csr, boot, boot_command::leave, 0) == 0;
    return programmed && left ? 0 : -1;
}

// Restarts by going through the boot loader and leaving it again. The begin and end commands are
// still sent, but no page is.
int smp_restart(const csr_context *csr, const progress_callback *progress) {
    return smp_program(csr, nullptr, 0, progress, smp_address::smp_application,
                       smp_address::smp_boot);
}

}  // namespace zarn
