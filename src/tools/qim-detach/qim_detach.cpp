// qim-detach: detaches one or more cards, taking their block devices out of service. A
// declaration for the operation-utility frame: the options, the detach operation of each
// slot (holding the device's VSU from before the detach, so that the result line can still
// name its block device), and the result lines.
#include <zarn/accessors.h>
#include <zarn/attach.h>
#include <zarn/vsu.h>

#include <cstdio>

#include "utility_frame.h"

namespace {

using op_utility::device_slots;
using op_utility::option_outcome;
using op_utility::preparation;

bool quiet = false;

const op_utility::option_spec options[] = {
    {'v', "version", no_argument, nullptr, "Print version information.", {}},
    {'h', "help", no_argument, nullptr, "Print the help menu.", {}},
    {'i', "immediate", no_argument, nullptr, nullptr,
     [](const char *) {
         if (!quiet) {  // only a -q given earlier silences it
             std::fputs("Warning: immediate option not supported, ignoring.\n", stderr);
         }
         return option_outcome::go_on;
     }},
    {'q', "quiet", no_argument, nullptr, "Disable progress display.",
     [](const char *) {
         quiet = true;
         return option_outcome::go_on;
     }},
};

// The VSU lookup, then the detach operation.
preparation prepare(device_slots &slots, int i) {
    qim_error_t *err = &slots.errors[i];
    if (zarn_vsu_iterate(slots.devices[i], &slots.vsus[i], false, err)) {
        // Loads the block-device name while the device is still attached; the answer
        // itself is not needed now.
        (void)zarn_has_device_name(slots.vsus[i], err);
    } else {
        slots.vsus[i] = nullptr;
        err->code = ZARN_ERR_DEVICE_NOT_FOUND;  // the next call clears the record again
    }
    if (zarn_kiv_detach_create(slots.devices[i], &slots.operations[i], err) != 0) {
        slots.operations[i] = nullptr;
        return preparation::failed;
    }
    return preparation::ready;
}

void print_success(const device_slots &slots, int i, qim_error_code_t code) {
    if (quiet) {
        return;
    }
    zarn_handle_t *vsu = slots.vsus[i];
    if (zarn_has_device_name(vsu, nullptr)) {
        qim_error_t err;
        std::printf(" %s - %s.\n", zarn_device_name(vsu, &err),
                    code == ZARN_ERR_ALREADY_IN_STATE ? "already detached" : "detached");
    } else if (code == ZARN_ERR_ALREADY_IN_STATE) {
        std::printf(" %s - already detached.\n", slots.names[i]);
    } else {
        std::printf(" %s - detached. (Warning: device name not available)\n", slots.names[i]);
    }
}

bool print_failure(const device_slots &slots, int i, qim_error_code_t code) {
    const char *name = slots.names[i];
    switch (code) {
        case ZARN_ERR_PERMISSION_DENIED:
            std::fprintf(stderr, "Error: Unable to open '%s'. Permission denied.\n", name);
            break;
        case ZARN_ERR_DEVICE_BUSY:
            std::fprintf(stderr, "Error: failed to detach %s: device busy.\n", name);
            break;
        case ZARN_ERR_DEVICE_NOT_FOUND:
            std::fprintf(stderr, "Error: Could not find device '%s'.\n", name);
            break;
        default:
            std::fprintf(stderr, "Error: Device '%s' had an error while detaching. %s\n", name,
                         slots.errors[i].message);
            break;
    }
    return true;
}

}  // namespace

int main(int argc, char **argv) {
    op_utility::slot_utility_spec decl{
        .command_line = {.usage_head = "usage: %s [<options>] <device-node> ...\n  Options:\n",
                         .help_column = 23,
                         .options = options,
                         .unknown_option = {.note = "Error: Invalid option %c\n"}},
        .prepare = prepare,
        .progress_label = "Detaching",
        .poll = {.finished_reads_full = true, .wait_note = nullptr},
        .quiet = &quiet,
        .newline_when_quiet = true,
        .print_success = print_success,
        .print_failure = print_failure,
        .operation_kind = "detach",
        .destroy_warnings_end_line = true,
    };
    return op_utility::run_slot_utility(decl, argc, argv);
}
