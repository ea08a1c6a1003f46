/*
 * ini_dictionary: the string table behind a parsed INI text.
 *
 * Three parallel arrays of `capacity` slots hold each entry's key, value and key hash. A
 * slot without a key is free; new entries take the first free slot from slot 0 on and are
 * never moved, so while nothing is removed the slot order is the order of first appearance.
 * Keys and values are heap copies owned by the dictionary. A value may be null (the
 * parser's section entries have none).
 *
 * Lookups and stores are linear over the slots and compare the 32-bit hash before any
 * string; the manifests this serves hold tens of entries.
 */
#ifndef ZARN_INIPARSER_DICTIONARY_HPP
#define ZARN_INIPARSER_DICTIONARY_HPP

#include <cstdint>
#include <cstdio>

struct ini_dictionary {
    int count;              // occupied slots
    int capacity;           // slots in each array
    char **values;          // value per slot; null for an entry without value
    char **keys;            // key per slot; null marks a free slot
    std::uint32_t *hashes;  // ini_dictionary_hash of each slot's key; 0 in a free slot
};

// The one-at-a-time hash of the key, each byte taken as a sign-extended signed char; the
// empty key hashes to 0.
std::uint32_t ini_dictionary_hash(const char *key);

// A new empty dictionary with max(requested, 128) slots; null without memory.
ini_dictionary *ini_dictionary_create(int requested);

// Frees every key and value, the arrays and the record; null is allowed.
void ini_dictionary_destroy(ini_dictionary *d);

// Stores a copy of `value` (or null) under a copy of `key`, replacing the value of an
// existing entry in place; doubles the capacity when every slot is taken. 0, or -1 when the
// dictionary or key is missing or memory runs out (the dictionary is then unchanged).
int ini_dictionary_store(ini_dictionary *d, const char *key, const char *value);

// The value stored under `key` (null for an entry without value), or `fallback` when no
// slot holds the key.
const char *ini_dictionary_lookup(const ini_dictionary *d, const char *key, const char *fallback);

// Whether a slot holds the key.
bool ini_dictionary_contains(const ini_dictionary *d, const char *key);

// Frees the entry of `key`; nothing when the key is missing or null.
void ini_dictionary_remove(ini_dictionary *d, const char *key);

// "empty dictionary\n" when there is no entry, else one "%20s\t[%s]\n" line (key, value or
// "UNDEF") per occupied slot.
void ini_dictionary_dump(const ini_dictionary *d, std::FILE *out);

#endif
