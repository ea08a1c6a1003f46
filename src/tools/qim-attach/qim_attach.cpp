// qim-attach: attaches one or more cards, so that the driver brings their data volumes
// online as block devices. One slot per <device-node> operand, the shared poll loop, one
// result line per device and the exit status of the last failing one.
#include <getopt.h>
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
    std::fprintf(stream, "usage: %s <device-node> ...\n", program);
    std::fputs(
        "  Options:\n"
        "   -c, --clean             Attach only if clean.\n"
        "   -q, --quiet             Disable progress print outs.\n"
        "   -r, --rescan            Force a metadata rescan.\n"
        "   -v, --version           Print version information.\n"
        "   -h, --help              Print the help menu.\n",
        stream);
}

struct attach_options {
    std::uint32_t scan_mode = 0;
    bool quiet = false;
};

// Creation, scan mode and start; the first failing step finishes the slot.
void prepare_slot(op_utility::device_slots &slots, int i, const attach_options &options) {
    qim_error_t *err = &slots.errors[i];
    if (zarn_kiv_create_by_name(slots.names[i], &slots.devices[i], err) != 0) {
        slots.devices[i] = nullptr;
        slots.finished[i] = 1;
        return;
    }
    if (zarn_kiv_attach_create(slots.devices[i], &slots.operations[i], err) != 0) {
        zarn_destroy(&slots.operations[i], nullptr);
        slots.operations[i] = nullptr;
        slots.finished[i] = 1;
        return;
    }
    if (zarn_kiv_attach_set_scan_mode(slots.operations[i], options.scan_mode, err) != 0 ||
        zarn_op_start(slots.operations[i], err) != 0) {
        slots.finished[i] = 1;
    }
}

void print_success(const op_utility::device_slots &slots, int i, qim_error_code_t code,
                   bool quiet) {
    zarn_handle_t *vsu = nullptr;
    if (!zarn_vsu_iterate(slots.devices[i], &vsu, false, nullptr)) {
        vsu = nullptr;
    }
    const bool named = zarn_has_device_name(vsu, nullptr);
    const char *how = code == ZARN_ERR_ALREADY_IN_STATE ? "already attached" : "attached";
    if (quiet) {
        if (named) {
            qim_error_t err;
            std::printf("%s\n", zarn_device_name(vsu, &err));
        }
    } else if (named) {
        qim_error_t err;
        std::printf(" %s - %s.\n", zarn_device_name(vsu, &err), how);
    } else {
        std::printf(" %s - %s. (Warning: device name not available)\n", slots.names[i], how);
    }
    if (vsu != nullptr) {
        zarn_destroy(&vsu, nullptr);
    }
}

void print_failure(const op_utility::device_slots &slots, int i, qim_error_code_t code) {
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
        default:
            std::fprintf(stderr, "Error: Device '%s' had an error while attaching. %s\n", name,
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
        {"clean", no_argument, nullptr, 'c'},
        {"help", no_argument, nullptr, 'h'},
        {"quiet", no_argument, nullptr, 'q'},
        {"rescan", no_argument, nullptr, 'r'},
        {"csi", no_argument, nullptr, 'i'},
        {nullptr, 0, nullptr, 0},
    };
    attach_options options;
    for (int opt; (opt = getopt_long(argc, argv, "vchqri", long_options, nullptr)) != -1;) {
        switch (opt) {
            case 'v':
                std::fprintf(stderr, "%s\n", zarn_build_identification);
                return 0;
            case 'h':
                print_usage(stdout, program);
                return 0;
            case 'c':
                options.scan_mode = ZARN_ATTACH_SCAN_CLEAN;
                break;
            case 'r':
                options.scan_mode = ZARN_ATTACH_SCAN_RESCAN;
                break;
            case 'q':
                options.quiet = true;
                break;
            default:  // -i is accepted by the parser but not handled, like an unknown option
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
        prepare_slot(slots, i, options);
    }
    if (!options.quiet) {
        op_utility::wait_with_progress(slots, "Attaching", {true, nullptr});
        std::putchar('\n');
    }

    int status = 0;
    for (int i = 0; i < slots.count; ++i) {
        const qim_error_code_t code = op_utility::wait_for_slot(slots, i);
        if (code == ZARN_ERR_SUCCESS || code == ZARN_ERR_ALREADY_IN_STATE) {
            print_success(slots, i, code, options.quiet);
            continue;
        }
        print_failure(slots, i, code);
        status = op_utility::exit_status_for_error(code);
        std::fputs("Additional details about the error may be found in system logs.\n", stderr);
    }
    std::fflush(stdout);
    op_utility::teardown_slots(slots, "attach", false);
    return status;
}
