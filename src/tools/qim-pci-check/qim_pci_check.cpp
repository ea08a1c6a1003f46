// qim-pci-check: walks the PCI topology that the cards' control devices reach, compares the
// bandwidth each bridge offers with what the devices below it can use, reports the cards'
// PCI Express link, status, error reporting and payload settings, and repairs what it is
// asked to (error status, error reporting, read request size, link state). The exit status
// is a bit mask of what it found. The library is not started.
#include <getopt.h>
#include <unistd.h>
#include <zarn/util.h>

#include <cstdio>
#include <cstdlib>

#include "op_utility.h"
#include "pci_check.hpp"

namespace {

constexpr int status_usage = 1;
constexpr int highest_read_request_index = 5;

void print_usage(std::FILE *stream, const char *program) {
    print_utility_banner(stream, program);
    std::fprintf(stream,
                 "Summary: %s checks for errors on the PCI bus tree, specifically for Valdrums.\n"
                 "   It is perfectly normal to see a few correctable errors when %s is initially\n"
                 "   run.  Subsequent runs should only reveal one or two errors for several hours "
                 "of operation.\n"
                 "\n"
                 "   %s MUST be used while the driver is loaded.\n"
                 "\n"
                 "usage: %s -[hvfrnyod]\n",
                 program, program, program, program);
    std::fputs(
        "        -h  Usage\n"
        "        -e  Enable PCI-e error reporting.\n"
        "        -v  Print extra data about the hardware\n"
        "        -f  Scan every device in the system\n"
        "        -r  Force link to retrain\n"
        "        -n  Perform no config space writes\n"
        "        -y  Yes is forced when asked to continue. (Windows)\n"
        "        -d  1 disable link, or 0 bring link up\n"
        "        -o  optimize link settings\n",
        stream);
}

}  // namespace

int main(int argc, char **argv) {
    const char *program = op_utility::program_name(argv[0]);
    static const option long_options[] = {
        {"ereport", no_argument, nullptr, 'e'},
        {"help", no_argument, nullptr, 'h'},
        {"verbose", no_argument, nullptr, 'v'},
        {"findall", no_argument, nullptr, 'f'},
        {"nowrite", no_argument, nullptr, 'n'},
        {"retrain", no_argument, nullptr, 'r'},
        {"yes", no_argument, nullptr, 'y'},
        {"opt", no_argument, nullptr, 'o'},
        {"optimize", required_argument, nullptr, 'O'},
        {"disable", required_argument, nullptr, 'd'},
        {nullptr, 0, nullptr, 0},
    };
    pci_check::run_settings &s = pci_check::settings();
    for (int opt; (opt = getopt_long(argc, argv, "ehvfnryoO:d:", long_options, nullptr)) != -1;) {
        switch (opt) {
            case 'e':
                s.enable_reporting = true;
                break;
            case 'h':
                print_usage(stdout, program);
                return 0;
            case 'v':
                ++s.verbosity;
                break;
            case 'f':
                ++s.find_all;
                break;
            case 'n':
                s.no_write = true;
                break;
            case 'r':
                s.retrain = true;
                break;
            case 'y':
                s.yes = true;
                break;
            case 'o':
                s.optimize = true;
                break;
            case 'O': {
                const long level = std::strtol(optarg, nullptr, 10);
                // A negative index would land outside the read request field.
                if (level < 0) {
                    print_usage(stderr, program);
                    return status_usage;
                }
                s.optimize = true;
                s.optimize_level = level > highest_read_request_index ? highest_read_request_index
                                                                      : static_cast<int>(level);
                break;
            }
            case 'd': {
                const long request = std::strtol(optarg, nullptr, 10);
                s.link_disable = request == 0 || request == 1 ? static_cast<int>(request) : -1;
                break;
            }
            default:
                print_usage(stderr, program);
                return status_usage;
        }
    }
    if (optind < argc) {
        print_usage(stderr, program);
        return status_usage;
    }
    s.root = geteuid() == 0;
    if (!s.root) {
        std::fputs(
            "\nTo get bus bandwidth and PCIe information you must run this utility as root.\n",
            stderr);
    }
    pci_check::check_topology();
    std::putchar('\n');
    return s.status;
}
