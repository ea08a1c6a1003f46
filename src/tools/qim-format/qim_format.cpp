// qim-format: the low-level format of one or more detached cards. A declaration for the
// operation-utility frame: one format operation per <device> operand, all set up from the
// same command-line options; what each would create is shown and confirmed before any of
// them starts, then all run in parallel under the shared poll loop, and the exit status is
// that of the last failing device.
#include <zarn/format.h>
#include <zarn/kiv.h>
#include <zarn/lifecycle.h>
#include <zarn/operation.h>
#include <zarn/util.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>

#include "utility_frame.h"
#include "zarn_build_config.h"

namespace {

constexpr std::uint64_t largest_sector_size = 0xFFFFFFFFu;
constexpr double bytes_per_gb = 1.0e9;
constexpr double bytes_per_gib = 1073741824.0;

// Names of the unit letters "BKMGTP%", in that order, for the size parser's messages.
const char *const unit_names[] = {"Bytes",     "Kilobytes", "Megabytes", "Gigabytes",
                                  "Terabytes", "Petabytes", "Percent",   nullptr};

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

// -p and --paramstore: a store of the given size, or of the driver's choice without one. A
// size is read as -s reads one, units required, but only ever as bytes: without a percent
// output the parser takes a '%' number as that many bytes.
int take_pstore(format_options &o, const char *text) {
    o.pstore = true;
    if (text == nullptr) {
        return 0;
    }
    return parse_size_argument(text, 'p', "BKMGTP%", unit_names, nullptr, nullptr, &o.pstore_bytes,
                               false, true, false);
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

bool print_failure(const op_utility::device_slots &slots, int i, qim_error_code_t code) {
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
    return true;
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

format_options options;
int refusal_status = 2;
bool nv_scan_skipped = false;

using op_utility::option_outcome;

// The outcome of an option whose argument was refused with STATUS.
option_outcome outcome_of(int status) {
    if (status == 0) {
        return option_outcome::go_on;
    }
    refusal_status = status;
    return option_outcome::refused;
}

option_outcome set_flag(bool &flag) {
    flag = true;
    return option_outcome::go_on;
}

option_outcome set_index_type(std::uint32_t type) {
    options.eb_index_type = type;
    return option_outcome::go_on;
}

const char *const usage_head =
    "usage: %s [options] <device>\n"
    "    [B,K,M,G,T,P,%%] are <u>nits: Bytes, KBytes, MBytes, GBytes, TBytes, PBytes and "
    "percent.\n"
    "  Options: \n";

constexpr int paramstore_long = 256;
constexpr int type_long = 257;

// The listed options first, in the order of the help text; then the ones the help does not
// show, and the ones the parser accepts without handling them (they end the run like an
// unknown option). -p takes a size; --paramstore takes one only when attached to it.
const op_utility::option_spec option_table[] = {
    {'b', "block-size", required_argument, "<size>[B,K]",
     "Set the block (sector) size, in Bytes or KiBytes (base 2).",
     [](const char *text) { return outcome_of(take_sector_size(options, text)); }},
    {'s', "device-size", required_argument, "<size>[<u>]",
     "Size to format device where max size is default capacity.",
     [](const char *text) { return outcome_of(take_size(options, text, 's')); }},
    {'o', "overformat", required_argument, "<size>[<u>]",
     "Overformat device size where max size is maximum physical capacity.",
     [](const char *text) { return outcome_of(take_size(options, text, 'o')); }},
    {'P', "enable-persistent-trim", no_argument, nullptr,
     "Make persistent trim feature available on the device.",
     [](const char *) { return set_flag(options.ptrim); }},
    {'R', "slow-rescan", no_argument, nullptr,
     "Disable fast rescan on unclean shutdown to reclaim some capacity.",
     [](const char *) { return set_index_type(ZARN_FORMAT_INDEX_SLOW_RESCAN); }},
    {'f', "force", no_argument, nullptr, "Force formatting outside standard limits.",
     [](const char *) { return set_flag(options.force); }},
    {'q', "quiet", no_argument, nullptr, "Quiet mode - do not print progress.",
     [](const char *) { return set_flag(options.quiet); }},
    {'y', "yes", no_argument, nullptr, "Auto answer 'yes' to all confirmation requests.",
     [](const char *) { return set_flag(options.yes); }},
    {'v', "version", no_argument, nullptr, "Print version information.", {}},
    {'h', "help", no_argument, nullptr, "Print the help menu.", {}},
    {'p', nullptr, required_argument, nullptr, nullptr,
     [](const char *text) { return outcome_of(take_pstore(options, text)); }},
    {0, "paramstore", optional_argument, nullptr, nullptr,
     [](const char *text) { return outcome_of(take_pstore(options, text)); }, paramstore_long},
    {'A', "enable-atomic-writes", no_argument, nullptr, nullptr,
     [](const char *) { return set_flag(options.atomic_writes); }},
    {'e', "sparse", no_argument, nullptr, nullptr,
     [](const char *) { return set_flag(options.sparse); }},
    {'c', "cache", no_argument, nullptr, nullptr,
     [](const char *) { return set_flag(options.cache); }},
    {'r', "fast-rescan", no_argument, nullptr, nullptr,
     [](const char *) {
         if (!options.quiet) {
             std::fputs(
                 "\nWarning: The fast-rescan option is deprecated and is now default "
                 "behavior.\n\n",
                 stdout);
         }
         return set_index_type(ZARN_FORMAT_INDEX_FAST_RESCAN);
     }},
    {'k', nullptr, no_argument, nullptr, nullptr, {}},
    {'d', nullptr, no_argument, nullptr, nullptr, {}},
    {'S', nullptr, no_argument, nullptr, nullptr, {}},
    {0, "type", required_argument, nullptr, nullptr, {}, type_long},
};

// The format operation with the run's options, what it would create, and the device's own
// questions. A declined question ends the run before anything starts.
op_utility::preparation prepare(op_utility::device_slots &slots, int i) {
    qim_error_t *err = &slots.errors[i];
    if (zarn_kiv_format_create(slots.devices[i], &slots.operations[i], err) != 0 ||
        !apply_options(slots.operations[i], options, err)) {
        return op_utility::preparation::failed;
    }
    qim_error_t read;
    const std::uint64_t size = zarn_kiv_format_size_bytes(slots.operations[i], &read);
    if (!options.quiet) {
        report_slot(slots, i, options, size);
    }
    if (options.yes) {
        return op_utility::preparation::ready;
    }
    if (!confirm_slot(slots, i, options, size)) {
        return op_utility::preparation::end_run;
    }
    nv_scan_skipped = nv_scan_skipped || zarn_nv_data_scan_skipped(slots.devices[i], &read);
    return op_utility::preparation::ready;
}

void preparation_failed(const op_utility::device_slots &slots, int i) {
    if (!options.quiet) {
        std::fprintf(stderr, "\n%s: Error detected. %s\n", slots.names[i], slots.errors[i].message);
    }
}

// The confirmation of the whole run and the warning that follows it: -1 to start, or 9 after
// a "no".
int before_start(op_utility::device_slots &) {
    if (!options.yes && !confirm_run(nv_scan_skipped)) {
        std::puts("Aborted.");
        return 9;
    }
    if (!options.quiet) {
        std::fputs(
            "\nWARNING: Do not interrupt the formatting! If interrupted, the qim-sure-erase "
            "utility may help recover from format errors. Please see documentation or contact "
            "support.\n\n",
            stdout);
    }
    return -1;
}

void print_success(const op_utility::device_slots &slots, int i, qim_error_code_t) {
    if (!options.quiet) {
        std::printf(" %s - format successful.\n", slots.names[i]);
    }
}

}  // namespace

int main(int argc, char **argv) {
    op_utility::slot_utility_spec decl{
        .command_line = {.usage_head = usage_head,
                         .help_column = 33,
                         .options = option_table,
                         .refusal_status = &refusal_status},
        // The library's access code lets the run see whether the driver skipped its NV-data
        // scan, which is what one of the warnings is about.
        .access_code = ZARN_ACCESS_CODE,
        .prepare = prepare,
        .preparation_failed = preparation_failed,
        .start_at_preparation = false,
        .before_start = before_start,
        .stop_signal_guard = true,
        .progress_label = "Formatting",
        .poll = {.finished_reads_full = false,
                 .wait_note = "\nPlease wait for device format to finish.\n"},
        .quiet = &options.quiet,
        .print_success = print_success,
        .print_failure = print_failure,
        .failure_footer =
            "\nAdditional details about the error may be found in system logs. Please see "
            "documentation or contact support for further assistance.\n",
        .operation_kind = "format",
    };
    return op_utility::run_slot_utility(decl, argc, argv);
}
