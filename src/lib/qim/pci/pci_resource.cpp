// The sysfs resource file's lines and fields.
#include "qim/pci/pci_resource.hpp"

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int last_bar_line = 5;
constexpr std::size_t resource_line_size = 120;

// Reads one line of the resource file into `line` (terminated, at most size - 1
// characters); the rest of an overlong line is passed over. False at the end of the file
// with nothing read.
bool read_resource_line(std::FILE *file, char *line, std::size_t size) {
    std::size_t used = 0;
    bool any = false;
    for (;;) {
        char c;
        if (std::fread(&c, 1, 1, file) != 1) {
            if (std::ferror(file)) {
                std::perror("fread");
            }
            break;
        }
        any = true;
        if (c == '\n') {
            break;
        }
        if (used + 1 < size) {
            line[used++] = c;
        }
    }
    line[used] = '\0';
    return any;
}

// One number field of a resource line, parsed with base prefix detection; false when the
// field is empty or is not a number as a whole.
bool parse_resource_field(const char *field, std::uint64_t *out) {
    if (*field == '\0') {
        return false;
    }
    char *end = nullptr;
    errno = 0;
    *out = std::strtoull(field, &end, 0);
    return errno == 0 && end != field && *end == '\0';
}

// "start end flags": the first space ends the start field, the second the end field.
bool parse_resource_line(char *line, std::uint64_t *start, std::uint64_t *end,
                         std::uint64_t *flags) {
    std::size_t length = std::strlen(line);
    while (length > 0 && (line[length - 1] == ' ' || line[length - 1] == '\r')) {
        line[--length] = '\0';
    }
    char *first_space = std::strchr(line, ' ');
    if (first_space == nullptr) {
        return false;
    }
    *first_space = '\0';
    char *end_field = first_space + 1;
    char *second_space = std::strchr(end_field, ' ');
    if (second_space == nullptr) {
        return false;
    }
    *second_space = '\0';
    return parse_resource_field(line, start) && parse_resource_field(end_field, end) &&
           parse_resource_field(second_space + 1, flags);
}

}  // namespace

int pci_resource_parse(std::FILE *stream, int bar, std::uint64_t *start, std::uint64_t *size,
                       bool *memory) {
    const int wanted = bar < 0 ? 0 : (bar > last_bar_line ? last_bar_line : bar);
    char line[resource_line_size];
    for (int number = 0; number <= wanted; ++number) {
        if (!read_resource_line(stream, line, sizeof line)) {
            line[0] = '\0';
            break;
        }
    }
    std::uint64_t first = 0;
    std::uint64_t last = 0;
    std::uint64_t flags = 0;
    if (!parse_resource_line(line, &first, &last, &flags)) {
        return EINVAL;
    }
    *start = first;
    *size = last - first + 1;
    *memory = (flags & 0x200) != 0;
    return 0;
}
