// qim-attach: attaches one or more cards, so that the driver brings their data volumes
// online as block devices. A declaration for the operation-utility frame: the options, the
// attach operation of each slot, and the result lines.
#include <zarn/attach.h>
#include <zarn/kiv.h>
#include <zarn/lifecycle.h>
#include <zarn/vsu.h>

#include <cstdio>

#include "utility_frame.h"

namespace {

using op_utility::device_slots;
using op_utility::option_outcome;
using op_utility::preparation;

// Both variables are written while the frame parses the command line and read afterwards: prepare
// passes scan_mode to each slot's attach operation, while print_success and, through the pointer
// in main, the frame consult quiet. One setting therefore holds for all devices of a run.
std::uint32_t scan_mode = ZARN_ATTACH_SCAN_DEFAULT;
bool quiet = false;

// Shared by -c and -r, which store into the same variable: `-r -c` ends with the clean scan, `-c
// -r` with the rescan, and with neither option the default mode stays.
option_outcome scan(std::uint32_t mode) {
    scan_mode = mode;  // -c and -r overwrite each other
    return option_outcome::go_on;
}

// -v and -h have empty actions because the frame answers them itself. -i has neither help text nor
// action, so the help does not list it and giving it ends the run like a usage error.
const op_utility::option_spec options[] = {
    {'c', "clean", no_argument, nullptr, "Attach only if clean.",
     [](const char *) { return scan(ZARN_ATTACH_SCAN_CLEAN); }},
    {'q', "quiet", no_argument, nullptr, "Disable progress print outs.",
     [](const char *) {
         quiet = true;
         return option_outcome::go_on;
     }},
    {'r', "rescan", no_argument, nullptr, "Force a metadata rescan.",
     [](const char *) { return scan(ZARN_ATTACH_SCAN_RESCAN); }},
    {'v', "version", no_argument, nullptr, "Print version information.", {}},
    {'h', "help", no_argument, nullptr, "Print the help menu.", {}},
    {'i', "csi", no_argument, nullptr, nullptr, {}},  // accepted, not handled
};

// The attach operation with its scan mode; a refused creation releases what it left.
preparation prepare(device_slots &slots, int i) {
    // The slot's own error record, not a local one: print_failure later takes the message from it.
    qim_error_t *err = &slots.errors[i];
    if (zarn_kiv_attach_create(slots.devices[i], &slots.operations[i], err) != 0) {
        // Passing null for the error record leaves the reason for the refused creation in `err`,
        // and the handle is nulled because the frame expects a failed slot to hold none.
        zarn_destroy(&slots.operations[i], nullptr);
        slots.operations[i] = nullptr;
        return preparation::failed;
    }
    // The mode has to be set here, since the frame starts the operation as soon as this function
    // answers `ready`.
    return zarn_kiv_attach_set_scan_mode(slots.operations[i], scan_mode, err) == 0
               ? preparation::ready
               : preparation::failed;
}

// The block device of the device's first VSU, looked up again now that it is attached.
void print_success(const device_slots &slots, int i, qim_error_code_t code) {
    zarn_handle_t *vsu = nullptr;
    // The iteration is asked for one VSU, the first; when it finds none, the handle goes back to
    // null so that the cleanup below is skipped.
    if (!zarn_vsu_iterate(slots.devices[i], &vsu, false, nullptr)) {
        vsu = nullptr;
    }
    const bool named = zarn_has_device_name(vsu, nullptr);
    // A device that was attached before the run also arrives here, because the declaration leaves
    // already_in_state_succeeds at true.
    const char *how = code == ZARN_ERR_ALREADY_IN_STATE ? "already attached" : "attached";
    qim_error_t err;
    // Quiet output is the bare device name, one per line, which suits scripts; a device without a
    // name then prints nothing at all, not even the warning.
    if (quiet) {
        if (named) {
            std::printf("%s\n", zarn_device_name(vsu, &err));
        }
    } else if (named) {
        std::printf(" %s - %s.\n", zarn_device_name(vsu, &err), how);
    } else {
        std::printf(" %s - %s. (Warning: device name not available)\n", slots.names[i], how);
    }
    // This handle belongs to this function and is not stored in the slots, so it has to be
    // released here.
    if (vsu != nullptr) {
        zarn_destroy(&vsu, nullptr);
    }
}

bool print_failure(const device_slots &slots, int i, qim_error_code_t code) {
    const char *name = slots.names[i];
    switch (code) {
        case ZARN_ERR_PERMISSION_DENIED:
            std::fprintf(stderr, "Error: Unable to open '%s'. Permission denied.\n", name);
            break;
        case ZARN_ERR_DEVICE_NOT_FOUND:
            std::fprintf(stderr, "Error: Could not find device '%s'.\n", name);
            break;
        case ZARN_ERR_NO_PERSISTENT_LEB_MAP:
            std::fprintf(stderr,
                         "Error: Device '%s' does not contain persistent LEB map.\n"
                         "   Please contact the device vendor.\n",
                         name);
            break;
        case ZARN_ERR_UNSUPPORTED_DATA_FORMAT:
            std::fprintf(stderr,
                         "Error: Unsupported data format version on '%s'.\n"
                         "   Please extract old data using your previous driver,\n"
                         "     re-format using qim-format, then attach and restore your data.\n",
                         name);
            break;
        // Codes without a wording of their own fall back on the message kept in the slot's record.
        default:
            std::fprintf(stderr, "Error: Device '%s' had an error while attaching. %s\n", name,
                         slots.errors[i].message);
            break;
    }
    // Each failure counts towards the exit status, whichever message was printed.
    return true;
}

}  // namespace

int main(int argc, char **argv) {
    // Members not named here keep their defaults, among them at least one operand, no upper limit,
    // and the start of each slot right after its preparation. The initializers must stay in the
    // declaration order of slot_utility_spec, or the code does not compile.
    op_utility::slot_utility_spec decl{
        .command_line = {.usage_head = "usage: %s <device-node> ...\n  Options:\n",
                         .help_column = 27,
                         .options = options},
        .prepare = prepare,
        .progress_label = "Attaching",
        .poll = {.finished_reads_full = true, .wait_note = nullptr},
        .quiet = &quiet,
        .print_success = print_success,
        .print_failure = print_failure,
        .failure_footer = "Additional details about the error may be found in system logs.\n",
        .operation_kind = "attach",
    };
    return op_utility::run_slot_utility(decl, argc, argv);
}
