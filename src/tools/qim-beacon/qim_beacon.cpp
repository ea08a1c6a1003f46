// qim-beacon: switches one card's locator light on or off, or reports it, and prints the
// card's PCI address on request. One device; no slots and no poll loop.
#include <getopt.h>
#include <zarn/handle.h>
#include <zarn/kiv.h>
#include <zarn/kiv_accessors.h>
#include <zarn/lifecycle.h>
#include <zarn/shared_accessors.h>
#include <zarn/util.h>

#include <cstdio>

#include "op_utility.h"

namespace {

// Shared by an invalid option and a wrong operand count; failures of the device calls get their
// status from exit_status_for_error instead.
constexpr int status_usage = 2;

void print_usage(std::FILE *stream, const char *program) {
    print_utility_banner(stream, program);
    std::fputs(
        "\n"
        "Enable or disable the beacon for the card attached to <device-node>\n"
        "   <device-node> must be a control device (e.g. /dev/zcd0)\n\n",
        stream);
    std::fprintf(stream, "usage: %s <device-node>\n", program);
    std::fputs(
        "  Options:\n"
        "   -1, --on                Enable beacon of device <device-node>\n"
        "   -0, --off               Disable beacon of device <device-node>\n"
        "   -p, --ppci              Print the pci bus id of  <device-node>\n"
        "   -v, --version           Print version information\n"
        "   -h, --help              Print the help menu\n",
        stream);
}

// `set` tells a request to switch from a plain query: while it is false, `on` is ignored and the
// state is read from the device. No option therefore means a query, and so does -p alone, which
// prints the address and then the state.
struct beacon_options {
    bool set = false;
    bool on = false;
    bool print_address = false;
};

// The PCI address line; the exit status of a failure, else 0.
int print_pci_address(zarn_handle_t *device) {
    qim_error_t err;
    // The chain stops at the first part that is missing, so `err` describes exactly that check
    // when the message is printed.
    if (!zarn_has_pci_bus(device, &err) || !zarn_has_pci_device(device, &err) ||
        !zarn_has_pci_function(device, &err)) {
        std::fprintf(stderr, "Failed to get PCI address: %s\n", err.message);
        return op_utility::exit_status_for_error(err.code);
    }
    // All three numbers are hexadecimal without padding: bus 26, device 0, function 1 prints as
    // `1a:0.1`.
    std::printf("PCI address: %x:%x.%x\n", zarn_pci_bus(device, nullptr),
                zarn_pci_device(device, nullptr), zarn_pci_function(device, nullptr));
    return 0;
}

// Switches or reads the beacon and prints its state; a failure of either prints no state.
int beacon(zarn_handle_t *device, const char *node, const beacon_options &options) {
    qim_error_t err;
    // Holds the requested state when switching; for a query it is replaced by the state read, so
    // the final line serves both cases.
    bool on = options.on;
    if (options.set) {
        zarn_set_beacon_state(device, on ? 1 : 0, &err);
    } else {
        on = zarn_beacon_state(device, &err) != 0;
    }
    // Success is judged by the record and not by a returned value, since a 0 from
    // zarn_beacon_state also means that the light is off.
    if (err.code != ZARN_ERR_SUCCESS) {
        std::fprintf(stderr, "Failed beacon call for %s: %s\n", node, err.message);
        return op_utility::exit_status_for_error(err.code);
    }
    std::printf("%s beacon %s\n", node, on ? "ON" : "OFF");
    return 0;
}

// Owns the device handle from opening to closing. The caller must have started the library and
// shuts it down afterwards.
int run(const char *node, const beacon_options &options) {
    qim_error_t err;
    zarn_handle_t *device = op_utility::open_single_device(node, "Unable to open %s: %s\n", &err);
    if (device == nullptr) {
        return op_utility::exit_status_for_error(err.code);
    }
    // A failed address query does not stop the beacon call; its status is only kept for later.
    int status = options.print_address ? print_pci_address(device) : 0;
    const int switched = beacon(device, node, options);
    // The beacon's failure takes precedence. If the address failed with 5 and the beacon worked,
    // the answer is 5; if the beacon failed with 7, it is 7.
    status = switched != 0 ? switched : status;
    op_utility::close_single_device(device, node, "Failed to close %s: %s\n");
    return status;
}

}  // namespace

int main(int argc, char **argv) {
    const char *program = op_utility::program_name(argv[0]);
    // Each long name answers with its short letter, so one switch handles both forms; the all-zero
    // entry ends the table.
    static const option long_options[] = {
        {"on", no_argument, nullptr, '1'},   {"off", no_argument, nullptr, '0'},
        {"ppci", no_argument, nullptr, 'p'}, {"version", no_argument, nullptr, 'v'},
        {"help", no_argument, nullptr, 'h'}, {nullptr, 0, nullptr, 0},
    };
    beacon_options options;
    for (int opt; (opt = getopt_long(argc, argv, "01vhp", long_options, nullptr)) != -1;) {
        switch (opt) {
            case '1':
            case '0':
                // Of several -1 and -0 the last one wins, as each overwrites `on`.
                options.set = true;
                options.on = opt == '1';
                break;
            case 'p':
                options.print_address = true;
                break;
            // -v and -h end the run on the spot: later options are not read, no operand is needed
            // and the library is not started.
            case 'v':
                std::printf("%s\n", zarn_build_identification);
                return 0;
            case 'h':
                print_usage(stdout, program);
                return 0;
            default:
                std::printf("Invalid option %c\n", opt);
                // Flushed so that this line comes before the usage text, which goes to a different
                // stream.
                std::fflush(stdout);
                print_usage(stderr, program);
                return status_usage;
        }
    }
    // `optind` is the index of the first operand once parsing is done: for `qim-beacon -1
    // /dev/zcd0`, argc is 3 and optind 2, which leaves the one operand required.
    if (argc - optind != 1) {
        print_usage(stderr, program);
        return status_usage;
    }
    // A negative answer means that the library is up and the run goes on; any other value is
    // already the exit status, and zarn_fini is then skipped.
    int status = op_utility::start_library(0, program);
    if (status < 0) {
        status = run(argv[optind], options);
        zarn_fini();
    }
    return status;
}
