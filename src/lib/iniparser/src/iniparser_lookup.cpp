// Lookups, typed lookups, store and remove, and the section walk of a parsed dictionary.
#include <cstdlib>
#include <cstring>

#include "iniparser/src/iniparser.hpp"

namespace {

// Free slots have null keys, so the null test lets callers pass each slot unfiltered. A key read
// before any section is stored as ":key" and so does not count as a section.
bool is_section_key(const char *key) {
    return key != nullptr && std::strchr(key, ':') == nullptr;
}

// The value for the typed lookups: null when the key is missing or has no value.
const char *typed_value(const ini_dictionary *d, const char *key) {
    return iniparser_lookup_string(d, key, nullptr);
}

}  // namespace

const char *iniparser_lookup_string(const ini_dictionary *d, const char *key,
                                    const char *fallback) {
    if (d == nullptr || key == nullptr) {
        return fallback;
    }
    char cut[ini_buffer_size];
    // The result is the stored value or `fallback`, not a pointer into `cut`, so it outlives this
    // call.
    return ini_dictionary_lookup(d, iniparser_copy_key(key, cut), fallback);
}

bool iniparser_has_entry(const ini_dictionary *d, const char *key) {
    if (key == nullptr) {
        return false;
    }
    char cut[ini_buffer_size];
    return ini_dictionary_contains(d, iniparser_copy_key(key, cut));
}

int iniparser_lookup_int(const ini_dictionary *d, const char *key, int fallback) {
    const char *value = typed_value(d, key);
    // Base 0 makes "0x1F" 31 and "010" 8. Parsing stops at the first unusable character: "12ms"
    // gives 12, and text without a number gives 0, not `fallback`.
    return value != nullptr ? static_cast<int>(std::strtol(value, nullptr, 0)) : fallback;
}

double iniparser_lookup_double(const ini_dictionary *d, const char *key, double fallback) {
    const char *value = typed_value(d, key);
    return value != nullptr ? std::strtod(value, nullptr) : fallback;
}

int iniparser_lookup_bool(const ini_dictionary *d, const char *key, int fallback) {
    const char *value = typed_value(d, key);
    if (value == nullptr) {
        return fallback;
    }
    // strchr also finds the terminating NUL, so without the first test an empty value would count
    // as true. Only the first character matters: "yes" gives 1, "on" gives `fallback`.
    if (*value != '\0' && std::strchr("1tTyY", *value) != nullptr) {
        return 1;
    }
    if (*value != '\0' && std::strchr("0fFnN", *value) != nullptr) {
        return 0;
    }
    return fallback;
}

int iniparser_store(ini_dictionary *d, const char *key, const char *value) {
    char cut[ini_buffer_size];
    // A null key comes back from the copy as null, so the store refuses it with -1 and `cut` is
    // not read.
    return ini_dictionary_store(d, iniparser_copy_key(key, cut), value);
}

void iniparser_remove(ini_dictionary *d, const char *key) {
    char cut[ini_buffer_size];
    ini_dictionary_remove(d, iniparser_copy_key(key, cut));
}

int iniparser_section_count(const ini_dictionary *d) {
    if (d == nullptr) {
        return -1;
    }
    int sections = 0;
    for (int i = 0; i < d->capacity; ++i) {
        sections += is_section_key(d->keys[i]) ? 1 : 0;
    }
    return sections;
}

const char *iniparser_section_name(const ini_dictionary *d, int n) {
    if (d == nullptr || n < 0) {
        return nullptr;
    }
    for (int i = 0; i < d->capacity; ++i) {
        // `n` drops only on section slots, because && skips the decrement for others. With n = 1
        // the first section lowers it to 0 and the second is returned.
        if (is_section_key(d->keys[i]) && n-- == 0) {
            return d->keys[i];
        }
    }
    return nullptr;
}
