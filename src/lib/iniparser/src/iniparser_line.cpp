// Line classification and the two text helpers of the parser.
#include <cassert>
#include <cctype>
#include <cstring>

#include "iniparser/src/iniparser.hpp"

namespace {

bool is_blank(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

// Copies [begin, end) stripped into `out`.
void strip_range(const char *begin, const char *end, char *out) {
    char piece[ini_buffer_size];
    const auto length = static_cast<std::size_t>(end - begin);
    const std::size_t kept = length < ini_text_limit ? length : ini_text_limit;
    std::memcpy(piece, begin, kept);
    piece[kept] = '\0';
    iniparser_strip(piece, out);
}

// The end of a quoted value that starts after `open`: the next `quote`, or the line's end.
const char *quoted_end(const char *open, char quote) {
    const char *close = std::strchr(open + 1, quote);
    return close != nullptr ? close : open + std::strlen(open);
}

bool is_empty_quotes(const char *value) {
    return std::strcmp(value, "\"\"") == 0 || std::strcmp(value, "''") == 0;
}

}  // namespace

char *iniparser_strip(const char *text, char *out) {
    while (*text != '\0' && is_blank(*text)) {
        ++text;
    }
    std::size_t length = strnlen(text, ini_text_limit);
    std::memcpy(out, text, length);
    while (length > 0 && is_blank(out[length - 1])) {
        --length;
    }
    out[length] = '\0';
    return out;
}

char *iniparser_copy_key(const char *text, char *out) {
    if (text == nullptr) {
        return nullptr;
    }
    std::memset(out, 0, ini_buffer_size);
    std::memcpy(out, text, strnlen(text, ini_text_limit));
    return out;
}

ini_line_status iniparser_line(const char *line, char *section, char *key, char *value) {
    assert(key != nullptr);
    char work[ini_buffer_size];
    iniparser_strip(line, work);
    const std::size_t length = std::strlen(work);
    if (length == 0) {
        return ini_line_empty;
    }
    if (work[0] == '#') {
        return ini_line_comment;
    }
    if (work[0] == '[' && work[length - 1] == ']') {
        // "[]" names nothing and keeps the current section.
        if (section != nullptr && work[1] != ']') {
            strip_range(work + 1, std::strchr(work + 1, ']'), section);
        }
        return ini_line_section;
    }

    // "<key> = <value>": the key is everything before the first '=' and may not be empty.
    const char *equals = std::strchr(work, '=');
    if (equals == nullptr || equals == work) {
        return ini_line_error;
    }
    char raw_key[ini_buffer_size];
    strip_range(work, equals, raw_key);
    iniparser_copy_key(raw_key, key);

    const char *rest = equals + 1;
    while (*rest != '\0' && is_blank(*rest)) {
        ++rest;
    }
    char found[ini_buffer_size] = "";
    if ((*rest == '"' || *rest == '\'') && rest[1] != *rest && rest[1] != '\0') {
        // A quoted value keeps ';' and '#'; whatever follows the closing quote is ignored.
        strip_range(rest + 1, quoted_end(rest, *rest), found);
    } else if (*rest != '\0' && *rest != ';' && *rest != '#') {
        // An unquoted value ends at the first ';' or '#', which start an inline comment.
        strip_range(rest, rest + std::strcspn(rest, ";#"), found);
    }
    // A value of just two quote characters is empty, also when it stood inside quotes.
    if (is_empty_quotes(found)) {
        found[0] = '\0';
    }
    if (value != nullptr) {
        std::memcpy(value, found, std::strlen(found) + 1);
    }
    return ini_line_value;
}
