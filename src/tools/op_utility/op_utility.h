/*
 * The pieces of the operation utilities (qim-update, qim-format, qim-sure-erase,
 * qim-mel-dump, qim-attach, qim-detach, qim-erase-counts, qim-beacon): what every one of
 * them does the same way. The device-list utilities do not call these one by one: they
 * declare themselves to the frame (utility_frame.h), which runs them in order. A utility
 * that drives a single device with its own messages uses them directly.
 *
 * A run: options, library start (start_library), slot filling (fill_slots), preparation
 * and start of the operations, the poll loop (wait_with_progress), the results
 * (wait_for_slot, exit_status_for_error), the teardown (teardown_slots).
 *
 * Single-threaded: the library runs each started operation on a worker of its own.
 */
#ifndef ZARN_TOOLS_OP_UTILITY_H
#define ZARN_TOOLS_OP_UTILITY_H

#include <signal.h>
#include <zarn/error.h>
#include <zarn/handle.h>

#include <cstdint>

namespace op_utility {

// The name array ends with a null entry, so one slot fewer than the table holds devices.
inline constexpr int slot_capacity = 256;
inline constexpr int max_devices = slot_capacity - 1;

// One slot per device, as parallel arrays; zeroed before the slots are filled.
struct device_slots {
    const char *names[slot_capacity];
    zarn_handle_t *devices[slot_capacity];
    zarn_handle_t *operations[slot_capacity];
    zarn_handle_t *vsus[slot_capacity];
    qim_error_t errors[slot_capacity];
    std::uint16_t percents[slot_capacity];
    std::uint8_t finished[slot_capacity];
    int count;
};

// The last component of argv[0] (basename semantics: trailing slashes ignored, "/" for a
// path of slashes only, "." for an empty one). Points into `argv0` or to a literal.
const char *program_name(const char *argv0);

// Starts the library with `access_code`. Answers -1 when the run goes on; otherwise the
// exit status after the message and zarn_fini: 3 for a driver that is not loaded ("Error:
// Trelvan driver not loaded.  Exiting."), 10 for any other failure (the driver
// incompatibility report). With `goes_on_status`, any other failure prints the report,
// stores 10 there and the run goes on (-1) with the library started. With `not_loaded_line`,
// a driver that is not loaded prints that line on standard output instead and answers 1.
int start_library(std::uint32_t access_code, const char *program, int *goes_on_status = nullptr,
                  const char *not_loaded_line = nullptr);

// Refuses more than max_devices names before touching the table: "Error: at most 255
// devices may be given." on standard error, false. Otherwise zeroes the table, puts the
// names in order and closes the name array with a null entry.
bool fill_slots(device_slots &slots, int count, char *const *names);

// How the poll loop treats finished slots and stop signals.
struct poll_rules {
    // true: a finished slot shows 100 %; false: its last percent stays.
    bool finished_reads_full;
    // Printed on standard output (once, and the flag cleared) when a slot visit finds a
    // stop signal; null: signals are not looked at.
    const char *wait_note;
    // true: the stop signal is looked at once at the start of every pass instead.
    bool note_once_per_pass = false;
};

// Polls every unfinished slot's operation every 200 ms, drawing the progress bar for one
// slot or the spinner line for several, until no operation runs. Prints no final newline.
void wait_with_progress(device_slots &slots, const char *label, const poll_rules &rules);

// Waits for the slot's operation when the slot is not finished yet, marks it finished and
// answers the slot's code.
qim_error_code_t wait_for_slot(device_slots &slots, int index);

// The exit status of an SDK error code: the 48-entry table for codes 0 to 47, 1 for any
// larger code and for a code with a non-zero upper word.
int exit_status_for_error(qim_error_code_t code);

// Set by stop_signal_handler, read and cleared by the poll loop.
extern volatile sig_atomic_t interrupt_requested;
void stop_signal_handler(int signal_number);
// Installs stop_signal_handler (empty mask, SA_RESTART) for SIGHUP, SIGINT, SIGTERM and
// SIGSTOP, in that order; the last cannot be caught and its failure is ignored.
void install_stop_signal_guard();

// Destroys every slot's operation, VSU and device handle (in that order, slot by slot) and
// calls zarn_fini. A failing destroy of an operation prints "Warning: failed to destroy
// <kind> handle for device '<name>'. <message>" on standard error, of a device handle the
// same with "kiv"; with `newline` both end with a newline. VSU handles go silently.
void teardown_slots(device_slots &slots, const char *kind, bool newline);

// The single-device utilities: the device handle of `node`, created and opened. Null when
// either step fails, after `failure_format` (node, message) on standard error, with the
// failure in *err.
zarn_handle_t *open_single_device(const char *node, const char *failure_format, qim_error_t *err);
// Closes and destroys it; a failure of either prints `failure_format` (node, message) on
// standard error, and a failed close leaves the handle alone.
void close_single_device(zarn_handle_t *device, const char *node, const char *failure_format);

}  // namespace op_utility

#endif
