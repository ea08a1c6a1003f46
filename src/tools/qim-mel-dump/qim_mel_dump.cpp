// qim-mel-dump: writes one card's media event log as indented XML to standard output or to
// a file (or, with the hidden -m, the card's LEB map text). No slots and no poll loop: one
// device, read once.
#include <getopt.h>
#include <zarn/handle.h>
#include <zarn/kiv.h>
#include <zarn/lifecycle.h>
#include <zarn/mel.h>
#include <zarn/util.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "op_utility.h"
#include "zarn_build_config.h"

namespace {

constexpr int status_usage = 2;
constexpr int status_failed = 1;
constexpr int status_cannot_open = 3;

void print_usage(std::FILE *stream, const char *program) {
    print_utility_banner(stream, program);
    std::fputs("   Reads the media event log out of the device.\n", stream);
    std::fprintf(stream, "usage: %s [Options] <device-node> [file]\n\n", program);
    std::fputs(
        "  <device-node>: Valdrum control node, e.g. /dev/zcd0.\n"
        "  [file]:        name of the output file to generate.\n"
        "Options:\n"
        "   -v, --version       Print version information\n"
        "   -h, --help          Print this help\n",
        stream);
}

// The LEB map text, unchanged.
int dump_map(zarn_handle_t *device, std::FILE *out) {
    // The query itself doubles as the check: when it answers no, the message and the exit status
    // both come from the error record it filled, and nothing has been written to the output yet.
    qim_error_t err;
    if (!zarn_has_leb_mapping(device, &err)) {
        std::fprintf(stderr, "Error: Failed to read LEB mapping: %s\n", err.message);
        return op_utility::exit_status_for_error(err.code);
    }
    std::fputs(zarn_leb_mapping(device, &err), out);
    return 0;
}

// The event log as indented XML.
int dump_log(zarn_handle_t *device, std::FILE *out) {
    qim_error_t err;
    zarn_handle_t *mel = nullptr;
    // From here on this function owns the handle. A failed create returns at once, while both
    // failures further down only set the status and fall through to the destroy at the end.
    if (zarn_kiv_mel_create(&mel, &err) != 0) {
        std::fprintf(stderr, "Error: Failed to create MEL handle: %s\n", err.message);
        return status_failed;
    }
    // The null error argument and the ignored result make indentation optional: the dump goes on
    // even if this setting is not taken.
    zarn_kiv_mel_set_pretty_print(mel, 1, nullptr);
    int status = 0;
    char *text = nullptr;
    if (zarn_kiv_mel_read_from_kiv(mel, device, &err) != 0) {
        std::fprintf(stderr, "Error: Failed to read MEL: %s\n", err.message);
        status = op_utility::exit_status_for_error(err.code);
    } else if (zarn_kiv_mel_write_to_xml(mel, &text, &err) != 0 || text == nullptr) {
        std::fprintf(stderr, "Error: Failed to write MEL: %s\n", err.message);
        status = op_utility::exit_status_for_error(err.code);
    } else {
        std::fputs(text, out);
    }
    // A failed destroy is reported but leaves the status alone, because the log text has already
    // been handed to the stream by then.
    if (zarn_destroy(&mel, &err) != 0) {
        std::fprintf(stderr, "Error: Failed to close mel handle: %s\n", err.message);
    }
    return status;
}

int run(const char *node, bool map, std::FILE *out) {
    qim_error_t err;
    zarn_handle_t *device =
        op_utility::open_single_device(node, "Error: Unable to open %s: %s\n", &err);
    if (device == nullptr) {
        return status_cannot_open;
    }
    // The dump's status is held until the device is closed, so both kinds of dump release it on
    // success and on failure, and closing does not change the result.
    const int status = map ? dump_map(device, out) : dump_log(device, out);
    op_utility::close_single_device(device, node, "Error: Failed to close %s: %s\n");
    return status;
}

}  // namespace

int main(int argc, char **argv) {
    const char *program = op_utility::program_name(argv[0]);
    static const option long_options[] = {
        {"map", no_argument, nullptr, 'm'},
        {"version", no_argument, nullptr, 'v'},
        {"help", no_argument, nullptr, 'h'},
        {nullptr, 0, nullptr, 0},
    };
    bool map = false;
    // Long options carry their short letter as value, so one switch serves both forms. Version and
    // help return while parsing, before an operand is looked at or the library is started.
    for (int opt; (opt = getopt_long(argc, argv, "vhm", long_options, nullptr)) != -1;) {
        switch (opt) {
            case 'm':
                map = true;
                break;
            case 'v':
                std::fprintf(stderr, "%s\n", zarn_build_identification);
                return 0;
            case 'h':
                print_usage(stdout, program);
                return 0;
            default:
                std::fprintf(stderr, "Invalid option %c\n", opt);
                print_usage(stderr, program);
                return status_usage;
        }
    }
    if (optind >= argc) {
        std::fputs("Wrong number of arguments\n\n", stderr);
        print_usage(stderr, program);
        return status_usage;
    }
    const char *node = argv[optind];
    std::FILE *out = stdout;
    if (optind + 1 < argc) {
        // Opening the output before the library starts means a bad path ends the run without
        // touching the device. Mode "w" also empties an existing file here, even if the device
        // then cannot be opened.
        out = std::fopen(argv[optind + 1], "w");
        if (out == nullptr) {
            std::fprintf(stderr, "Error: Unable to create file for writing: %s",
                         std::strerror(errno));
            return status_failed;
        }
    }
    // A negative result means the library is up and the run may go on; another value is already
    // the exit status. Only a successful start is paired with zarn_fini.
    int status = op_utility::start_library(ZARN_ACCESS_CODE, program);
    if (status < 0) {
        status = run(node, map, out);
        zarn_fini();
    }
    // A log that did not reach its file (a full disk, say) is lost: say so and fail.
    bool written = std::ferror(out) == 0;
    // The error flag is read first because the stream is gone after fclose. The flush or close
    // stands left of the &&, so it runs even when an earlier write failed; it can also be the
    // first to notice a full disk, as buffered text goes out here.
    written = (out == stdout ? std::fflush(out) : std::fclose(out)) == 0 && written;
    // An earlier failure keeps its own status and message.
    if (!written && status == 0) {
        std::fprintf(stderr, "Error: Unable to write the output: %s\n", std::strerror(errno));
        status = status_failed;
    }
    return status;
}
