// qim-format: the low-level format of one or more detached cards. One format operation per
// <device> operand, all set up from the same command-line options; what each would create
// is shown and confirmed before any of them starts, then all run in parallel under the
// shared poll loop, and the exit status is that of the last failing device.
#include <getopt.h>
#include <zarn/format.h>
#include <zarn/kiv.h>
#include <zarn/lifecycle.h>
#include <zarn/operation.h>
#include <zarn/util.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>

#include "op_utility.h"
#include "zarn_build_config.h"

namespace {

constexpr std::uint64_t largest_sector_size = 0xFFFFFFFFu;
constexpr double bytes_per_gb = 1.0e9;
constexpr double bytes_per_gib = 1073741824.0;

// Names of the unit letters "BKMGTP%", in that order, for the size parser's messages.
const char *const unit_names[] = {"Bytes",     "Kilobytes", "Megabytes", "Gigabytes",
                                  "Terabytes", "Petabytes", "percent",   nullptr};

void print_usage(std::FILE *stream, const char *program) {
    print_utility_banner(stream, program);
    std::fprintf(stream, "usage: %s [options] <device>\n", program);
    std::fprintf(stream,
                 "    [B,K,M,G,T,P,%%] are <u>nits: Bytes, KBytes, MBytes, GBytes, TBytes, "
                 "PBytes and percent.\n");
    std::fputs(
        "  Options: \n"
        "   -b, --block-size <size>[B,K]  Set the block (sector) size, in Bytes or KiBytes "
        "(base 2).\n"
        "   -s, --device-size <size>[<u>] Size to format device where max size is default "
        "capacity.\n"
        "   -o, --overformat <size>[<u>]  Overformat device size where max size is maximum "
        "physical capacity.\n"
        "   -P, --enable-persistent-trim  Make persistent trim feature available on the "
        "device.\n"
        "   -R, --slow-rescan             Disable fast rescan on unclean shutdown to reclaim "
        "some capacity.\n"
        "   -f, --force                   Force formatting outside standard limits.\n"
        "   -q, --quiet                   Quiet mode - do not print progress.\n"
        "   -y, --yes                     Auto answer 'yes' to all confirmation requests.\n"
        "   -v, --version                 Print version information.\n"
        "   -h, --help                    Print the help menu.\n",
        stream);
}

struct format_options {
    bool size_given = false;
    bool percent_flag = false;
    std::uint32_t percent = 100;
    std::uint64_t size_bytes = 0;
    bool overformat = false;
    bool sparse = false;
    std::uint64_t sector_size = 0;
    bool pstore = false;
    std::uint64_t pstore_bytes = 0;
    bool force = false;
    bool cache = false;
    bool ptrim = false;
    bool atomic_writes = false;
    bool yes = false;
    bool quiet = false;
    std::uint32_t eb_index_type = ZARN_FORMAT_INDEX_FAST_RESCAN;

    std::uint32_t size_mode() const {
        if (overformat) {
            return ZARN_FORMAT_SIZE_OVERFORMAT;
        }
        return sparse ? ZARN_FORMAT_SIZE_SPARSE : ZARN_FORMAT_SIZE_DEFAULT;
    }
};

// -s and -o: a size with units, decimal multiples or a percentage. 0 when it was taken,
// else the exit status.
int take_size(format_options &o, const char *text, char option) {
    if (o.size_given) {
        std::fputs("Error: Only one of -o and/or -s may be used at a time.\n", stderr);
        return 1;
    }
    const int parsed = parse_size_argument(text, option, "BKMGTP%", unit_names, &o.percent_flag,
                                           &o.percent, &o.size_bytes, false, true, false);
    if (parsed != 0) {
        return parsed;
    }
    o.size_given = true;
    o.overformat = option == 'o';
    return 0;
}

// -b: bytes or base-2 kilobytes. The library takes a 32-bit sector size, so a larger value
// is refused here rather than cut to its low bits.
int take_sector_size(format_options &o, const char *text) {
    std::uint64_t bytes = 0;
    const int parsed = parse_size_argument(text, 'b', "BK", unit_names, nullptr, nullptr, &bytes,
                                           true, false, false);
    if (parsed != 0) {
        return parsed;
    }
    if (bytes > largest_sector_size) {
        std::fprintf(stderr,
                     "Invalid argument '%s' for -b. Size must be numeric and non-zero,\n"
                     "    and must be less than %" PRIu64 "\n",
                     text, largest_sector_size + 1);
        return 2;
    }
    o.sector_size = bytes;
    return 0;
}

// -p and --paramstore: a store of the given size, or of the driver's choice without one.
int take_pstore(format_options &o, const char *text) {
    o.pstore = true;
    if (text == nullptr) {
        return 0;
    }
    return parse_size_argument(text, 'p', "BKMGTP", unit_names, nullptr, nullptr, &o.pstore_bytes,
                               false, false, false);
}

// The option setters in their fixed order, each only while no earlier one failed; ends with
// the validation. False with the failure in the slot's record.
bool apply_options(zarn_handle_t *op, const format_options &o, qim_error_t *err) {
    if (zarn_kiv_format_set_size_mode(op, o.size_mode(), err) != 0) {
        return false;
    }
    if (o.size_given) {
        const qim_error_code_t sized =
            o.percent_flag
                ? zarn_kiv_format_set_size_pct(op, static_cast<std::uint8_t>(o.percent), err)
                : zarn_kiv_format_set_size_bytes(op, o.size_bytes, err);
        if (sized != 0) {
            return false;
        }
    }
    if (o.sector_size != 0 && zarn_kiv_format_set_sector_size_bytes(
                                  op, static_cast<std::uint32_t>(o.sector_size), err) != 0) {
        return false;
    }
    if (o.pstore && (zarn_kiv_format_set_create_pstore(op, 1, err) != 0 ||
                     zarn_kiv_format_set_pstore_reserved_bytes(op, o.pstore_bytes, err) != 0)) {
        return false;
    }
    if (o.force && zarn_kiv_format_set_force(op, 1, err) != 0) {
        return false;
    }
    if (o.cache && zarn_kiv_format_set_target(op, ZARN_FORMAT_TARGET_CACHE, err) != 0) {
        return false;
    }
    return zarn_kiv_format_set_eb_index_type(op, o.eb_index_type, err) == 0 &&
           zarn_kiv_format_set_ptrim_available(op, o.ptrim ? 1 : 0, err) == 0 &&
           zarn_kiv_format_set_atomic_writes_available(op, o.atomic_writes ? 1 : 0, err) == 0 &&
           zarn_kiv_format_validate(op, err) == 0;
}

void report_slot(const op_utility::device_slots &slots, int i, const format_options &o,
                 std::uint64_t size) {
    zarn_handle_t *op = slots.operations[i];
    qim_error_t err;
    std::printf("\n%s: Creating block device.\n", slots.names[i]);
    const double bytes = static_cast<float>(size);
    std::printf("  Block device of size %.2fGBytes (%.2fGiBytes).\n", bytes / bytes_per_gb,
                bytes / bytes_per_gib);
    if (o.sector_size == 0) {
        std::printf("  Using default block (sector) size of %u bytes.\n",
                    zarn_kiv_format_sector_size_bytes(op, &err));
    } else {
        std::printf("  Using block (sector) size of %u bytes.\n",
                    static_cast<unsigned>(o.sector_size));
    }
    if (o.pstore) {
        std::printf("  Reserving %u bytes for persistent parameter store.\n",
                    static_cast<unsigned>(zarn_kiv_format_pstore_reserved_bytes(op, &err)));
    }
}

bool low_on_reserve(zarn_handle_t *device, zarn_handle_t *op, float *reserve) {
    qim_error_t err;
    if (!zarn_kiv_format_has_resulting_reserve_space(op, &err) ||
        !zarn_has_reserve_warning_threshold_percent(device, &err)) {
        return false;
    }
    *reserve = zarn_kiv_format_resulting_reserve_space(op, &err);
    const float threshold = zarn_reserve_warning_threshold_percent(device, &err);
    return *reserve > 0.0f && *reserve < threshold;
}

// The per-device notes and prompts; false when one was answered no.
bool confirm_slot(const op_utility::device_slots &slots, int i, const format_options &o,
                  std::uint64_t size) {
    const char *name = slots.names[i];
    zarn_handle_t *op = slots.operations[i];
    qim_error_t err;
    float reserve = 0.0f;
    if (low_on_reserve(slots.devices[i], op, &reserve)) {
        std::printf(
            "\nWARNING %s: Formatting with these settings will result in a low reserve\n"
            "   space of %.2f%% and produce warnings during drive operation.  A smaller\n"
            "   format size or larger sector size is recommended to correct this issue.\n",
            name, static_cast<double>(reserve));
        if (!confirm_continue(nullptr, nullptr)) {
            return false;
        }
    }
    const double size_gb = static_cast<double>(size) / bytes_per_gb;
    const double max_gb =
        static_cast<double>(zarn_kiv_format_max_size_bytes(op, &err)) / bytes_per_gb;
    if (o.sparse) {
        std::printf(
            "\nNote %s: Format size specified is greater than the physical device capacity.\n"
            "  This option provides a large sector address range for special file systems.\n"
            "  Formatting to %.3f GBytes. Maximum formattable size is %.3f GBytes.\n",
            name, size_gb, max_gb);
        if (!confirm_continue(nullptr, nullptr)) {
            return false;
        }
    }
    if (o.overformat) {
        std::printf(
            "\nNote %s: Formatting to greater than default capacity.\n"
            "  This option provides increased capacity but can lead to lower write speeds and\n"
            "    reduced wearout resistance. Recommended only when reads are the main "
            "operation.\n"
            "  Formatting to %.3f GBytes. Maximum device capacity is %.3f GBytes.\n",
            name, size_gb, max_gb);
        if (!confirm_continue(nullptr, nullptr)) {
            return false;
        }
    }
    return true;
}

void print_failure(const op_utility::device_slots &slots, int i, qim_error_code_t code) {
    const char *name = slots.names[i];
    switch (code) {
        case ZARN_ERR_PERMISSION_DENIED:
            std::fprintf(stderr, "\nError: Unable to open '%s'. Permission denied.\n", name);
            break;
        case ZARN_ERR_INVALID_HANDLE:
        case ZARN_ERR_DEVICE_NOT_FOUND:
            std::fprintf(stderr, "\nError: Could not find device '%s'.\n", name);
            break;
        case ZARN_ERR_DEVICE_NOT_DETACHED:
            std::fprintf(stderr, "\nError: Format on '%s' requires the device to be detached.\n",
                         name);
            break;
        default:
            std::fprintf(stderr,
                         "\nError: Device '%s' had an error while formatting: %s\n"
                         "The qim-sure-erase utility may help recover from some format "
                         "errors.\n",
                         name, slots.errors[i].message);
            break;
    }
}

op_utility::device_slots slots;

// Parses the options into `o`; -1 when the run goes on, else the exit status.
int parse_options(int argc, char **argv, const char *program, format_options &o) {
    static const option long_options[] = {
        {"block-size", required_argument, nullptr, 'b'},
        {"device-size", required_argument, nullptr, 's'},
        {"overformat", required_argument, nullptr, 'o'},
        {"paramstore", optional_argument, nullptr, 'p'},
        {"enable-persistent-trim", no_argument, nullptr, 'P'},
        {"enable-atomic-writes", no_argument, nullptr, 'A'},
        {"sparse", no_argument, nullptr, 'e'},
        {"cache", no_argument, nullptr, 'c'},
        {"slow-rescan", no_argument, nullptr, 'R'},
        {"fast-rescan", no_argument, nullptr, 'r'},
        {"force", no_argument, nullptr, 'f'},
        {"yes", no_argument, nullptr, 'y'},
        {"quiet", no_argument, nullptr, 'q'},
        {"version", no_argument, nullptr, 'v'},
        {"help", no_argument, nullptr, 'h'},
        {"type", required_argument, nullptr, 't'},
        {nullptr, 0, nullptr, 0},
    };
    for (int opt;
         (opt = getopt_long(argc, argv, "Ab:feo:p:Pqs:kdSrRvchy", long_options, nullptr)) != -1;) {
        int status = 0;
        switch (opt) {
            case 'b':
                status = take_sector_size(o, optarg);
                break;
            case 's':
            case 'o':
                status = take_size(o, optarg, static_cast<char>(opt));
                break;
            case 'p':
                status = take_pstore(o, optarg);
                break;
            case 'P':
                o.ptrim = true;
                break;
            case 'A':
                o.atomic_writes = true;
                break;
            case 'e':
                o.sparse = true;
                break;
            case 'c':
                o.cache = true;
                break;
            case 'R':
                o.eb_index_type = ZARN_FORMAT_INDEX_SLOW_RESCAN;
                break;
            case 'r':
                o.eb_index_type = ZARN_FORMAT_INDEX_FAST_RESCAN;
                if (!o.quiet) {
                    std::fputs(
                        "\nWarning: The fast-rescan option is deprecated and is now default "
                        "behavior.\n\n",
                        stdout);
                }
                break;
            case 'f':
                o.force = true;
                break;
            case 'y':
                o.yes = true;
                break;
            case 'q':
                o.quiet = true;
                break;
            case 'v':
                std::fprintf(stderr, "%s\n", zarn_build_identification);
                return 0;
            case 'h':
                print_usage(stdout, program);
                return 0;
            default:  // -k, -d, -S and -t are accepted by the parser but not handled
                print_usage(stderr, program);
                return 2;
        }
        if (status != 0) {
            return status;
        }
    }
    return -1;
}

// The run-wide confirmation; false when it was answered no.
bool confirm_run(bool nv_scan_skipped) {
    std::puts("\nWARNING: Formatting will destroy any existing data on the device!");
    if (!confirm_continue(nullptr, nullptr)) {
        return false;
    }
    if (!nv_scan_skipped) {
        return true;
    }
    std::puts(
        "\nWARNING: NV data scan was skipped during driver load.\n"
        "         Formatting now will erase NV data and void the warranty!");
    return confirm_continue(nullptr, nullptr);
}

}  // namespace

int main(int argc, char **argv) {
    const char *program = op_utility::program_name(argv[0]);
    if (argc < 2) {
        print_usage(stderr, program);
        return 2;
    }
    format_options o;
    if (const int stopped = parse_options(argc, argv, program, o); stopped >= 0) {
        return stopped;
    }
    const int operands = argc - optind;
    if (operands < 1) {
        print_usage(stderr, program);
        return 2;
    }
    if (!op_utility::fill_slots(slots, operands, argv + optind)) {
        return 2;
    }
    // The library's access code lets the run see whether the driver skipped its NV-data
    // scan, which is what the warning below is about.
    if (const int stopped = op_utility::start_library(ZARN_ACCESS_CODE, program); stopped >= 0) {
        return stopped;
    }

    bool proceed = true;
    bool nv_scan_skipped = false;
    for (int i = 0; i < slots.count && proceed; ++i) {
        qim_error_t *err = &slots.errors[i];
        if (zarn_kiv_create_by_name(slots.names[i], &slots.devices[i], err) != 0 ||
            zarn_kiv_format_create(slots.devices[i], &slots.operations[i], err) != 0 ||
            !apply_options(slots.operations[i], o, err)) {
            if (!o.quiet) {
                std::fprintf(stderr, "\n%s: Error detected. %s\n", slots.names[i], err->message);
            }
            slots.finished[i] = 1;
            continue;
        }
        qim_error_t read;
        const std::uint64_t size = zarn_kiv_format_size_bytes(slots.operations[i], &read);
        if (!o.quiet) {
            report_slot(slots, i, o, size);
        }
        if (o.yes) {
            continue;
        }
        if (!confirm_slot(slots, i, o, size)) {
            proceed = false;
            slots.finished[i] = 1;
            break;
        }
        nv_scan_skipped = nv_scan_skipped || zarn_nv_data_scan_skipped(slots.devices[i], &read);
    }
    if (!proceed) {
        op_utility::teardown_slots(slots, "format", false);
        return 0;
    }
    if (!o.yes && !confirm_run(nv_scan_skipped)) {
        std::puts("Aborted.");
        op_utility::teardown_slots(slots, "format", false);
        return 9;
    }
    if (!o.quiet) {
        std::fputs(
            "\nWARNING: Do not interrupt the formatting! If interrupted, the qim-sure-erase "
            "utility may help recover from format errors. Please see documentation or contact "
            "support.\n\n",
            stdout);
    }

    op_utility::install_stop_signal_guard();
    for (int i = 0; i < slots.count; ++i) {
        if (slots.finished[i] == 0) {
            zarn_op_start(slots.operations[i], &slots.errors[i]);
        }
    }
    if (!o.quiet) {
        op_utility::wait_with_progress(slots, "Formatting",
                                       {false, "\nPlease wait for device format to finish.\n"});
        std::putchar('\n');
    }

    int status = 0;
    for (int i = 0; i < slots.count; ++i) {
        const qim_error_code_t code = op_utility::wait_for_slot(slots, i);
        if (code == ZARN_ERR_SUCCESS || code == ZARN_ERR_ALREADY_IN_STATE) {
            if (!o.quiet) {
                std::printf(" %s - format successful.\n", slots.names[i]);
            }
            continue;
        }
        print_failure(slots, i, code);
        status = op_utility::exit_status_for_error(code);
        std::fputs(
            "\nAdditional details about the error may be found in system logs. Please see "
            "documentation or contact support for further assistance.\n",
            stderr);
    }
    std::fflush(stdout);
    op_utility::teardown_slots(slots, "format", false);
    return status;
}
