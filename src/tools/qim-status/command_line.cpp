// qim-status's entry: options, modes and exit statuses (see command_line.hpp).
#include "command_line.hpp"

#include <fcntl.h>
#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include <zarn/adapter.h>
#include <zarn/csr_kinds.h>
#include <zarn/kiv.h>
#include <zarn/lifecycle.h>
#include <zarn/util.h>
#include <zarn/uzcd.h>
#include <zarn/vsu.h>

#include "field_fill.hpp"
#include "field_tables.hpp"
#include "json_writer.hpp"
#include "proc_entry_text.hpp"
#include "status_report.hpp"
#include "text_report.hpp"
#include "value_text.hpp"
#include "xml_writer.hpp"

namespace qim {
namespace {

// Section bits set by the options; the text report documents what each one shows.
constexpr std::uint64_t all_sections = 0xFFFFFEFFu;
// This bit already lies inside all_sections, so -d changes nothing when -a is also given.
constexpr std::uint64_t data_volume_section = 0x10u;
// all_sections leaves this bit clear, so -a by itself does not ask for the section. Giving both -a
// and -p yields 0xFFFFFEFF | 0x100 = 0xFFFFFFFF.
constexpr std::uint64_t persistent_section = 0x100u;

// A colon marks a letter that takes an argument: F, f and P. A letter added here also needs a case
// in parse_options, or it ends in the default branch as an invalid option.
constexpr const char short_options[] = "acedF:f:npuUP:lVxvh";

// Each row has a null flag pointer, so getopt_long returns the short letter and one switch serves
// both spellings. The parser also accepts unambiguous prefixes: --list means -l, while --vers fits
// two rows and comes back as '?'. The all-zero row ends the table and must stay last.
const option long_options[] = {
    {"all", no_argument, nullptr, 'a'},
    {"count", no_argument, nullptr, 'c'},
    {"err-warn", no_argument, nullptr, 'e'},
    {"data-volume", no_argument, nullptr, 'd'},
    {"field", required_argument, nullptr, 'F'},
    {"format", required_argument, nullptr, 'f'},
    {"persistent", no_argument, nullptr, 'p'},
    {"unavailable", no_argument, nullptr, 'u'},
    {"unavailable-detail", no_argument, nullptr, 'U'},
    {"list-fields", no_argument, nullptr, 'l'},
    {"vitals", no_argument, nullptr, 'V'},
    {"version-full", no_argument, nullptr, 'x'},
    {"version", no_argument, nullptr, 'v'},
    {"help", no_argument, nullptr, 'h'},
    {nullptr, 0, nullptr, 0},
};

// The option lines of the usage, after the usage line.
constexpr const char *usage_lines[] = {
    "  <dev> is a pathname to the control device (zcdx).\n",
    "  Options:\n",
    "   -a          --all                   Report all available information.\n",
    "   -e          --err-warn              Report only errors and warnings, with minimal "
    "device info.\n",
    "   -d          --data-volume           Report the volume of data read and written.\n",
    "   -f<spec>    --format <spec>         Format output:\n",
    "                                          s standard output format (default).\n",
    "                                          x XML output format.\n",
    "                                          j JSON output format.\n",
    "  Additional format options (only valid with XML/JSON output format: -f/--format x/j)\n",
    "   -u          --unavailable           Show unavailable fields.\n",
    "   -U          --unavailable-detail    Show unavailable fields and details why.\n",
    "  Exclusive Options (when used, other options are ignored):\n",
    "   -F<field>   --field <field>         Print the value for a single field.  Requires "
    "that a device be specified.\n",
    "                                       Multiple -F options may be specified.\n",
    "   -l          --list-fields           List the fields that can be individually "
    "accessed with --field and exit.\n",
    nullptr,  // the count line, which carries the maker word
    "   -v          --version               Print version information.\n",
    "   -h          --help                  Print the help menu.\n",
};

// Everything the options decide; all zero at start.
struct status_options {
    // Bits are ORed in by -a, -V, -d and -p, so their order on the command line does not matter.
    // The mask reaches the text report alone; the XML and JSON writers do not receive it.
    std::uint64_t section_mask = 0;
    bool show_unavailable = false;
    bool unavailable_detail = false;
    bool err_warn = false;
    bool list_fields = false;
    bool count = false;
    report_format format = report_format::text;
    // These pointers and device_path borrow from argv, so argv must outlive the options.
    std::vector<const char *> field_specs;
    const char *device_path = nullptr;
};

// Gives the part after the last slash, so "/usr/bin/qim-status" becomes "qim-status". The result
// points into argv0 or at a literal, and the caller must not free it.
const char *program_name_of(const char *argv0) {
    if (argv0 == nullptr) {
        return "qim-status";
    }
    const char *slash = std::strrchr(argv0, '/');
    return slash != nullptr ? slash + 1 : argv0;
}

// Outcome of the option pass: go on with the options, or end at once with a status.
struct parse_outcome {
    bool finished = false;
    // Has a meaning only when finished is true; otherwise run_status goes on and works out its own
    // status.
    int status = exit_ok;
};

// Fills opts from argv and reports whether the run ends here. The version, help and error cases
// return from inside the loop, so options after them are not looked at.
parse_outcome parse_options(int argc, char **argv, const char *program, status_options &opts) {
    // Zero, rather than the usual 1, is the GNU getopt way to reset its hidden scanning state as
    // well as the index.
    optind = 0;  // a full restart of the parser, also when run_status runs more than once
    for (;;) {
        const int letter = getopt_long(argc, argv, short_options, long_options, nullptr);
        if (letter == -1) {
            break;
        }
        switch (letter) {
            case 'a':
            case 'V':
                opts.section_mask |= all_sections;
                break;
            case 'c':
                opts.count = true;
                break;
            case 'e':
                opts.err_warn = true;
                break;
            case 'd':
                opts.section_mask |= data_volume_section;
                break;
            case 'F':
                opts.field_specs.push_back(optarg);
                break;
            case 'f':
                // Only the first character of the argument counts.
                if (optarg[0] == 's') {
                    opts.format = report_format::text;
                } else if (optarg[0] == 'x') {
                    opts.format = report_format::xml;
                } else if (optarg[0] == 'j') {
                    opts.format = report_format::json;
                } else {
                    print_usage(stdout, program);
                    return {true, exit_usage};
                }
                break;
            case 'p':
                opts.section_mask |= persistent_section;
                break;
            case 'u':
                opts.show_unavailable = true;
                break;
            case 'U':
                opts.show_unavailable = true;
                opts.unavailable_detail = true;
                break;
            case 'l':
                opts.list_fields = true;
                break;
            case 'x':
                std::printf("%s %s\n", zarn_build_identification, "6");
                return {true, exit_ok};
            case 'v':
                std::printf("%s\n", zarn_build_identification);
                return {true, exit_ok};
            case 'h':
                print_usage(stdout, program);
                return {true, exit_ok};
            default:
                // '?' from the parser, and the letters n and P, which the table does not handle.
                std::printf("Invalid option %c\n", letter);
                // Text on stdout is buffered while the usage goes to stderr, so this flush keeps
                // the message ahead of the usage when both reach the same terminal.
                std::fflush(stdout);
                print_usage(stderr, program);
                return {true, exit_usage};
        }
    }
    // GNU getopt_long moves operands behind the options unless POSIXLY_CORRECT is set, so
    // "/dev/zcd0 -a" works like "-a /dev/zcd0". The first operand becomes the device and further
    // ones are ignored.
    if (optind < argc) {
        opts.device_path = argv[optind];
    }
    return {};
}

// Builds the whole report first and then hands it to one writer, so a failed build prints no
// partial document. A null device_path is passed on as it is, for a run without a device operand.
int write_report(const status_options &opts, const char *device_path) {
    status_report *report = nullptr;
    if (!build_status_report(device_path, &report, opts.show_unavailable, opts.unavailable_detail,
                             true)) {
        return exit_unavailable;
    }
    switch (opts.format) {
        case report_format::xml:
            write_xml_report(*report, std::cout);
            break;
        case report_format::json:
            write_json_report(*report, std::cout);
            break;
        case report_format::text:
            // Section mask, device path and err_warn matter to this format alone; the unavailable
            // switches were already used while building.
            write_text_outcome(*report, std::cout, opts.section_mask, device_path, opts.err_warn);
            break;
    }
    std::cout.flush();
    // The writers borrow the report by reference, so it can be freed only after the chosen one has
    // returned.
    free_status_report(&report, true);
    return exit_ok;
}

// A values array of one kind, every slot null at start and freed at the end.
class field_values {
  public:
    explicit field_values(std::size_t count) : slots_(count, nullptr) {}
    // A copy would hold the same string pointers, and both destructors would then free them.
    field_values(const field_values &) = delete;
    field_values &operator=(const field_values &) = delete;
    ~field_values() { clear(); }

    // Raw array for the fill functions, which store their strings in it; the object then owns
    // those strings.
    char **data() { return slots_.data(); }
    // The pointer is borrowed and ends with the next clear or with the object. The index is not
    // checked, so it must come from a successful find_queryable on the table whose count sized
    // this array.
    const char *at(std::uint64_t index) const { return slots_[index]; }
    // Runs between vsus in query_vsu_field and again from the destructor, so it must stay valid to
    // call more than once on the same slots.
    void clear() { free_field_values(slots_.data(), slots_.size()); }

  private:
    std::vector<char *> slots_;
};

// The shared name rule of the kind handlers: found and not hidden.
bool find_queryable(std::ostream &stream, const char *kind, const char *const *names,
                    const bool *hidden, std::size_t count, const char *name, std::uint64_t *index) {
    // The order matters: find_field_index leaves the index untouched on a miss, so the hidden
    // table may be read only after a match. A hidden name gets the same message as an unknown one.
    if (find_field_index(names, count, name, index) && !hidden[*index]) {
        return true;
    }
    stream << "Invalid field: " << kind << "." << name << "\n";
    return false;
}

}  // namespace

void print_usage(std::FILE *stream, const char *program_name) {
    print_utility_banner(stream, program_name);
    std::fprintf(stream, "  General information utility for %s devices.\n", zarn_maker_word);
    print_copyright_line(stream);
    std::fprintf(stream, "usage: %s [<options>] [<dev>]\n", program_name);
    for (const char *line : usage_lines) {
        // The null entry marks where the one line that needs formatting belongs. The other lines
        // go through fputs, so a percent sign in them would print as it stands.
        if (line == nullptr) {
            std::fprintf(stream,
                         "   -c          --count                 qim-board-count mode: Report "
                         "the number of %s boards installed.\n",
                         zarn_maker_word);
        } else {
            std::fputs(line, stream);
        }
    }
    std::fflush(stream);
}

namespace {

// One read of a short driver entry into `text`, terminated; answers the bytes read, or -1
// when the entry cannot be opened or read.
ssize_t read_short_entry(const char *entry, char (&text)[80]) {
    const int fd = open(entry, O_RDONLY);
    if (fd < 0) {
        return -1;
    }
    // Asks for at most 79 bytes, which leaves room for the terminator at text[79]. A longer entry
    // is cut off there, and an empty one gives 0 and an empty string.
    const ssize_t got = read(fd, text, sizeof text - 1);
    close(fd);
    if (got >= 0) {
        text[got] = '\0';
    }
    return got;
}

}  // namespace

// Turns a block device path into its control device path through the driver's proc entry. For
// "/dev/qima" it reads "/proc/trelvan/qim/qima/data_device". Returns 0 on success and a negative
// value when the path has another form or the entry cannot be read.
int block_to_control_device(const char *path, char *buffer, std::size_t size) {
    char letter = 0;
    if (path == nullptr || std::sscanf(path, "/dev/qim%c", &letter) != 1) {
        return -22;
    }
    // Cannot be null, since the match above required "/dev/" at the start.
    const char *slash = std::strrchr(path, '/');
    char entry[4096];
    std::snprintf(entry, sizeof entry, "/proc/trelvan/qim/%s/data_device", slash + 1);
    char text[80];
    const ssize_t got = read_short_entry(entry, text);
    if (got < 0) {
        return -5;
    }
    data_device_path(text, buffer, size);
    return 0;
}

// The reverse lookup: "/dev/zcd0" gives index 0 and the entry
// "/proc/trelvan/zcd0/channels/0/client". Here the final result is whatever client_device_path
// answers, whereas block_to_control_device returns a fixed 0 after its read.
int control_to_block_device(const char *path, char *buffer, std::size_t size) {
    unsigned index = 0;
    if (path == nullptr || std::sscanf(path, "/dev/zcd%u", &index) != 1) {
        return -22;
    }
    char entry[128];
    std::snprintf(entry, sizeof entry, "/proc/trelvan/zcd%u/channels/0/client", index);
    char text[80];
    const ssize_t got = read_short_entry(entry, text);
    if (got < 0) {
        return -5;
    }
    return client_device_path(text, static_cast<std::size_t>(got), buffer, size);
}

// Prints names in the kind.name form that query_field takes, skipping those that find_queryable
// would refuse. The kind words here must match the ones compared in query_field, or listed fields
// could not be queried.
void list_fields(std::ostream &stream) {
    struct kind_table {
        const char *word;
        const char *const *names;
        const bool *hidden;
        std::size_t count;
    };
    const kind_table tables[] = {
        {"adapter", adapter_field_names, adapter_field_hidden, adapter_field_count},
        {"kiv", kiv_field_names, kiv_field_hidden, kiv_field_count},
        {"vsu", vsu_field_names, vsu_field_hidden, vsu_field_count},
    };
    for (const kind_table &table : tables) {
        for (std::size_t i = 0; i < table.count; ++i) {
            if (!table.hidden[i]) {
                stream << table.word << "." << table.names[i] << "\n";
            }
        }
    }
}

int count_boards(bool driver_loaded) {
    zarn_handle_t *handle = nullptr;
    qim_error_t err{};
    int count = 0;
    // The same handle variable goes into each call, starting from null, so the iterator can carry
    // on from the board it gave last. The count is the number of calls that succeeded.
    while (driver_loaded ? zarn_kiv_iterate(&handle, true, &err)
                         : zarn_csr_kiv_iterate(&handle, true, &err)) {
        ++count;
    }
    return count;
}

// Exact, case-sensitive search; the first match wins if a name occurs twice. On a miss the index
// is not written.
bool find_field_index(const char *const *names, std::size_t count, const char *name,
                      std::uint64_t *index) {
    for (std::size_t i = 0; i < count; ++i) {
        if (std::strcmp(names[i], name) == 0) {
            *index = i;
            return true;
        }
    }
    return false;
}

int print_field_value(std::ostream &stream, const char *value) {
    // Slots start null, so a null here means the fill function stored nothing for the requested
    // field.
    if (value == nullptr) {
        stream << "Failed to read field.\n";
        return exit_field_invalid;
    }
    stream << value << "\n";
    return exit_ok;
}

void write_text_outcome(const status_report &report, std::ostream &stream,
                        std::uint64_t section_mask, const char *device_path, bool err_warn) {
    // Locked devices count as found even with no adapter reported. With adapter_count 0 and
    // devices_locked 2, the report is printed and the locked line below follows; the message about
    // no devices needs both to be zero.
    if (report.adapter_count > 0 || report.devices_locked > 0) {
        print_text_report(report, stream, section_mask, device_path, true, err_warn);
    } else {
        stream << "No devices were found in this system. Please check if the kivara-zarn "
                  "driver is loaded.\n";
    }
    if (report.devices_locked != 0) {
        stream << "Found " << report.devices_locked << " " << zarn_maker_word
               << " drives currently unavailable (locked) by other processes.\n";
    }
}

int query_kiv_field(std::ostream &stream, const char *name, bool /*driver_loaded*/,
                    zarn_handle_t *device) {
    std::uint64_t index = 0;
    if (!find_queryable(stream, "kiv", kiv_field_names, kiv_field_hidden, kiv_field_count, name,
                        &index)) {
        return exit_field_invalid;
    }
    field_values values(kiv_field_count);
    // The index names the one wanted field, and only that slot is read back afterwards.
    fill_kiv_fields(device, values.data(), true, true, &index);
    return print_field_value(stream, values.at(index));
}

// A kiv handle comes in, but the fields belong to its adapter, so a second handle is opened from
// it. That handle is destroyed here, while the device handle stays owned by query_field.
int query_adapter_field(std::ostream &stream, const char *name, bool driver_loaded,
                        zarn_handle_t *device) {
    std::uint64_t index = 0;
    if (!find_queryable(stream, "adapter", adapter_field_names, adapter_field_hidden,
                        adapter_field_count, name, &index)) {
        return exit_field_invalid;
    }
    zarn_handle_t *adapter = nullptr;
    qim_error_t err{};
    const qim_error_code_t created = driver_loaded
                                         ? zarn_adapter_create(device, &adapter, &err)
                                         : zarn_csr_adapter_create(device, &adapter, &err);
    if (created != 0 || adapter == nullptr) {
        stream << "Failed to open adapter\n";
        return exit_unavailable;
    }
    field_values values(adapter_field_count);
    fill_adapter_fields(adapter, values.data(), true, true, &index);
    // The value is printed before the adapter goes away; the strings themselves are freed later,
    // when values leaves scope.
    const int result = print_field_value(stream, values.at(index));
    zarn_destroy(&adapter, nullptr);
    return result;
}

int query_vsu_field(std::ostream &stream, const char *name, bool /*driver_loaded*/,
                    zarn_handle_t *device) {
    std::uint64_t index = 0;
    if (!find_queryable(stream, "vsu", vsu_field_names, vsu_field_hidden, vsu_field_count, name,
                        &index)) {
        return exit_field_invalid;
    }
    field_values values(vsu_field_count);
    zarn_handle_t *vsu = nullptr;
    qim_error_t err{};
    bool any = false;
    int result = exit_ok;
    // One device may have several vsus, so a single field name can print several lines, one per
    // vsu in iteration order.
    while (zarn_vsu_iterate(device, &vsu, true, &err)) {
        any = true;
        // Releases the string of the previous vsu before its slot is used again.
        values.clear();
        fill_vsu_fields(vsu, values.data(), true, true, &index);
        result = print_field_value(stream, values.at(index));
    }
    if (!any) {
        stream << "Failed to open vsu handle.\n";
    }
    return result;
}

// Splits the name, picks the handler, opens the device and lets the handler print. The kind is
// checked before the device is opened, but the field name only afterwards in the handler, so a
// device that cannot be opened is reported ahead of a wrong field name.
int query_field(std::ostream &stream, const char *field_name, bool driver_loaded,
                const char *device_path) {
    const char *dot = std::strchr(field_name, '.');
    // Rejects a name without a dot and one with an empty kind, such as ".x". The split is at the
    // first dot, so "kiv.a.b" looks up "a.b" in the kiv table.
    if (dot == nullptr || dot == field_name) {
        stream << "Invalid field format.  Use --list-fields to see valid fields.\n";
        return exit_usage;
    }
    const std::string kind(field_name, dot);
    const char *name = dot + 1;
    using handler = int (*)(std::ostream &, const char *, bool, zarn_handle_t *);
    handler run = nullptr;
    if (kind == "kiv") {
        run = query_kiv_field;
    } else if (kind == "adapter") {
        run = query_adapter_field;
    } else if (kind == "vsu") {
        run = query_vsu_field;
    } else {
        stream << "Invalid field: " << field_name << "\n";
        return exit_field_invalid;
    }

    zarn_handle_t *device = nullptr;
    qim_error_t err{};
    if (driver_loaded) {
        // With the driver loaded the device is opened by name; without it, the same argument is
        // taken as a PCI address string.
        if (zarn_kiv_create_by_name(device_path, &device, &err) != 0 || device == nullptr) {
            stream << "Failed to open device with driver loaded: " << device_path << "\n";
            return exit_unavailable;
        }
    } else {
        // Checked before opening, so this path has no handle to release.
        if (run == query_vsu_field) {
            stream << "VSU data not available while driver is not loaded.\n";
            return exit_unavailable;
        }
        if (zarn_csr_kiv_create_by_pci_addr_str(device_path, &device, &err) != 0 ||
            device == nullptr) {
            stream << "Failed to open device with driver not loaded: " << device_path << "\n";
            return exit_unavailable;
        }
    }
    const int result = run(stream, name, driver_loaded, device);
    zarn_destroy(&device, nullptr);
    return result;
}

// Parses, resolves the device path, starts the library and runs exactly one mode. Every return
// after the init call goes through zarn_fini, and a new early return must do the same. The init
// function is a parameter, so a caller can supply another one.
int run_status(int argc, char **argv, init_function init) {
    const char *program = program_name_of(argc > 0 ? argv[0] : nullptr);
    status_options opts;
    if (const parse_outcome parsed = parse_options(argc, argv, program, opts); parsed.finished) {
        std::fflush(stdout);
        return parsed.status;
    }
    // Checked before the library starts, so this return needs no zarn_fini.
    if (!opts.field_specs.empty() && opts.device_path == nullptr) {
        std::printf("You must specify a device when using --field.\n");
        std::fflush(stdout);
        return exit_usage;
    }

    // A block device named on the command line stands for its control device.
    static char control_path[4096];
    const char *device_path = opts.device_path;
    struct stat info {};
    // A path that does not exist, such as a PCI address, is left alone. So is an existing path of
    // another form, such as "/dev/zcd0", because the conversion then returns a nonzero value.
    if (device_path != nullptr && stat(device_path, &info) == 0 &&
        block_to_control_device(device_path, control_path, sizeof control_path) == 0) {
        device_path = control_path;
    }

    const qim_error_code_t started = init(0, nullptr);
    // Listing fields reads only the built-in tables, so a denied start does not stop it.
    if (started == ZARN_ERR_PERMISSION_DENIED && !opts.list_fields) {
        // The driver is there; the user may not open its nodes.
        std::fprintf(stderr, "Error: Unable to open '%s'. Permission denied.\n",
                     device_path != nullptr ? device_path : "/dev/zcd*");
        zarn_fini();
        return exit_permission_denied;
    }
    // Three results pass this point: success, driver not loaded, and permission denied together
    // with --list-fields. Anything else is treated as a driver mismatch.
    if (started != ZARN_ERR_SUCCESS && started != ZARN_ERR_DRIVER_NOT_LOADED &&
        started != ZARN_ERR_PERMISSION_DENIED) {
        report_driver_incompatible(program);
        zarn_fini();
        return exit_incompatible;
    }
    const bool driver_loaded = started == 0;

    int status = exit_ok;
    // The order of these branches sets the precedence: listing comes first because it works
    // without the driver, then count, then single fields, and the full report is what remains.
    if (opts.list_fields) {
        list_fields(std::cout);
    } else if (!driver_loaded) {
        std::cout << "qim-status requires the driver to be loaded on this platform.  Exiting.\n";
        status = exit_unavailable;
    } else if (opts.count) {
        std::cout << count_boards(true) << "\n";
    } else if (!opts.field_specs.empty()) {
        for (const char *field_name : opts.field_specs) {
            // ORing keeps the bits of an earlier failure when a later field succeeds, and the loop
            // still tries the remaining fields. Each query opens and destroys its own device
            // handle.
            status |= query_field(std::cout, field_name, true, device_path);
        }
    } else {
        status = write_report(opts, device_path);
    }
    std::cout.flush();
    zarn_fini();
    return status;
}

int run_status(int argc, char **argv) {
    return run_status(argc, argv, zarn_init);
}

}  // namespace qim
