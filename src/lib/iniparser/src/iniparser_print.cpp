// The two printers of a parsed dictionary.
#include <cstring>

#include "iniparser/src/iniparser.hpp"

void iniparser_print(const ini_dictionary *d, std::FILE *out) {
    if (d == nullptr || out == nullptr) {
        return;
    }
    // The walk covers `capacity`, not `count`, because a removal can leave a free slot before
    // occupied ones.
    for (int i = 0; i < d->capacity; ++i) {
        if (d->keys[i] == nullptr) {
            continue;
        }
        if (d->values[i] != nullptr) {
            std::fprintf(out, "[%s]=[%s]\n", d->keys[i], d->values[i]);
        } else {
            std::fprintf(out, "[%s]=UNDEF\n", d->keys[i]);
        }
    }
}

void iniparser_print_ini(const ini_dictionary *d, std::FILE *out) {
    if (d == nullptr || out == nullptr) {
        return;
    }
    const int sections = iniparser_section_count(d);
    if (sections < 1) {
        for (int i = 0; i < d->capacity; ++i) {
            if (d->keys[i] != nullptr) {
                std::fprintf(out, "%s = %s\n", d->keys[i],
                             d->values[i] != nullptr ? d->values[i] : "");
            }
        }
        return;
    }
    for (int s = 0; s < sections; ++s) {
        // The name cannot be null: `s` stays below the count, which uses the same section test on
        // an unchanged dictionary.
        const char *name = iniparser_section_name(d, s);
        const std::size_t name_length = std::strlen(name);
        std::fprintf(out, "\n[%s]\n", name);
        for (int i = 0; i < d->capacity; ++i) {
            const char *key = d->keys[i];
            // The prefix match guarantees that key[name_length] lies within the string. The ':'
            // test then keeps section "net" from claiming "network:port", where that character is
            // 'w', and skips the section's own entry, where it is the NUL.
            if (key != nullptr && std::strncmp(key, name, name_length) == 0 &&
                key[name_length] == ':') {
                std::fprintf(out, "%-30s = %s\n", key + name_length + 1,
                             d->values[i] != nullptr ? d->values[i] : "");
            }
        }
    }
    std::fprintf(out, "\n");
}
