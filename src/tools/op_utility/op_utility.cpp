// The shared steps of the operation utilities (see op_utility.h).
#include "op_utility.h"

#include <unistd.h>
#include <zarn/handle.h>
#include <zarn/kiv.h>
#include <zarn/lifecycle.h>
#include <zarn/operation.h>
#include <zarn/util.h>
#include <zarn/uzcd.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace op_utility {

// Carries a run over a device_slots table, from library start to teardown. fill_slots has to come
// first: it zeroes the table and closes the name array with the null entry at which the poll and
// teardown loops stop. wait_with_progress then only watches the operations, while wait_for_slot
// collects each result and marks the slot finished. The signal handler and the poll loop share
// interrupt_requested. The two single-device functions work without the table.
volatile sig_atomic_t interrupt_requested = 0;

namespace {

constexpr useconds_t poll_interval_us = 200000;

}  // namespace

const char *program_name(const char *argv0) {
    if (argv0 == nullptr || *argv0 == '\0') {
        return ".";
    }
    const char *end = argv0 + std::strlen(argv0);
    // Stops one character in, so a path of slashes only still has its first slash for the test
    // below. For "/usr/bin//" the end moves from 10 back to 8 and the start to 5, which gives
    // "bin".
    while (end > argv0 + 1 && end[-1] == '/') {
        --end;
    }
    if (end == argv0 + 1 && *argv0 == '/') {
        return "/";
    }
    // A name with trailing slashes is not terminated where it ends: keep a copy.
    static char trimmed[4096];
    const char *start = end;
    while (start > argv0 && start[-1] != '/') {
        --start;
    }
    if (*end == '\0') {
        return start;
    }
    const std::size_t length = static_cast<std::size_t>(end - start);
    // Clips to 4095 bytes to leave room for the terminator. The buffer is static, so the next call
    // that trims a name overwrites this answer.
    const std::size_t kept = length < sizeof trimmed - 1 ? length : sizeof trimmed - 1;
    std::memcpy(trimmed, start, kept);
    trimmed[kept] = '\0';
    return trimmed;
}

int start_library(std::uint32_t access_code, const char *program, int *goes_on_status,
                  const char *not_loaded_line) {
    const qim_error_code_t started = zarn_init(access_code, nullptr);
    // Nodes that refused the user's rights: each device then reports its own refusal.
    if (started == ZARN_ERR_SUCCESS || started == ZARN_ERR_PERMISSION_DENIED) {
        // The library stays started on -1, so the caller owes a zarn_fini, which teardown_slots
        // makes. Every other answer comes after zarn_fini was called here.
        return -1;
    }
    if (started == ZARN_ERR_DRIVER_NOT_LOADED && not_loaded_line != nullptr) {
        std::puts(not_loaded_line);
        zarn_fini();
        return 1;
    }
    if (started == ZARN_ERR_DRIVER_NOT_LOADED) {
        std::fprintf(stderr, "Error: %s driver not loaded.  Exiting.\n", zarn_maker_word);
        zarn_fini();
        return 3;
    }
    report_driver_incompatible(program);
    if (goes_on_status != nullptr) {
        *goes_on_status = 10;
        return -1;
    }
    zarn_fini();
    return 10;
}

bool fill_slots(device_slots &slots, int count, char *const *names) {
    if (count > max_devices) {
        std::fputs("Error: at most 255 devices may be given.\n", stderr);
        return false;
    }
    // Zero is the starting state the later steps read: a null handle is skipped by the teardown,
    // and finished 0 means the result is still to be fetched. With 255 names the closing null
    // takes index 255, the last one.
    std::memset(&slots, 0, sizeof slots);
    for (int i = 0; i < count; ++i) {
        // Only the pointer is kept, so the texts must outlive the table.
        slots.names[i] = names[i];
    }
    slots.names[count] = nullptr;
    slots.count = count;
    return true;
}

void wait_with_progress(device_slots &slots, const char *label, const poll_rules &rules) {
    const auto note_signal = [&rules] {
        if (rules.wait_note != nullptr && interrupt_requested) {
            std::fputs(rules.wait_note, stdout);
            std::fflush(stdout);
            interrupt_requested = 0;
        }
    };
    for (;;) {
        bool ran = false;
        if (rules.note_once_per_pass) {
            note_signal();
        }
        for (int i = 0; slots.names[i] != nullptr; ++i) {
            if (!rules.note_once_per_pass) {
                note_signal();
            }
            // A finished slot may have no operation at all, since its preparation can have failed,
            // so its handle is not queried.
            if (slots.finished[i] == 0) {
                if (zarn_op_is_running(slots.operations[i])) {
                    slots.percents[i] = zarn_op_get_progress_percent(slots.operations[i]);
                    ran = true;
                } else {
                    slots.percents[i] = 100;
                }
            } else if (rules.finished_reads_full) {
                slots.percents[i] = 100;
            }
        }
        if (slots.count == 1) {
            show_progress_bar(label, slots.percents[0]);
        } else {
            show_spinner(label, slots.names, slots.percents);
        }
        // Tested after drawing, so the pass that finds nothing running still shows the final
        // percentages before the loop ends. An empty table also leaves here after one pass.
        if (!ran) {
            return;
        }
        ::usleep(poll_interval_us);
    }
}

// The finished mark makes repeated calls harmless: they answer the stored code without waiting. A
// slot marked finished by a failed preparation answers that failure's code the same way.
qim_error_code_t wait_for_slot(device_slots &slots, int index) {
    if (slots.finished[index] == 0) {
        zarn_op_wait_for_result(slots.operations[index], &slots.errors[index]);
        slots.finished[index] = 1;
    }
    return slots.errors[index].code;
}

void stop_signal_handler(int) {
    // Setting a volatile sig_atomic_t is something a handler may do at any moment; printing is
    // left to the poll loop.
    interrupt_requested = 1;
}

void install_stop_signal_guard() {
    struct sigaction action {};
    action.sa_handler = stop_signal_handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal_number : {SIGHUP, SIGINT, SIGTERM, SIGSTOP}) {
        // SIGSTOP cannot be caught; its refusal changes nothing.
        (void)sigaction(signal_number, &action, nullptr);
    }
}

void teardown_slots(device_slots &slots, const char *kind, bool newline) {
    const char *end = newline ? "\n" : "";
    for (int i = 0; slots.names[i] != nullptr; ++i) {
        // The destroy calls write their errors into the slot's own record, so the results must be
        // read before the teardown.
        qim_error_t &err = slots.errors[i];
        if (slots.operations[i] != nullptr && zarn_destroy(&slots.operations[i], &err) != 0) {
            std::fprintf(stderr, "Warning: failed to destroy %s handle for device '%s'. %s%s", kind,
                         slots.names[i], err.message, end);
        }
        if (slots.vsus[i] != nullptr) {
            zarn_destroy(&slots.vsus[i], &err);
        }
        if (slots.devices[i] != nullptr && zarn_destroy(&slots.devices[i], &err) != 0) {
            std::fprintf(stderr, "Warning: failed to destroy kiv handle for device '%s'. %s%s",
                         slots.names[i], err.message, end);
        }
    }
    zarn_fini();
}

zarn_handle_t *open_single_device(const char *node, const char *failure_format, qim_error_t *err) {
    zarn_handle_t *device = nullptr;
    if (zarn_kiv_create_by_name(node, &device, err) != 0 || zarn_open(device, err) != 0) {
        std::fprintf(stderr, failure_format, node, err->message);
        if (device != nullptr) {
            // The null record keeps the open failure in *err for the caller.
            zarn_destroy(&device, nullptr);
        }
        return nullptr;
    }
    return device;
}

// The handle comes by value, so the caller's own pointer is not reset and must not be used after a
// successful call.
void close_single_device(zarn_handle_t *device, const char *node, const char *failure_format) {
    qim_error_t err;
    if (zarn_close(device, &err) != 0 || zarn_destroy(&device, &err) != 0) {
        std::fprintf(stderr, failure_format, node, err.message);
    }
}

}  // namespace op_utility
