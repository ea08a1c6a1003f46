/*
 * The INI parser of firmware manifests: text (a memory buffer or a file) to an
 * ini_dictionary keyed by section name and by "section:key".
 *
 * What sets it apart from other INI readers: case is kept everywhere (lookups are
 * case-sensitive), only '#' starts a comment line (a line beginning with ';' is parsed like
 * any other), and a memory buffer can be parsed in place.
 *
 * Entries: a section line stores the section name with no value; a key line stores
 * "<section>:<key>" with its value (possibly empty). An entry is a section exactly when its
 * key holds no ':'.
 *
 * Limits: a line (after its leading white space) holds at most 1024 characters, and so do
 * section names, keys and the composite key. Longer input fails the whole load with a
 * message on standard error, in the buffer loader as in the file loader: the text comes
 * from outside (an archive member), so it is never allowed past the working buffers.
 *
 * Diagnostics go to standard error. No state of its own: re-entrant.
 */
#ifndef ZARN_INIPARSER_INIPARSER_HPP
#define ZARN_INIPARSER_INIPARSER_HPP

#include <cstddef>
#include <cstdio>

#include "iniparser/src/dictionary.hpp"

// Characters a line, a name or a key may hold; every working buffer is one byte more.
inline constexpr std::size_t ini_text_limit = 1024;
inline constexpr std::size_t ini_buffer_size = ini_text_limit + 1;

enum ini_line_status : int {
    ini_line_error = 1,
    ini_line_empty = 2,
    ini_line_comment = 3,
    ini_line_section = 4,
    ini_line_value = 5,
};

// Copies `text` without leading and trailing white space (space, \t, \n, \v, \f, \r), cut to
// 1024 characters, into `out` (ini_buffer_size bytes) and returns `out`.
char *iniparser_strip(const char *text, char *out);

// Zeroes `out` (ini_buffer_size bytes), copies at most 1024 characters of `text` into it,
// case kept, and returns it; null for a null `text`.
char *iniparser_copy_key(const char *text, char *out);

// Classifies one line and fills the buffers (ini_buffer_size bytes each): section lines set
// `section` (kept as it was for "[]"), key lines set `key` and `value`.
ini_line_status iniparser_line(const char *line, char *section, char *key, char *value);

// Parses the NUL-terminated `text` of `length` bytes in place (its line ends are
// overwritten). Null when the text ends in a syntax error with no valid line after it, when
// a line or a composite key is over the limit, or without memory; earlier syntax errors
// are reported on standard error and the load goes on.
ini_dictionary *iniparser_load_buffer(char *text, std::size_t length);

// Parses a file, with '\' continuation lines. Null when it cannot be opened, on a line over
// the limit (also a last line without a newline), under the same error rule as the buffer
// loader, or without memory.
ini_dictionary *iniparser_load_file(const char *path);

void iniparser_destroy(ini_dictionary *d);

// The value of the key (cut to 1024 characters); `fallback` when the dictionary or key is
// missing or no slot holds it; null for a section entry.
const char *iniparser_lookup_string(const ini_dictionary *d, const char *key, const char *fallback);
bool iniparser_has_entry(const ini_dictionary *d, const char *key);

// Typed lookups; an entry without value counts as missing and answers `fallback`.
// int: "0x" hexadecimal, leading "0" octal, else decimal. bool: 1 for a first character of
// 1 t T y Y, 0 for 0 f F n N, else `fallback`.
int iniparser_lookup_int(const ini_dictionary *d, const char *key, int fallback);
double iniparser_lookup_double(const ini_dictionary *d, const char *key, double fallback);
int iniparser_lookup_bool(const ini_dictionary *d, const char *key, int fallback);

// Store and remove with the key cut to 1024 characters; store answers 0 or -1.
int iniparser_store(ini_dictionary *d, const char *key, const char *value);
void iniparser_remove(ini_dictionary *d, const char *key);

// Number of sections (-1 without a dictionary) and the n-th section name in slot order
// (null when there is no such section).
int iniparser_section_count(const ini_dictionary *d);
const char *iniparser_section_name(const ini_dictionary *d, int n);

// "[key]=[value]\n" or "[key]=UNDEF\n" per occupied slot; nothing when an argument is null.
void iniparser_print(const ini_dictionary *d, std::FILE *out);

// The dictionary as INI text: "key = value" lines when there is no section, else every
// section as "\n[name]\n" and its keys as "%-30s = %s\n", ending with "\n".
void iniparser_print_ini(const ini_dictionary *d, std::FILE *out);

#endif
