// The buffer and file loaders: lines to entries, with the error-count rule and the limits.
#include <cctype>
#include <cstdio>
#include <cstring>

#include "iniparser/src/iniparser.hpp"

namespace {

// The state one load carries from line to line.
struct load_state {
    ini_dictionary *d = nullptr;
    const char *where = "";  // "" for a buffer, "<path> " for a file
    int errors = 0;
    char section[ini_buffer_size] = "";
    char key[ini_buffer_size] = "";
    char value[ini_buffer_size] = "";
};

enum class line_outcome { go_on, give_up };

line_outcome refuse(load_state &s, const char *what, int line_number) {
    std::fprintf(stderr, "iniparser: %s in %s(%d)\n", what, s.where, line_number);
    return line_outcome::give_up;
}

// Classifies `line` and stores what it holds. Every store sets the error count to its
// result, so a syntax error fails the load only when no stored line follows it.
line_outcome take_line(load_state &s, const char *line, int line_number) {
    int stored = 0;
    switch (iniparser_line(line, s.section, s.key, s.value)) {
        case ini_line_section:
            stored = ini_dictionary_store(s.d, s.section, nullptr);
            break;
        case ini_line_value: {
            const std::size_t section_length = std::strlen(s.section);
            const std::size_t key_length = std::strlen(s.key);
            if (section_length + 1 + key_length > ini_text_limit) {
                return refuse(s, "key too long", line_number);
            }
            // "<section>:<key>", known above to fit.
            char composite[ini_buffer_size];
            std::memcpy(composite, s.section, section_length);
            composite[section_length] = ':';
            std::memcpy(composite + section_length + 1, s.key, key_length + 1);
            stored = ini_dictionary_store(s.d, composite, s.value);
            break;
        }
        case ini_line_error:
            std::fprintf(stderr, "iniparser: syntax error in %s(%d):\n", s.where, line_number);
            std::fprintf(stderr, "-> %s\n", line);
            ++s.errors;
            return line_outcome::go_on;
        case ini_line_empty:
        case ini_line_comment:
            return line_outcome::go_on;
    }
    s.errors = stored;
    if (stored < 0) {
        std::fprintf(stderr, "iniparser: memory allocation failure\n");
        return line_outcome::give_up;
    }
    return line_outcome::go_on;
}

// The loader's answer once the text is done: the dictionary, or null after any error.
ini_dictionary *finish(load_state &s, bool gave_up) {
    if (gave_up || s.errors != 0) {
        ini_dictionary_destroy(s.d);
        return nullptr;
    }
    return s.d;
}

// Length of the line after its leading white space, counted up to one past the limit.
std::size_t content_length(const char *line) {
    while (*line != '\0' && std::isspace(static_cast<unsigned char>(*line)) != 0) {
        ++line;
    }
    return strnlen(line, ini_text_limit + 1);
}

}  // namespace

ini_dictionary *iniparser_load_buffer(char *text, std::size_t length) {
    if (text == nullptr) {
        return nullptr;
    }
    load_state s;
    if ((s.d = ini_dictionary_create(0)) == nullptr) {
        return nullptr;
    }
    const char *end = text + length;
    char *p = text;
    int line_number = 0;
    bool gave_up = false;
    for (;;) {
        // Runs of empty lines are skipped, and not counted.
        while (*p == '\n') {
            ++p;
        }
        if (*p == '\0' || p >= end) {
            break;
        }
        char *line = p;
        char *newline = std::strchr(p, '\n');
        if (newline != nullptr) {
            *newline = '\0';
            p = newline + 1;
        } else {
            p = line + std::strlen(line);
        }
        ++line_number;
        if (content_length(line) > ini_text_limit) {
            gave_up = refuse(s, "input line too long", line_number) == line_outcome::give_up;
            break;
        }
        if (take_line(s, line, line_number) == line_outcome::give_up) {
            gave_up = true;
            break;
        }
    }
    return finish(s, gave_up);
}

ini_dictionary *iniparser_load_file(const char *path) {
    std::FILE *in = path != nullptr ? std::fopen(path, "r") : nullptr;
    if (in == nullptr) {
        std::fprintf(stderr, "iniparser: cannot open %s\n", path != nullptr ? path : "(null)");
        return nullptr;
    }
    load_state s;
    char where[ini_buffer_size + 1];
    std::snprintf(where, sizeof where, "%s ", path);
    s.where = where;
    if ((s.d = ini_dictionary_create(0)) == nullptr) {
        std::fclose(in);
        return nullptr;
    }
    // Physical lines are read into one buffer; a line ending in '\' is continued by reading
    // the next one over the backslash.
    char line[ini_text_limit] = "";
    std::size_t offset = 0;
    int line_number = 0;
    bool gave_up = false;
    while (ini_text_limit - offset >= 2 &&
           std::fgets(line + offset, static_cast<int>(ini_text_limit - offset), in) != nullptr) {
        ++line_number;
        std::size_t length = std::strlen(line);
        if (length == 0 || line[length - 1] != '\n') {
            gave_up = refuse(s, "input line too long", line_number) == line_outcome::give_up;
            break;
        }
        while (length > 0 && std::isspace(static_cast<unsigned char>(line[length - 1])) != 0) {
            line[--length] = '\0';
        }
        if (length > 0 && line[length - 1] == '\\') {
            offset = length - 1;
            continue;
        }
        if (take_line(s, line, line_number) == line_outcome::give_up) {
            gave_up = true;
            break;
        }
        std::memset(line, 0, sizeof line);
        offset = 0;
    }
    if (!gave_up && offset != 0) {
        // The continuation could not be read: too long for the buffer, or the file ended.
        gave_up = ini_text_limit - offset < 2 &&
                  refuse(s, "input line too long", line_number) == line_outcome::give_up;
    }
    std::fclose(in);
    return finish(s, gave_up);
}

void iniparser_destroy(ini_dictionary *d) {
    ini_dictionary_destroy(d);
}
