// qim-proc-keys: reads and writes the driver's proc keys, the tree of named driver
// parameters and status entries. Lists the key space, prints one key or every key, or writes
// a number into a writable key. Issues its own proc-key request on the first control device
// node that opens; the library is not started.
#include <getopt.h>
#include <sys/ioctl.h>
#include <zarn/util.h>
#include <zarn/uzcd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "op_utility.h"

namespace {

// The proc-key request: 280 bytes, read and write, followed for the variable types by the
// data the driver fills.
constexpr unsigned long proc_key_request = 0xC1186866ul;
constexpr std::size_t proc_key_name_size = 256;
constexpr std::size_t proc_key_name_limit = proc_key_name_size - 1;

#pragma pack(push, 1)
struct proc_key_record {
    char key[proc_key_name_size];  // +0 ".a.b", or "" for the root
    std::uint32_t size;            // +256 data bytes after the record
    std::uint32_t type;            // +260
    std::uint32_t mode;            // +264 mode bits on return; the request word going in
    std::uint32_t length;          // +268 4, 8 or the data length
    std::uint64_t value;           // +272 the number (32-bit types in the low word)
};
#pragma pack(pop)
static_assert(sizeof(proc_key_record) == ((proc_key_request >> 16) & 0x3fff));
static_assert(offsetof(proc_key_record, size) == 256);
static_assert(offsetof(proc_key_record, type) == 260);
static_assert(offsetof(proc_key_record, mode) == 264);
static_assert(offsetof(proc_key_record, length) == 268);
static_assert(offsetof(proc_key_record, value) == 272);

enum key_type : std::uint32_t {
    type_int32 = 2,
    type_uint32 = 3,
    type_uint64 = 4,
    type_string = 5,
    type_text = 6,
    type_seqfile = 7,
};

constexpr std::uint32_t mode_readable = 0x100;
constexpr std::uint32_t mode_writable = 0x80;
constexpr std::uint32_t request_read = 256;
constexpr std::uint32_t request_write = 128;

// Results of one key access.
constexpr int access_failed = -1;
constexpr int device_not_opened = -2;
constexpr int key_too_long = -7;
constexpr int out_of_memory = -12;
constexpr int mismatch = -22;

// Print flags.
constexpr unsigned flag_verbose = 1;
constexpr unsigned flag_all = 2;

bool raw_output = false;
bool hex_output = false;

const char *type_name(std::uint32_t type) {
    switch (type) {
        case type_int32:
            return "INT32";
        case type_uint32:
            return "UINT32";
        case type_uint64:
            return "UINT64";
        case type_string:
            return "STRING";
        case type_text:
            return "TEXT";
        case type_seqfile:
            return "SEQFILE";
        default:
            return "UNKNOWN TYPE";
    }
}

void print_usage(std::FILE *stream, const char *program) {
    print_utility_banner(stream, program);
    std::fprintf(stream, "usage: %s [<proc key>] [<proc value>]\n", program);
    std::fputs(
        "  Options:\n"
        "   -a, --all           Print all key names and key values.\n"
        "   -b, --binary        Print data as a binary blob.\n"
        "   -V, --verbose       Print name, type, and read/write properties.\n"
        "   -v, --version       Print version information.\n"
        "   -x, --hex           Print numeric values in hex.\n"
        "   -h, --help          Print the help menu.\n\n"
        "If no key is provided, the entire key space is dumped.\n\n",
        stream);
}

// Text and data bytes: raw with -b, otherwise a NUL prints as a newline and a '/' that
// starts a name (at the start or right after a NUL) is left out.
void print_key_bytes(const char *bytes, std::size_t count) {
    if (raw_output) {
        // Flushed at once: a buffered write would only fail at exit, unreported.
        if (count > 0 &&
            (std::fwrite(bytes, 1, count, stdout) != count || std::fflush(stdout) != 0)) {
            std::fputs("write failed\n", stderr);
            std::exit(1);
        }
        return;
    }
    for (std::size_t i = 0; i < count; ++i) {
        if (bytes[i] == '\0') {
            std::putchar('\n');
        } else if (bytes[i] != '/' || (i != 0 && bytes[i - 1] != '\0')) {
            std::putchar(bytes[i]);
        }
    }
}

int proc_key_access(const std::string &path, const std::string &key, const std::uint64_t *value,
                    unsigned flags);

// The data of a variable-type answer: never more than the length the buffer was made for,
// whatever size the driver claims.
std::size_t data_bytes(const proc_key_record &record) {
    return record.size < record.length ? record.size : record.length;
}

// Directory mode: each child name in turn, a separator line, the name, then the child's
// own access. The walk stays within the data even when the last name has no terminator.
void print_children(const std::string &path, char *data, std::size_t count, unsigned flags) {
    std::size_t at = 0;
    while (at < count) {
        const void *nul = std::memchr(data + at, '\0', count - at);
        const std::size_t end =
            nul != nullptr ? static_cast<std::size_t>(static_cast<const char *>(nul) - data)
                           : count;
        std::printf("%s\n", std::string(79, '-').c_str());
        print_key_bytes(data + at, end - at + (nul != nullptr ? 1 : 0));
        if (nul == nullptr && !raw_output) {
            std::putchar('\n');
        }
        std::string child(data + at, end - at);
        for (char &c : child) {
            if (c == '/') {
                c = '.';
            }
        }
        proc_key_access(path, child, nullptr, flags & ~flag_all);
        at = end + 1;
    }
}

void print_proc_key(const std::string &path, proc_key_record *record, unsigned flags) {
    const bool directory = record->key[0] == '\0' && (flags & flag_all) != 0;
    if ((flags & flag_verbose) != 0) {
        std::string name(record->key);
        for (char &c : name) {
            if (c == '.') {
                c = '/';
            }
        }
        std::printf("%s %s%s %s\n", name.c_str(), (record->mode & mode_readable) ? "R" : "",
                    (record->mode & mode_writable) ? "W" : "", type_name(record->type));
        std::printf("size=%d\n", static_cast<int>(record->size));
        std::printf("mode=%d\n", static_cast<int>(record->mode));
    }
    char *data = reinterpret_cast<char *>(record + 1);
    const std::size_t count = data_bytes(*record);
    switch (record->type) {
        case type_int32:
            if (hex_output) {
                std::printf("0x%x", static_cast<unsigned>(record->value));
            } else {
                std::printf("%d", static_cast<int>(static_cast<std::int32_t>(record->value)));
            }
            break;
        case type_uint32:
            std::printf(hex_output ? "0x%x" : "%u", static_cast<unsigned>(record->value));
            break;
        case type_uint64:
            std::printf(hex_output ? "0x%llx" : "%llu",
                        static_cast<unsigned long long>(record->value));
            break;
        case type_text:
        case type_seqfile:
            print_key_bytes(data, count);
            break;
        case type_string:
            if (record->key[0] == '\0') {
                for (std::size_t i = 0; i < count; ++i) {
                    if (data[i] == '.') {
                        data[i] = '/';
                    }
                }
            }
            if (directory) {
                print_children(path, data, count, flags);
            } else {
                print_key_bytes(data, count);
            }
            break;
        default:
            break;
    }
    if (!raw_output) {
        std::putchar('\n');
    }
}

int send(int fd, proc_key_record *record) {
    return ioctl(fd, proc_key_request, record);
}

// One key access: query, then read or write. 0, or a negative status after its message.
int access_open_node(int fd, const std::string &path, const std::string &key,
                     const std::uint64_t *value, unsigned flags) {
    if (key.size() > proc_key_name_limit) {
        std::fprintf(stderr, "Error: proc key exceeds limit of %u characters.\n",
                     static_cast<unsigned>(proc_key_name_limit));
        return key_too_long;
    }
    proc_key_record query{};
    std::memcpy(query.key, key.data(), key.size());
    if (send(fd, &query) < 0) {
        if (errno == ENOENT) {
            std::fprintf(stderr, "Error: Key '%s' is not found.\n", key.c_str());
        } else {
            std::fprintf(stderr, "Error: '%s' the device returned ioctl error %d.\n", path.c_str(),
                         errno);
        }
        return access_failed;
    }
    const std::uint32_t mode = query.mode;
    if (value != nullptr && (mode & mode_writable) == 0) {
        std::fprintf(stderr, "Error: the key '%s' does not allow writes.\n", key.c_str());
        return access_failed;
    }
    query.mode = request_read;
    std::unique_ptr<unsigned char[]> buffer;
    proc_key_record *record = &query;
    switch (query.type) {
        case type_int32:
        case type_uint32:
        case type_uint64: {
            const std::uint32_t needed = query.type == type_uint64 ? 8 : 4;
            if (query.length != needed) {
                std::fprintf(stderr, "Error: ioctl claims size of %d but type %d.\n",
                             static_cast<int>(query.length), static_cast<int>(query.type));
                return mismatch;
            }
            if (value != nullptr) {
                query.mode = request_write;
                query.value = query.type == type_uint64 ? *value : (*value & 0xffffffffu);
            }
            break;
        }
        case type_string:
        case type_text:
        case type_seqfile: {
            // Only numbers can be written; a value for these types is refused, not dropped.
            if (value != nullptr) {
                std::fprintf(stderr, "Error: the key '%s' does not take a numeric value.\n",
                             key.c_str());
                return mismatch;
            }
            const std::size_t total = sizeof(proc_key_record) + std::size_t{query.length};
            buffer.reset(new (std::nothrow) unsigned char[total]());
            if (buffer == nullptr) {
                std::fprintf(stderr, "Error: Out of memory trying to allocate %u bytes.\n",
                             static_cast<unsigned>(total));
                return out_of_memory;
            }
            // The size field tells the driver how much room follows the record: exactly
            // what was allocated, not what the query claimed.
            query.size = query.length;
            std::memcpy(buffer.get(), &query, sizeof query);
            record = reinterpret_cast<proc_key_record *>(buffer.get());
            break;
        }
        default:
            std::fprintf(stderr, "Error: Unknown type %d returned by ioctl.\n",
                         static_cast<int>(query.type));
            return mismatch;
    }
    const std::uint32_t allocated = record->length;
    if (send(fd, record) < 0) {
        std::fprintf(stderr, "Error: '%s' the device returned ioctl error %d.\n", path.c_str(),
                     errno);
        return access_failed;
    }
    record->mode = mode;
    record->length = allocated;
    print_proc_key(path, record, flags);
    return 0;
}

int proc_key_access(const std::string &path, const std::string &key, const std::uint64_t *value,
                    unsigned flags) {
    uzcd_device *node = uzcd_open(path.c_str());
    if (node == nullptr) {
        std::fprintf(stderr, "Error: '%s' device could not be opened.\n", path.c_str());
        return device_not_opened;
    }
    const int result = access_open_node(node->fd, path, key, value, flags);
    uzcd_close(node);
    return result;
}

// Every '/' becomes '.', and a leading '.' is added when missing.
std::string normalized_key(const char *operand) {
    std::string key(operand);
    for (char &c : key) {
        if (c == '/') {
            c = '.';
        }
    }
    if (key.empty() || key[0] != '.') {
        key.insert(key.begin(), '.');
    }
    return key;
}

// Base 16 after "0x" or "0X", else base 10; false when no digit could be read.
bool parse_value(const char *text, std::uint64_t *value) {
    const bool hex = text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    char *end = nullptr;
    const unsigned long long parsed = std::strtoull(text, &end, hex ? 16 : 10);
    if (end == text || (hex && end <= text + 2)) {
        return false;
    }
    *value = parsed;
    return true;
}

// The first control device node that opens, as "/dev/zcd<index>"; empty when none does.
std::string first_control_device() {
    for (std::uint32_t index = 0; index <= 254; ++index) {
        uzcd_device *node = uzcd_open_index(index);
        if (node != nullptr) {
            uzcd_close(node);
            return "/dev/zcd" + std::to_string(index);
        }
    }
    return {};
}

}  // namespace

int main(int argc, char **argv) {
    const char *program = op_utility::program_name(argv[0]);
    static const option long_options[] = {
        {"all", no_argument, nullptr, 'a'},
        {"binary", no_argument, nullptr, 'b'},
        {"verbose", no_argument, nullptr, 'V'},
        {"version", no_argument, nullptr, 'v'},
        {"hex", no_argument, nullptr, 'x'},
        {"help", no_argument, nullptr, 'h'},
        {nullptr, 0, nullptr, 0},
    };
    unsigned flags = 0;
    for (int c; (c = getopt_long(argc, argv, "abVvxh", long_options, nullptr)) != -1;) {
        switch (c) {
            case 'a':
                flags |= flag_all;
                break;
            case 'b':
                raw_output = true;
                break;
            case 'V':
                flags |= flag_verbose;
                break;
            case 'v':
                std::printf("%s\n", zarn_build_identification);
                return 0;
            case 'x':
                hex_output = true;
                break;
            case 'h':
                print_usage(stdout, program);
                std::exit(0);
            default:
                print_usage(stderr, program);
                std::exit(2);
        }
    }
    std::string key;
    std::uint64_t value = 0;
    bool has_value = false;
    if (optind < argc) {
        key = normalized_key(argv[optind]);
        if (optind + 1 < argc) {
            has_value = parse_value(argv[optind + 1], &value);
        }
    }
    const std::string path = first_control_device();
    if (path.empty()) {
        std::fputs("Error: could not open control device\n", stderr);
        return 1;
    }
    return proc_key_access(path, key, has_value ? &value : nullptr, flags) < 0 ? 1 : 0;
}
