// qim-erase-counts: reports the erase count of every logical erase block (LEB) of one card,
// or of its retired blocks only, with the statistics over all blocks and an optional
// histogram. One device, read once; no slots and no poll loop.
#include <getopt.h>
#include <zarn/handle.h>
#include <zarn/kiv.h>
#include <zarn/kiv_accessors.h>
#include <zarn/lifecycle.h>
#include <zarn/util.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>

#include "op_utility.h"
#include "zarn_build_config.h"

namespace {

constexpr int status_usage = 2;
// Used for every failure to open the device, whatever the error code, unlike failures during the
// report, which go through exit_status_for_error.
constexpr int status_cannot_open = 3;

// Always on standard error, -h included.
void print_usage(const char *program) {
    print_utility_banner(stderr, program);
    std::fputs("  Reports statistics on block erase counts.\n", stderr);
    std::fprintf(stderr, "usage: %s [<options>] <device-node>\n", program);
    std::fputs(
        "  Options:\n"
        "   -b, --bad-blocks    Report on retired blocks\n"
        "   -H, --histogram     Print a histogram of erase counts\n"
        "   -s, --summary       Only show summary of erase count\n"
        "   -v, --version       Print version information\n"
        "   -h, --help          Print the help menu\n",
        stderr);
}

// The choices combine: `retired_only` selects the blocks, while `list` and `histogram` select what
// is printed about them. The statistics are printed in every combination.
struct report_options {
    bool retired_only = false;
    bool list = true;
    bool histogram = false;
};

// The statistics over the counted blocks; the mean and deviation divide by every LEB.
struct erase_statistics {
    int counted = 0;
    // Starts at the largest value so that the first count added replaces it; print leaves early
    // when nothing was counted, so this start value is not shown.
    std::uint64_t min = UINT64_MAX;
    std::uint64_t max = 0;
    std::uint64_t sum = 0;
    std::uint64_t sum_of_squares = 0;

    void add(std::uint32_t count) {
        ++counted;
        min = count < min ? count : min;
        max = count > max ? count : max;
        sum += count;
        // Widened before multiplying, because the square of a 32-bit count can exceed 32 bits:
        // 100000 squared is 10,000,000,000.
        sum_of_squares += std::uint64_t{count} * count;
    }

    void print(std::uint32_t total) const {
        // Also keeps the divisions below from running with a total of 0, since a card without
        // blocks has nothing counted.
        if (counted == 0) {
            std::puts("\nNo matching LEB's found.");
            return;
        }
        const double n = total;
        const double average = static_cast<double>(sum) / n;
        // The mean of the squares less the square of the mean, which needs only the running sums
        // and no second walk. Counts 2 and 4 with a total of 2 give sum 6 and squares 20, so the
        // average is 3 and the deviation sqrt(10 - 9) = 1.
        const double deviation =
            std::sqrt(static_cast<double>(sum_of_squares) / n - average * average);
        std::printf("\n Total blocks: %d\n", static_cast<int>(total));
        std::printf(" Min: %8llu\n", static_cast<unsigned long long>(min));
        std::printf(" Max: %8llu\n", static_cast<unsigned long long>(max));
        std::printf(" Avg: %11.2f\n", average);
        std::printf(" SD:  %11.2f\n\n", deviation);
    }
};

// Walks every LEB; answers the exit status set by the walk (0: none).
int report(zarn_handle_t *device, const char *node, const report_options &options) {
    int status = 0;
    qim_error_t err;
    // A failure here is reported and kept as the exit status, but the walk still runs and judges
    // each block by its own read.
    if (!zarn_has_selected_leb_erase_count(device, &err)) {
        std::fprintf(stderr, "Error: Unable to get erase counts for %s: %s\n", node, err.message);
        status = op_utility::exit_status_for_error(err.code);
    }
    std::printf(options.retired_only ? "Erase counts for retired blocks on device '%s':\n"
                                     : "Erase counts for all blocks on device '%s':\n",
                node);
    if (options.list) {
        std::puts("Block\tErases");
    }
    const std::uint32_t total = zarn_total_leb_count(device, &err);
    erase_statistics stats;
    // Counters by erase count, for the blocks counted and the unreadable ones (under 0).
    // Sparse, so that a large device-supplied count never sizes a table.
    std::map<std::uint64_t, std::uint64_t> histogram;
    // Limits the complaint about retired states to one per run, however many blocks fail.
    bool retired_state_failed = false;
    for (std::uint32_t leb = 0; leb < total; ++leb) {
        // The selection is state kept in the device handle: the erase count and the retired state
        // read below both refer to the block selected here, so this call has to come first in each
        // round.
        zarn_set_selected_leb(device, leb, &err);
        const std::uint32_t count = zarn_selected_leb_erase_count(device, &err);
        // The error record decides, not the count, because 0 is a valid count for a block that was
        // never erased. The line for an unreadable block appears even when the list is switched
        // off.
        if (err.code != ZARN_ERR_SUCCESS) {
            std::printf("%5d NOT AVAILABLE\n", static_cast<int>(leb));
            // Row 0 of the histogram therefore mixes unreadable blocks with those whose count
            // really is 0; the statistics leave the unreadable ones out.
            ++histogram[0];
            continue;
        }
        if (options.retired_only) {
            // A block whose retired state cannot be read is unknown, not "not retired":
            // otherwise an unreadable event log would pass for a card without retired blocks.
            qim_error_t bad_err;
            // Uses a record of its own, so the outcome of this query stays apart from that of the
            // count read.
            const bool retired = zarn_selected_leb_bad(device, &bad_err) != 0;
            if (bad_err.code != ZARN_ERR_SUCCESS) {
                if (!retired_state_failed) {
                    std::fprintf(stderr, "Error: Unable to get retired blocks for %s: %s\n", node,
                                 bad_err.message);
                    retired_state_failed = true;
                }
                // Set for each failing block, so the last such failure determines the exit status
                // and replaces one left by the check before the walk.
                status = op_utility::exit_status_for_error(bad_err.code);
                std::printf("%5d NOT AVAILABLE\n", static_cast<int>(leb));
                ++histogram[0];
                continue;
            }
            // Blocks still in service are dropped here, before the list, the statistics and the
            // histogram see them.
            if (!retired) {
                continue;
            }
        }
        if (options.list) {
            std::printf("%5d %8u\n", static_cast<int>(leb), count);
        }
        stats.add(count);
        // A count seen for the first time gets a new entry that starts at 0 and becomes 1.
        ++histogram[count];
    }
    if (options.histogram) {
        std::puts("Count\tLEBs");
        // The map is sorted by key, so rows come in ascending erase count, and counts that no
        // block has get no row: counts 9, 5 and 5 print 5 with 2 blocks, then 9 with 1.
        for (const auto &[value, blocks] : histogram) {
            std::printf("%7d %7d\n", static_cast<int>(value), static_cast<int>(blocks));
        }
    }
    stats.print(total);
    return status;
}

// Holds the device handle for the length of one report and closes it whatever status the report
// gives; after a failed opening there is nothing to close.
int run(const char *node, const report_options &options) {
    qim_error_t err;
    zarn_handle_t *device =
        op_utility::open_single_device(node, "Error: Unable to open %s: %s\n", &err);
    if (device == nullptr) {
        return status_cannot_open;
    }
    const int status = report(device, node, options);
    op_utility::close_single_device(device, node, "Error: Failed to close %s: %s\n");
    return status;
}

}  // namespace

int main(int argc, char **argv) {
    const char *program = op_utility::program_name(argv[0]);
    static const option long_options[] = {
        {"bad-blocks", no_argument, nullptr, 'b'}, {"summary", no_argument, nullptr, 's'},
        {"histogram", no_argument, nullptr, 'H'},  {"version", no_argument, nullptr, 'v'},
        {"help", no_argument, nullptr, 'h'},       {nullptr, 0, nullptr, 0},
    };
    report_options options;
    for (int opt; (opt = getopt_long(argc, argv, "bsvhH", long_options, nullptr)) != -1;) {
        switch (opt) {
            case 'b':
                options.retired_only = true;
                break;
            // Nothing switches the list back on, so the order of -s and -H does not matter.
            case 's':
                options.list = false;
                break;
            // The histogram takes the place of the per-block list, so adding -s to -H changes
            // nothing.
            case 'H':
                options.histogram = true;
                options.list = false;
                break;
            case 'v':
                // The version goes to standard error, like the usage text, which leaves standard
                // output to the report.
                std::fprintf(stderr, "%s\n", zarn_build_identification);
                return 0;
            case 'h':
                print_usage(program);
                return 0;
            default:
                std::fprintf(stderr, "Invalid option %c\n", opt);
                print_usage(program);
                return status_usage;
        }
    }
    // Exactly one device is accepted; `argc - optind` is what remains after the options, so both a
    // missing and a second operand end here.
    if (argc - optind != 1) {
        std::fputs("Error: Wrong number of arguments\n\n", stderr);
        print_usage(program);
        return status_usage;
    }
    // Started only after the command line has been accepted, so help, version and usage errors do
    // not depend on the library. A negative answer means go on; otherwise the value is the exit
    // status and there is nothing to shut down.
    int status = op_utility::start_library(ZARN_ACCESS_CODE, program);
    if (status < 0) {
        status = run(argv[optind], options);
        zarn_fini();
    }
    return status;
}
