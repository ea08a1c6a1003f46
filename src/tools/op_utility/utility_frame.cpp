// The frame of the operation utilities (see utility_frame.h).
#include "utility_frame.h"

#include <zarn/error_codes.h>
#include <zarn/kiv.h>
#include <zarn/lifecycle.h>
#include <zarn/operation.h>
#include <zarn/util.h>

#include <string>

namespace op_utility {

namespace {

// Runs a device-list utility from its declaration: begin_run reads the command line and fills the
// shared slot table, prepare_slot makes the handles, and the operations are started, polled,
// reported and torn down. A negative status means the run goes on, and zero or more is the exit
// status. The finished mark links the phases: a slot whose preparation did not end ready is
// skipped by start and poll, and its stored error is reported. Once begin_run lets a run go on,
// every path ends in teardown_slots.
std::string short_option_string(std::span<const option_spec> options) {
    std::string text;
    for (const option_spec &o : options) {
        if (o.short_name != 0) {
            text += o.short_name;
            text += o.argument == required_argument   ? ":"
                    : o.argument == optional_argument ? "::"
                                                      : "";
        }
    }
    return text;
}

// What getopt_long answers for the option, the same for its short and long form. A long-only
// option is known by its value, which must differ from every other answer, or parse_command_line
// finds the wrong entry.
int answer_of(const option_spec &o) {
    return o.short_name != 0 ? o.short_name : o.value;
}

std::vector<option> long_option_table(std::span<const option_spec> options) {
    std::vector<option> table;
    for (const option_spec &o : options) {
        if (o.long_name != nullptr) {
            table.push_back({o.long_name, o.argument, nullptr, answer_of(o)});
        }
    }
    // getopt_long finds the end of the table by this all-zero entry.
    table.push_back({nullptr, 0, nullptr, 0});
    return table;
}

void print_help_line(std::FILE *stream, const option_spec &o, int column) {
    std::string line = "   ";
    if (o.short_name != 0) {
        line += '-';
        line += o.short_name;
        if (o.long_name != nullptr) {
            line += ", ";
        }
    }
    if (o.long_name != nullptr) {
        line += "--";
        line += o.long_name;
    }
    if (o.value_name != nullptr) {
        line += ' ';
        line += o.value_name;
    }
    // Pads up to the help column, but with at least one space. With column 24, a 14-character line
    // gets 10 spaces, and a 26-character one gets 1 and its help starts further right.
    line.append(line.size() < static_cast<std::size_t>(column) ? column - line.size() : 1, ' ');
    line += o.help;
    line += '\n';
    std::fputs(line.c_str(), stream);
}

int usage_error(const command_line_spec &decl, const char *program, int status = 2) {
    print_usage(stderr, program, decl);
    return status;
}

}  // namespace

void print_usage(std::FILE *stream, const char *program, const command_line_spec &decl) {
    print_utility_banner(stream, program);
    // usage_head is itself the format and receives the program name. Options without a help text
    // are accepted but not listed.
    std::fprintf(stream, decl.usage_head, program);
    for (const option_spec &o : decl.options) {
        if (o.help != nullptr) {
            print_help_line(stream, o, decl.help_column);
        }
    }
}

// Answers -1 with the operands stored, or the exit status when the run ends here.
int parse_command_line(const command_line_spec &decl, int argc, char **argv, const char *program,
                       std::vector<char *> &operands) {
    if (decl.refuse_empty_command_line && argc < 2) {
        return usage_error(decl, program);
    }
    const std::string short_options = short_option_string(decl.options);
    const std::vector<option> long_options = long_option_table(decl.options);
    for (int opt; (opt = getopt_long(argc, argv, short_options.c_str(), long_options.data(),
                                     nullptr)) != -1;) {
        // Both letters are answered before the declared options are searched, so an apply of
        // theirs is not called. They must still be declared, or getopt_long answers '?' for them.
        if (opt == 'v') {
            std::fprintf(decl.version_on_stdout ? stdout : stderr, "%s\n",
                         zarn_build_identification);
            return 0;
        }
        if (opt == 'h') {
            print_usage(stdout, program, decl);
            return 0;
        }
        const option_spec *found = nullptr;
        for (const option_spec &o : decl.options) {
            if (answer_of(o) == opt) {
                found = &o;
            }
        }
        if (found == nullptr) {  // '?': in neither table, or a missing argument
            const unknown_option_rule &rule = decl.unknown_option;
            if (rule.note != nullptr) {
                std::FILE *stream = rule.note_on_stderr ? stderr : stdout;
                // The note receives '?' (63), not the letter that was typed.
                std::fprintf(stream, rule.note, opt);
                std::fflush(stream);
            }
            if (rule.usage_and_succeed) {
                print_usage(stdout, program, decl);
                return 0;
            }
            return usage_error(decl, program);
        }
        // An option declared without apply counts as a usage error.
        const option_outcome outcome =
            found->apply ? found->apply(optarg) : option_outcome::usage_error;
        if (outcome == option_outcome::usage_error) {
            return usage_error(decl, program);
        }
        if (outcome == option_outcome::refused) {
            // Nothing is printed here, so a message has to come from apply. The status is read
            // through the pointer after apply has run, so apply can set it.
            return decl.refusal_status != nullptr ? *decl.refusal_status : 2;
        }
    }
    const int count = argc - optind;
    // A maximum of 0 means no upper limit.
    if (count < decl.min_operands || (decl.max_operands != 0 && count > decl.max_operands)) {
        return usage_error(decl, program, decl.operand_error_status);
    }
    operands.assign(argv + optind, argv + argc);
    return -1;
}

namespace {

// Static storage starts zeroed, so a declaration's own fill_slots finds an empty table on the
// first run. There is one table per process, so runs cannot overlap.
device_slots slots;

preparation prepare_slot(slot_utility_spec &decl, int i) {
    qim_error_t *err = &slots.errors[i];
    preparation done = preparation::failed;
    // A device handle already stored by the declaration's own fill_slots is kept.
    if (slots.devices[i] == nullptr &&
        zarn_kiv_create_by_name(slots.names[i], &slots.devices[i], err) != ZARN_ERR_SUCCESS) {
        slots.devices[i] = nullptr;
    } else {
        done = decl.prepare(slots, i);
        // A failed start at this point counts as a failed preparation, with its error in the
        // slot's record.
        if (done == preparation::ready && decl.start_at_preparation &&
            zarn_op_start(slots.operations[i], err) != ZARN_ERR_SUCCESS) {
            done = preparation::failed;
        }
    }
    if (done != preparation::ready) {
        // Set before preparation_failed is called, and it keeps the later start, poll and wait
        // away from an operation that may not exist.
        slots.finished[i] = 1;
    }
    if (done == preparation::failed && decl.preparation_failed) {
        decl.preparation_failed(slots, i);
    }
    return done;
}

void start_unfinished(const slot_utility_spec &decl) {
    if (decl.stop_signal_guard && !decl.guard_before_preparation) {
        install_stop_signal_guard();
    }
    for (int i = 0; i < slots.count; ++i) {
        // A failed start comes back from the wait in the result phase.
        if (slots.finished[i] == 0) {
            (void)zarn_op_start(slots.operations[i], &slots.errors[i]);
        }
    }
}

int report_results(const slot_utility_spec &decl) {
    int status = 0;
    for (int i = 0; i < slots.count; ++i) {
        const qim_error_code_t code = wait_for_slot(slots, i);
        if (code == ZARN_ERR_SUCCESS ||
            (decl.already_in_state_succeeds && code == ZARN_ERR_ALREADY_IN_STATE)) {
            decl.print_success(slots, i, code);
            continue;
        }
        // print_failure decides whether the failure counts towards the exit status. The last one
        // that counts wins: a busy device (7) followed by a denied one (4) exits with 4, and later
        // successes leave that alone.
        if (decl.print_failure(slots, i, code)) {
            status = exit_status_for_error(code);
        }
        if (decl.failure_footer != nullptr) {
            std::fputs(decl.failure_footer, stderr);
        }
    }
    return status;
}

}  // namespace

namespace {

// The command line, the library start and the slots in the utility's order: -1 to go on, or
// the exit status of a run that ended there.
int begin_run(slot_utility_spec &decl, int argc, char **argv) {
    const char *program = program_name(argv[0]);
    const bool early_start = decl.not_loaded_line != nullptr;
    // Repeats the parser's check ahead of the library start, so an empty command line gets the
    // usage even when the driver is not loaded.
    if (early_start && decl.command_line.refuse_empty_command_line && argc < 2) {
        print_usage(stderr, program, decl.command_line);
        return 2;
    }
    if (early_start) {
        if (const int stopped =
                start_library(decl.access_code, program, nullptr, decl.not_loaded_line);
            stopped >= 0) {
            return stopped;
        }
    }
    // The vector ends with this function, but its pointers lead into argv, so names taken from it
    // stay valid.
    std::vector<char *> operands;
    int ended = parse_command_line(decl.command_line, argc, argv, program, operands);
    if (ended < 0) {
        if (decl.fill_slots) {
            ended = decl.fill_slots(slots, operands);
        } else if (!fill_slots(slots, static_cast<int>(operands.size()), operands.data())) {
            ended = 2;
        }
    }
    if (ended >= 0) {
        // Only an early start has left a library to shut down at this point.
        if (early_start) {
            zarn_fini();
        }
        return ended;
    }
    // Without an early start the library comes last, so help, version and usage errors need no
    // driver.
    return early_start ? -1 : start_library(decl.access_code, program);
}

}  // namespace

int run_slot_utility(slot_utility_spec &decl, int argc, char **argv) {
    if (const int ended = begin_run(decl, argc, argv); ended >= 0) {
        return ended;
    }
    if (decl.guard_before_preparation) {
        install_stop_signal_guard();
    }

    int status = -1;
    for (int i = 0; i < slots.count && status < 0; ++i) {
        if (prepare_slot(decl, i) == preparation::end_run) {
            // Leaves the loop and skips start, wait and results, but not the teardown.
            status = 0;
        }
    }
    if (status < 0 && !decl.start_at_preparation) {
        if (decl.before_start) {
            // An answer of zero or more ends the run before any operation is started.
            status = decl.before_start(slots);
        }
        if (status < 0) {
            start_unfinished(decl);
        }
    }
    if (status < 0) {
        const bool quiet = decl.quiet != nullptr && *decl.quiet;
        const bool none_found = slots.count == 0 && decl.no_device_error != nullptr;
        if (!quiet && none_found) {
            // Brings out earlier standard output ahead of the error text.
            std::fflush(stdout);
            std::fputs(decl.no_device_error, stderr);
        } else if (!quiet) {
            wait_with_progress(slots, decl.progress_label, decl.poll);
        }
        if (!quiet || decl.newline_when_quiet) {
            std::putchar('\n');
        }
        // In a quiet run this is where the waiting happens, since the poll loop was skipped. An
        // empty table gives 0, which no_device_status replaces unless the run is quiet.
        status = report_results(decl);
        if (!quiet && none_found) {
            status = decl.no_device_status;
        }
    }
    // Puts the results out before any teardown warnings on standard error.
    std::fflush(stdout);
    teardown_slots(slots, decl.operation_kind, decl.destroy_warnings_end_line);
    if (decl.after_teardown) {
        decl.after_teardown();
    }
    return status;
}

}  // namespace op_utility
