// qim-detach: detaches one or more cards, taking their block devices out of service. One
// slot per <device-node> operand, holding the device's VSU from before the detach so that
// the result line can still name its block device; the shared poll loop, one result line
// per device and the exit status of the last failing one.
#include <getopt.h>
#include <zarn/accessors.h>
#include <zarn/attach.h>
#include <zarn/kiv.h>
#include <zarn/lifecycle.h>
#include <zarn/operation.h>
#include <zarn/util.h>
#include <zarn/vsu.h>

#include <cstdio>

#include "op_utility.h"

namespace {

void print_usage(std::FILE *stream, const char *program) {
    print_utility_banner(stream, program);
    std::fprintf(stream, "usage: %s [<options>] <device-node> ...\n", program);
    std::fputs(
        "  Options:\n"
        "   -v, --version       Print version information.\n"
        "   -h, --help          Print the help menu.\n"
        "   -q, --quiet         Disable progress display.\n",
        stream);
}

// Creation, VSU lookup, operation and start; the first failing step finishes the slot.
void prepare_slot(op_utility::device_slots &slots, int i) {
    qim_error_t *err = &slots.errors[i];
    if (zarn_kiv_create_by_name(slots.names[i], &slots.devices[i], err) != 0) {
        slots.devices[i] = nullptr;
        slots.finished[i] = 1;
        return;
    }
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
        slots.finished[i] = 1;
        return;
    }
    if (zarn_op_start(slots.operations[i], err) != 0) {
        slots.finished[i] = 1;
    }
}

void print_success(const op_utility::device_slots &slots, int i, qim_error_code_t code) {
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

void print_failure(const op_utility::device_slots &slots, int i, qim_error_code_t code) {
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
}

op_utility::device_slots slots;

}  // namespace

int main(int argc, char **argv) {
    const char *program = op_utility::program_name(argv[0]);
    if (argc < 2) {
        print_usage(stderr, program);
        return 2;
    }
    static const option long_options[] = {
        {"version", no_argument, nullptr, 'v'},
        {"help", no_argument, nullptr, 'h'},
        {"immediate", no_argument, nullptr, 'i'},
        {"quiet", no_argument, nullptr, 'q'},
        {nullptr, 0, nullptr, 0},
    };
    bool quiet = false;
    for (int opt; (opt = getopt_long(argc, argv, "vhiq", long_options, nullptr)) != -1;) {
        switch (opt) {
            case 'v':
                std::fprintf(stderr, "%s\n", zarn_build_identification);
                return 0;
            case 'h':
                print_usage(stdout, program);
                return 0;
            case 'i':
                if (!quiet) {
                    std::fputs("Warning: immediate option not supported, ignoring.\n", stderr);
                }
                break;
            case 'q':
                quiet = true;
                break;
            default:
                std::printf("Error: Invalid option %c\n", opt);
                std::fflush(stdout);
                print_usage(stderr, program);
                return 2;
        }
    }
    const int operands = argc - optind;
    if (operands < 1) {
        print_usage(stderr, program);
        return 2;
    }
    if (!op_utility::fill_slots(slots, operands, argv + optind)) {
        return 2;
    }
    if (const int stopped = op_utility::start_library(0, program); stopped >= 0) {
        return stopped;
    }

    for (int i = 0; i < slots.count; ++i) {
        prepare_slot(slots, i);
    }
    if (!quiet) {
        op_utility::wait_with_progress(slots, "Detaching", {true, nullptr});
    }
    std::putchar('\n');

    int status = 0;
    for (int i = 0; i < slots.count; ++i) {
        const qim_error_code_t code = op_utility::wait_for_slot(slots, i);
        if (code == ZARN_ERR_SUCCESS || code == ZARN_ERR_ALREADY_IN_STATE) {
            if (!quiet) {
                print_success(slots, i, code);
            }
            continue;
        }
        print_failure(slots, i, code);
        status = op_utility::exit_status_for_error(code);
    }
    std::fflush(stdout);
    op_utility::teardown_slots(slots, "detach", true);
    return status;
}
