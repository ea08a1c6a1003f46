/*
 * The frame of the operation utilities: a utility declares what is its own (options with
 * their help lines, the per-device preparation, the result printers, the rules in which it
 * differs from the others) and the frame runs the rest in the shared order:
 *
 *   command line (parse_command_line): the empty command line, -v and -h, options, operands;
 *   library start (start_library), slot filling (fill_slots);
 *   preparation: per slot the device handle, then the utility's `prepare`, then, for the
 *     utilities that start at once, zarn_op_start (a utility may end the run here);
 *   `before_start` (confirmations of the whole run), the stop-signal guard and the start of
 *     every unfinished slot, for the utilities that start after preparing them all;
 *   the poll loop (wait_with_progress) unless quiet, and its closing newline;
 *   results: per slot in order the success or failure printer, the exit status of the last
 *     failure (exit_status_for_error), the failure footer;
 *   teardown (teardown_slots).
 *
 * Utilities that drive a single device with their own messages (sure-erase) use the command
 * line part and the pieces of op_utility.h without the slot run.
 */
#ifndef ZARN_TOOLS_UTILITY_FRAME_H
#define ZARN_TOOLS_UTILITY_FRAME_H

#include <getopt.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <span>
#include <vector>

#include "op_utility.h"

namespace op_utility {

// What an option's action decides.
enum class option_outcome {
    go_on,
    usage_error,  // the usage on standard error, exit status 2
    refused,      // the option reported its own complaint; exit status `refusal_status`
};

// One command-line option. The table's order is the order of the long-option table given to
// getopt_long (its ambiguity diagnostics list candidates in that order) and of the help lines.
struct option_spec {
    char short_name;         // what getopt_long answers for it; 0: long only (then `value`)
    const char *long_name;   // null: short only
    int argument;            // no_argument, required_argument or optional_argument
    const char *value_name;  // shown after the long name in the help line, or null
    const char *help;        // the help text; null: accepted but not listed
    // The option's effect; empty: accepted by the parser but not handled, which ends the
    // run like a usage error. -v and -h need none: the frame handles them.
    std::function<option_outcome(const char *argument)> apply;
    int value = 0;  // getopt_long's answer for a long-only option (unique, above 255)
};

// How a utility answers an option in neither table (getopt_long's '?').
struct unknown_option_rule {
    // Printed first (with the option character) and flushed, or null.
    const char *note = nullptr;
    bool note_on_stderr = false;
    // true: the usage on standard output and exit status 0; false: a usage error.
    bool usage_and_succeed = false;
};

// The command line of a utility.
struct command_line_spec {
    // After the banner: the synopsis and the lines before the options, a format given the
    // program name.
    const char *usage_head = "";
    // Column at which the help texts start.
    int help_column = 0;
    std::span<const option_spec> options{};
    unknown_option_rule unknown_option{};
    bool version_on_stdout = false;
    // The exit status of an option answered `refused` (set by the option before it answers),
    // or null for 2.
    const int *refusal_status = nullptr;
    // Fewer than two arguments: the usage on standard error and exit status 2 at once.
    bool refuse_empty_command_line = true;
    // Operand count: at least `min_operands` and, when `max_operands` is not 0, at most that
    // many; otherwise the usage on standard error and `operand_error_status`.
    int min_operands = 1;
    int max_operands = 0;
    int operand_error_status = 2;
};

// The banner and the usage text of `decl`.
void print_usage(std::FILE *stream, const char *program, const command_line_spec &decl);

// Reads the command line. Answers -1 with the operands in `operands` when the run goes on;
// otherwise the exit status after what the frame printed (-v, -h, an option error, a wrong
// operand count).
int parse_command_line(const command_line_spec &decl, int argc, char **argv, const char *program,
                       std::vector<char *> &operands);

// How the preparation of one slot ended.
enum class preparation { ready, failed, end_run };

// The device-list utilities: one slot per operand.
struct slot_utility_spec {
    command_line_spec command_line{};
    std::uint32_t access_code = 0;
    // Set: the library starts before the command line is read, a driver that is not loaded
    // ends the run with this line on standard output and exit status 1, and every end of the
    // run before the slots calls zarn_fini.
    const char *not_loaded_line = nullptr;
    // After the command line, in place of one slot per operand: the utility's own modes and
    // checks, and the filling of the slots (fill_slots; a slot may already hold its device
    // handle, which preparation then takes as it is). -1 to go on, or the exit status with
    // which the run ends (after zarn_fini).
    std::function<int(device_slots &slots, std::vector<char *> &operands)> fill_slots{};
    // After the device handle of slot i has been created: the utility's operation and its
    // settings (and per-device questions). `failed`: a step failed, its handle null and the
    // record holding why; the frame marks the slot finished. `end_run`: no further slot is
    // prepared and nothing is started; the run goes to its teardown with status 0.
    std::function<preparation(device_slots &slots, int i)> prepare{};
    // Called for a slot whose preparation failed (its device handle included), or empty.
    std::function<void(const device_slots &slots, int i)> preparation_failed{};
    // true: each slot's operation starts as soon as it is prepared; false: all slots are
    // prepared first, then `before_start` runs and every unfinished slot is started.
    bool start_at_preparation = true;
    // After the preparation of every slot, when the run starts afterwards: -1 to go on, or
    // the exit status with which the run goes to its teardown (a declined confirmation).
    std::function<int(device_slots &slots)> before_start{};
    bool stop_signal_guard = false;
    // The guard goes in before the preparation (whose questions it then covers), not just
    // before the start.
    bool guard_before_preparation = false;

    const char *progress_label = "";
    poll_rules poll{};
    // The utility's quiet flag (set by its options), or null: while set, no poll loop.
    const bool *quiet = nullptr;
    bool newline_when_quiet = false;
    // Printed on standard error in place of the poll loop when no slot was filled, the exit
    // status then being `no_device_status`; null: an empty poll loop.
    const char *no_device_error = nullptr;
    int no_device_status = 0;

    // The device is already in the requested state (ZARN_ERR_ALREADY_IN_STATE) counts as
    // success.
    bool already_in_state_succeeds = true;
    std::function<void(const device_slots &slots, int i, qim_error_code_t code)> print_success{};
    // Prints the failure of slot i; answers whether it counts as a failure for the exit
    // status.
    std::function<bool(const device_slots &slots, int i, qim_error_code_t code)> print_failure{};
    // Written on standard error after each failure, or null.
    const char *failure_footer = nullptr;

    // For the teardown warnings: "<kind> handle", and whether they end with a newline.
    const char *operation_kind = "";
    bool destroy_warnings_end_line = false;
    // After the teardown and zarn_fini: the utility's closing lines, or empty.
    std::function<void()> after_teardown{};
};

// The whole run of a device-list utility; answers its exit status.
int run_slot_utility(slot_utility_spec &decl, int argc, char **argv);

}  // namespace op_utility

#endif
