// qim-sure-erase: sanitizes one detached card. Every erase block is erased (with -p written
// with zeros first and erased again), the card's LEB map kept, and the card formatted again,
// with its current format or (-t) the driver's defaults. One confirmation, a progress bar
// that a stop signal cannot end, and a one-line identity report of the card at the end.
//
// It drives a single device with its own messages, so it uses the command-line part and the
// pieces of the operation-utility frame rather than its slot run.
#include <zarn/error_codes.h>
#include <zarn/kiv.h>
#include <zarn/lifecycle.h>
#include <zarn/operation.h>
#include <zarn/shared_accessors.h>
#include <zarn/sure_erase.h>
#include <zarn/util.h>

#include <cstdio>
#include <string>
#include <vector>

#include "utility_frame.h"
#include "zarn_build_config.h"

namespace {

using op_utility::option_outcome;

bool purge = false;
bool reset_format = false;
bool quiet = false;
bool yes = false;

option_outcome set(bool &flag) {
    flag = true;
    return option_outcome::go_on;
}

const op_utility::option_spec options[] = {
    {'p', "purge", no_argument, nullptr, "Performs a write followed by an erase",
     [](const char *) { return set(purge); }},
    {'t', "default", no_argument, nullptr,
     "Do not preserve current format parameters (reset to default)",
     [](const char *) { return set(reset_format); }},
    {'y', "yes", no_argument, nullptr, "Do not prompt for confirmation",
     [](const char *) { return set(yes); }},
    {'q', "quiet", no_argument, nullptr, "Do not print status bar",
     [](const char *) { return set(quiet); }},
    {'v', "version", no_argument, nullptr, "Print version information", {}},
    {'h', "help", no_argument, nullptr, "Print the help menu", {}},
    // Accepted by the parser, not handled.
    {'d', "destroy", no_argument, nullptr, nullptr, {}},
    {'e', "erase", no_argument, nullptr, nullptr, {}},
    {'r', "report", required_argument, nullptr, nullptr, {}},
    {'V', nullptr, no_argument, nullptr, nullptr, {}},
};

// "<label>: " and the card's identity fields that it has, then "Device:<name>". The record
// is the caller's copy, so that a failing getter leaves the caller's own as it was.
void print_device_identity(std::FILE *stream, const char *label, zarn_handle_t *device,
                           qim_error_t err, const char *name) {
    std::fprintf(stream, "%s: ", label);
    if (zarn_has_product_name(device, &err)) {
        std::fprintf(stream, "%s ", zarn_product_name(device, &err));
    }
    if (zarn_has_part_number_sku(device, &err)) {
        std::fprintf(stream, "PN:%s ", zarn_part_number_sku(device, &err));
    }
    if (zarn_has_serial_number(device, &err)) {
        std::fprintf(stream, "SN:%s ", zarn_serial_number(device, &err));
    }
    if (zarn_has_qim_serial_number(device, &err)) {
        std::fprintf(stream, "QIM-SN:%s ", zarn_qim_serial_number(device, &err));
    }
    if (name != nullptr) {
        std::fprintf(stream, "Device:%s", name);
    }
    std::fputc('\n', stream);
}

// The progress bar of the one operation, until it no longer runs, then the newline.
void show_progress(const char *name, zarn_handle_t *operation, const std::string &note) {
    static op_utility::device_slots slots;
    char *names[] = {const_cast<char *>(name)};
    op_utility::fill_slots(slots, 1, names);
    slots.operations[0] = operation;
    const op_utility::poll_rules rules{
        .finished_reads_full = true, .wait_note = note.c_str(), .note_once_per_pass = true};
    op_utility::wait_with_progress(slots, purge ? "Writing/Erasing blocks" : "Erasing blocks",
                                   rules);
    std::fputc('\n', stdout);
}

int sanitize(const char *program, const char *name, zarn_handle_t *&device,
             zarn_handle_t *&operation, qim_error_t &err) {
    std::printf("WARNING: sanitizing will destroy any existing data on the device!\n");
    if (!yes && !confirm_continue(nullptr, nullptr)) {
        std::fprintf(stderr, "Aborted.\n");
        return 9;
    }
    if (zarn_kiv_create_by_name(name, &device, &err) != ZARN_ERR_SUCCESS) {
        device = nullptr;
        std::fprintf(stderr, "Error: Failed to create kiv for device %s: %s\n", name, err.message);
        return op_utility::exit_status_for_error(err.code);
    }
    if (zarn_kiv_sure_erase_create(device, &operation, &err) != ZARN_ERR_SUCCESS) {
        std::fprintf(stderr, "Error: Failed to create sure erase handle: %s\n", err.message);
        return op_utility::exit_status_for_error(err.code);
    }
    zarn_kiv_sure_erase_set_purge(operation, purge, &err);
    zarn_kiv_sure_erase_set_default_format_parameters(operation, reset_format, &err);
    zarn_kiv_sure_erase_set_make_inoperable(operation, false, &err);

    op_utility::install_stop_signal_guard();
    if (zarn_op_start(operation, &err) != ZARN_ERR_SUCCESS) {
        std::fprintf(stderr, "Error: Failed to sure erase: %s\n", err.message);
        return op_utility::exit_status_for_error(err.code);
    }
    if (!quiet) {
        show_progress(name, operation,
                      "\nCannot interrupt " + std::string(program) +
                          ". Please wait for device erasure to finish.\n");
    }
    const qim_error_code_t code = zarn_op_wait_for_result(operation, &err);
    if (code == ZARN_ERR_SUCCESS) {
        if (!quiet) {
            print_device_identity(stdout, "Success", device, err, name);
        }
        return 0;
    }
    if (code == ZARN_ERR_INVALID_DEVICE_STATE) {
        std::fprintf(stderr,
                     "Error: Device '%s' is not in a valid state.\n"
                     "   Sure erase requires the device to be detached.\n",
                     name);
    } else {
        std::fprintf(stderr, "Error: Device '%s' had an error while sanitizing. %s\n", name,
                     err.message);
    }
    print_device_identity(stderr, "Failure", device, err, name);
    return op_utility::exit_status_for_error(code);
}

}  // namespace

int main(int argc, char **argv) {
    const char *program = op_utility::program_name(argv[0]);
    const op_utility::command_line_spec command_line{
        .usage_head = "usage: %s [option] <device-node>\n  Options:\n",
        .help_column = 24,
        .options = options,
        .unknown_option = {.usage_and_succeed = true},
        .version_on_stdout = true,
        .refuse_empty_command_line = false,
        .min_operands = 1,
        .max_operands = 1,
        .operand_error_status = 1,
    };
    std::vector<char *> operands;
    if (const int ended =
            op_utility::parse_command_line(command_line, argc, argv, program, operands);
        ended >= 0) {
        return ended;
    }
    int status = 0;
    if (const int stopped = op_utility::start_library(ZARN_ACCESS_CODE, program, &status);
        stopped >= 0) {
        return stopped;
    }
    const char *name = operands[0];
    zarn_handle_t *device = nullptr;
    zarn_handle_t *operation = nullptr;
    qim_error_t err{};
    const int result = sanitize(program, name, device, operation, err);
    if (result != 0) {
        status = result;
    }
    if (operation != nullptr && zarn_destroy(&operation, &err) != ZARN_ERR_SUCCESS) {
        std::fprintf(stderr, "Warning: failed to destroy sure erase handle for device '%s'. %s",
                     name, err.message);
    }
    if (device != nullptr && zarn_destroy(&device, &err) != ZARN_ERR_SUCCESS) {
        std::fprintf(stderr, "Warning: failed to destroy kiv handle for device '%s'. %s", name,
                     err.message);
    }
    zarn_fini();
    return status;
}
