// ini_dictionary: slots, hashing, store, lookup, removal and the dump.
#include "iniparser/src/dictionary.hpp"

#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

// Smallest capacity a new dictionary gets; larger requests are taken as given.
constexpr int minimum_capacity = 128;

// Returns a malloc'd copy including the terminator, or null without memory; the caller must free
// it. Null text is not accepted, since strlen reads it.
char *copy_text(const char *text) {
    const std::size_t length = std::strlen(text) + 1;
    char *copy = static_cast<char *>(std::malloc(length));
    if (copy != nullptr) {
        std::memcpy(copy, text, length);
    }
    return copy;
}

// Index of the slot that holds `key`, or -1.
int find_slot(const ini_dictionary *d, const char *key) {
    // The hash only filters out most string comparisons; it does not choose the position. Since
    // the scan covers the whole capacity, removed entries can leave gaps without hiding later
    // ones.
    const std::uint32_t hash = ini_dictionary_hash(key);
    for (int i = 0; i < d->capacity; ++i) {
        if (d->keys[i] != nullptr && d->hashes[i] == hash && std::strcmp(d->keys[i], key) == 0) {
            return i;
        }
    }
    return -1;
}

// A zeroed block of `count` elements holding a copy of the first `used` ones; null without
// memory.
template <typename T>
T *grown_copy(const T *old, std::size_t used, std::size_t count) {
    T *block = static_cast<T *>(std::calloc(count, sizeof(T)));
    if (block != nullptr && used != 0) {
        std::memcpy(block, old, used * sizeof(T));
    }
    return block;
}

// Doubles the capacity. The three new arrays are all allocated before any old one is
// given up, so a failure leaves the dictionary whole.
bool grow(ini_dictionary *d) {
    // Keeps the doubled capacity within int: with a 32-bit int, 1073741823 still doubles,
    // 1073741824 does not.
    if (d->capacity > INT_MAX / 2) {
        return false;
    }
    const auto old_size = static_cast<std::size_t>(d->capacity);
    const std::size_t new_size = old_size * 2;
    if (new_size > SIZE_MAX / sizeof(char *)) {
        return false;
    }
    // Entries keep their slot index, so hashes are copied rather than recomputed; going from 128
    // to 256 leaves slots 128 to 255 zeroed, hence free.
    char **values = grown_copy(d->values, old_size, new_size);
    char **keys = grown_copy(d->keys, old_size, new_size);
    auto *hashes = grown_copy(d->hashes, old_size, new_size);
    if (values == nullptr || keys == nullptr || hashes == nullptr) {
        // Any of the three may be null here, which free ignores.
        std::free(values);
        std::free(keys);
        std::free(hashes);
        return false;
    }
    std::free(d->values);
    std::free(d->keys);
    std::free(d->hashes);
    d->values = values;
    d->keys = keys;
    d->hashes = hashes;
    d->capacity = static_cast<int>(new_size);
    return true;
}

}  // namespace

// Bob Jenkins's one-at-a-time hash, with wrapping 32-bit arithmetic; "a" gives 0xCA2E9442. The key
// must not be null.
std::uint32_t ini_dictionary_hash(const char *key) {
    std::uint32_t h = 0;
    for (const char *p = key; *p != '\0'; ++p) {
        // Bytes are sign-extended whatever the platform's plain char is, so 0xE9 adds 0xFFFFFFE9
        // everywhere.
        h += static_cast<std::uint32_t>(static_cast<int>(static_cast<signed char>(*p)));
        h += h << 10;
        h ^= h >> 6;
    }
    h += h << 3;
    h ^= h >> 11;
    h += h << 15;
    return h;
}

ini_dictionary *ini_dictionary_create(int requested) {
    // Zero, negative and small requests all become 128; 200 stays 200.
    const int capacity = requested > minimum_capacity ? requested : minimum_capacity;
    auto *d = static_cast<ini_dictionary *>(std::calloc(1, sizeof(ini_dictionary)));
    if (d == nullptr) {
        return nullptr;
    }
    const auto slots = static_cast<std::size_t>(capacity);
    d->capacity = capacity;
    d->values = static_cast<char **>(std::calloc(slots, sizeof(char *)));
    d->keys = static_cast<char **>(std::calloc(slots, sizeof(char *)));
    d->hashes = static_cast<std::uint32_t *>(std::calloc(slots, sizeof(std::uint32_t)));
    if (d->values == nullptr || d->keys == nullptr || d->hashes == nullptr) {
        // The struct came zeroed from calloc, so destroy meets either a valid array or null in
        // each member.
        ini_dictionary_destroy(d);
        return nullptr;
    }
    return d;
}

// Accepts null and a partly built dictionary, which is how create cleans up. Frees the keys and
// values along with the arrays.
void ini_dictionary_destroy(ini_dictionary *d) {
    if (d == nullptr) {
        return;
    }
    for (int i = 0; i < d->capacity && d->keys != nullptr; ++i) {
        std::free(d->keys[i]);
        if (d->values != nullptr) {
            std::free(d->values[i]);
        }
    }
    std::free(d->values);
    std::free(d->keys);
    std::free(d->hashes);
    std::free(d);
}

// Adds or replaces an entry, keeping private copies of both strings; returns 0, or -1 with the
// existing entries unchanged. A null value is stored as a key without a value.
int ini_dictionary_store(ini_dictionary *d, const char *key, const char *value) {
    if (d == nullptr || key == nullptr) {
        return -1;
    }
    char *value_copy = nullptr;
    // Copying before the old value is freed lets the caller pass the very pointer that lookup
    // returned for this key.
    if (value != nullptr && (value_copy = copy_text(value)) == nullptr) {
        return -1;
    }
    if (d->count > 0) {
        const int slot = find_slot(d, key);
        if (slot >= 0) {
            std::free(d->values[slot]);
            d->values[slot] = value_copy;
            return 0;
        }
    }
    // Checked only after the replacement path, so overwriting a key in a full dictionary needs no
    // growth.
    if (d->count == d->capacity && !grow(d)) {
        std::free(value_copy);
        return -1;
    }
    char *key_copy = copy_text(key);
    if (key_copy == nullptr) {
        std::free(value_copy);
        return -1;
    }
    // Takes the lowest free slot, so gaps left by removal are reused and slot order may differ
    // from insertion order.
    for (int i = 0; i < d->capacity; ++i) {
        if (d->keys[i] == nullptr) {
            d->keys[i] = key_copy;
            d->values[i] = value_copy;
            d->hashes[i] = ini_dictionary_hash(key);
            ++d->count;
            return 0;
        }
    }
    // Unreachable while count matches the occupied slots; refuse rather than lose the copy.
    std::free(key_copy);
    std::free(value_copy);
    return -1;
}

// The result still belongs to the dictionary and lasts until that key is replaced or removed, or
// the dictionary destroyed; growth moves only the pointer arrays. A key stored with a null value
// yields null, not the fallback.
const char *ini_dictionary_lookup(const ini_dictionary *d, const char *key, const char *fallback) {
    if (d == nullptr || key == nullptr) {
        return fallback;
    }
    const int slot = find_slot(d, key);
    return slot >= 0 ? d->values[slot] : fallback;
}

// Tells a key stored with a null value from an absent one, which lookup with a null fallback
// cannot.
bool ini_dictionary_contains(const ini_dictionary *d, const char *key) {
    return d != nullptr && key != nullptr && find_slot(d, key) >= 0;
}

void ini_dictionary_remove(ini_dictionary *d, const char *key) {
    if (d == nullptr || key == nullptr) {
        return;
    }
    const int slot = find_slot(d, key);
    if (slot < 0) {
        return;
    }
    std::free(d->keys[slot]);
    std::free(d->values[slot]);
    // A null key is what marks a slot free; the capacity never shrinks.
    d->keys[slot] = nullptr;
    d->values[slot] = nullptr;
    d->hashes[slot] = 0;
    --d->count;
}

void ini_dictionary_dump(const ini_dictionary *d, std::FILE *out) {
    if (d == nullptr || out == nullptr) {
        return;
    }
    if (d->count <= 0) {
        std::fprintf(out, "empty dictionary\n");
        return;
    }
    for (int i = 0; i < d->capacity; ++i) {
        if (d->keys[i] != nullptr) {
            // Keys are right-aligned to 20 columns and longer ones print in full; lines follow
            // slot order.
            std::fprintf(out, "%20s\t[%s]\n", d->keys[i],
                         d->values[i] != nullptr ? d->values[i] : "UNDEF");
        }
    }
}
