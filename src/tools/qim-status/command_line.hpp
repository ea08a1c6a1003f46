// The entry of qim-status: option parsing, the usage text, the mapping of block-device
// paths to control devices, the three small modes (field listing, board count, single-field
// queries) and the choice between them and the full report. `run_status` is everything that
// main does; it returns the exit status instead of leaving the process, so that tests can run
// it in-process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ostream>

#include <zarn/error.h>
#include <zarn/handle.h>

namespace qim {

struct status_report;

// Exit statuses of the utility.
enum status_exit : int {
    exit_ok = 0,
    exit_field_invalid = 1,      // unknown kind or field, or a value that could not be read
    exit_usage = 2,              // invalid option, bad format letter, -F without a device
    exit_unavailable = 3,        // driver not loaded, report failed, device or adapter not opened
    exit_permission_denied = 4,  // no node opens with the user's rights
    exit_incompatible = 10,      // zarn_init failed with a code other than "driver not loaded"
};

// Report formats chosen with -f.
enum class report_format { text, xml, json };

// The library start, replaceable so that tests can reach every answer of it.
using init_function = qim_error_code_t (*)(uint32_t access_code, qim_error_t *err);

// Writes the usage: banner, purpose line, ownership line, the usage line with the program
// name and the option lines.
void print_usage(std::FILE *stream, const char *program_name);

// Maps "/dev/qimX" to its control device "/dev/<name>" through the driver's data_device
// entry. 0 with the path in `buffer` (always terminated), -22 when the path is not of that
// form, -5 when the entry cannot be opened or read.
int block_to_control_device(const char *path, char *buffer, std::size_t size);

// The reverse mapping, "/dev/zcdN" to its block device. 0, -22 for another form, -5 when the
// entry cannot be read, -2 when the control device has no block device.
int control_to_block_device(const char *path, char *buffer, std::size_t size);

// Writes "<kind>.<name>" for every field that can be queried: adapter, device, VSU fields.
void list_fields(std::ostream &stream);

// Number of devices the library's iteration yields (the driver's, or the register-access one
// when `driver_loaded` is false).
int count_boards(bool driver_loaded);

// Answers one "<kind>.<name>" field name for the device at `device_path`: 0 to 3 as the exit
// statuses above (2 for a field name without a kind, 1 for an unknown field or a value that could
// not be read, 3 when the device or its adapter cannot be opened).
int query_field(std::ostream &stream, const char *field_name, bool driver_loaded,
                const char *device_path);
int query_kiv_field(std::ostream &stream, const char *name, bool driver_loaded,
                    zarn_handle_t *device);
int query_adapter_field(std::ostream &stream, const char *name, bool driver_loaded,
                        zarn_handle_t *device);
int query_vsu_field(std::ostream &stream, const char *name, bool driver_loaded,
                    zarn_handle_t *device);

// Exact-match linear search over a kind's field names; stores the position on a match.
bool find_field_index(const char *const *names, std::size_t count, const char *name,
                      std::uint64_t *index);

// Writes the value and a newline (0), or "Failed to read field." for a null value (1).
int print_field_value(std::ostream &stream, const char *value);

// The text-format outcome of a built report: the text report when there is an adapter record
// or a locked device, else the no-devices line; then the locked-devices line when any.
void write_text_outcome(const status_report &report, std::ostream &stream,
                        std::uint64_t section_mask, const char *device_path, bool err_warn);

// The whole program: options, library start, mode, exit status.
int run_status(int argc, char **argv, init_function init);
int run_status(int argc, char **argv);

}  // namespace qim
