/*
 * Module parameters of the card driver: listing, reading and setting them through driver
 * requests on any control device node ('h'53 count, 'h'58 names, 'h'54 get, 'h'55 set), and
 * the options file that makes changed values permanent for the next load of the module.
 *
 * The options file is one line, "options kivara-zarn " followed by "name=value " for every
 * parameter that differs from its default and may be set at module load. It is rewritten
 * whole: the text goes to a temporary file in the same directory, which is renamed over the
 * old file only after a complete write, so a failure never leaves a cut file. A value or a
 * parameter name holding a blank or a control character would split the entry or add a
 * line to a file the module loader reads as root; such a file is not written at all.
 */
#ifndef QIM_DRIVER_DRIVER_PARAMS_HPP
#define QIM_DRIVER_DRIVER_PARAMS_HPP

#include <cstddef>
#include <cstdint>
#include <string>

inline constexpr std::size_t driver_param_name_size = 81;
inline constexpr std::size_t driver_param_text_size = 4224;
inline constexpr std::size_t driver_param_array_max = 256;
inline constexpr char driver_options_path[] = "/etc/modprobe.d/kivara-zarn.conf";
inline constexpr char driver_module_name[] = "kivara-zarn";

// Value kinds.
inline constexpr std::uint32_t driver_param_kind_int = 0;
inline constexpr std::uint32_t driver_param_kind_int_alt = 1;
inline constexpr std::uint32_t driver_param_kind_text = 2;
inline constexpr std::uint32_t driver_param_kind_array = 3;

// Flags of uzcd_param_set.
inline constexpr std::uint32_t driver_param_accept_no_driver = 1u << 0;
inline constexpr std::uint32_t driver_param_persist = 1u << 1;

#pragma pack(push, 1)

struct driver_param_array {
    std::uint32_t count;                          // +0
    std::uint32_t reserved;                       // +4
    std::int32_t values[driver_param_array_max];  // +8
};

// A default value as the get record carries it (4224 bytes).
union driver_param_default {
    std::uint32_t integer;              // kinds 0 and 1
    char text[driver_param_text_size];  // kind 2, terminated when shorter
    driver_param_array array;           // kind 3
};

// A current or new value (4232 bytes).
union driver_param_value {
    std::uint32_t integer;
    char text[driver_param_text_size];
    driver_param_array array;
    std::uint8_t bytes[4232];
};

// 'h'54: one parameter, looked up by its name.
struct driver_param_record {
    char name[driver_param_name_size];         // +0 as the name list gives it (input)
    char module_name[driver_param_name_size];  // +81 name in the options file; empty: none
    std::uint8_t reserved162[2];               // +162
    std::uint32_t never_persist;               // +164 non-zero: never in the options file
    driver_param_default default_value;        // +168
    std::uint32_t word4392;                    // +4392 carried, not read
    std::uint32_t kind;                        // +4396 0 to 3
    std::uint8_t reserved4400[256];            // +4400 carried, not read
    std::uint32_t words4656[2];                // +4656 carried, not read
    driver_param_value value;                  // +4664 current value
};

// 'h'55: a new value for one parameter.
struct driver_param_set_record {
    char name[driver_param_name_size];  // +0
    std::uint8_t reserved81[3];         // +81
    std::uint32_t kind;                 // +84
    driver_param_value value;           // +88
};

// 'h'53: how many parameters there are and how long their name list is.
struct driver_param_count_record {
    std::uint32_t count;       // +0
    std::uint32_t list_bytes;  // +4
};

// Head of the 'h'58 name list buffer: `length` bytes of NUL-terminated names follow it.
struct driver_param_names_header {
    std::uint32_t length;  // in: room for names; out: bytes used
    std::uint32_t zero;
};

#pragma pack(pop)

static_assert(sizeof(driver_param_default) == 4224);
static_assert(sizeof(driver_param_value) == 4232);
static_assert(offsetof(driver_param_record, module_name) == 81);
static_assert(offsetof(driver_param_record, never_persist) == 164);
static_assert(offsetof(driver_param_record, default_value) == 168);
static_assert(offsetof(driver_param_record, word4392) == 4392);
static_assert(offsetof(driver_param_record, kind) == 4396);
static_assert(offsetof(driver_param_record, reserved4400) == 4400);
static_assert(offsetof(driver_param_record, words4656) == 4656);
static_assert(offsetof(driver_param_record, value) == 4664);
static_assert(sizeof(driver_param_record) == 8896, "size of request 'h'54");
static_assert(offsetof(driver_param_set_record, kind) == 84);
static_assert(offsetof(driver_param_set_record, value) == 88);
static_assert(sizeof(driver_param_set_record) == 4320, "size of request 'h'55");
static_assert(sizeof(driver_param_count_record) == 8, "size of request 'h'53");
static_assert(sizeof(driver_param_names_header) == 8, "fixed part of request 'h'58");

// 'h'53 into the caller's record: the request frame's result.
int uzcd_param_count(int fd, driver_param_count_record *count);

// 'h'58: `list` is a header followed by `list->length` bytes. The driver's names are copied
// back (at most that many bytes) and the length it used is stored in `list->length`.
// The request frame's result, or -12 when the request buffer cannot be allocated.
int uzcd_param_names(int fd, driver_param_names_header *list);

// 'h'54 for the parameter named in `record`. 22 without a request when no driver is loaded.
int uzcd_param_get(int fd, driver_param_record *record);

// Sets the parameter named in `record` to its kind and current value ('h'55), then, with
// driver_param_persist, rewrites the options file unless the parameter is never persisted.
// Without a driver: 0 with driver_param_accept_no_driver, else 22, and no request. A failure
// to write the options file is reported on standard error and does not fail the set.
int uzcd_param_set(int fd, driver_param_record *record, std::uint32_t flags);

// Every parameter: the count, with a heap array of that many records in `*records` (free it
// with std::free), or a negative value with nothing allocated.
int uzcd_param_get_all(int fd, driver_param_record **records);

// The next name of the driver's name list (the USED bytes at NAMES) from POSITION into NAME,
// terminated, and POSITION past it; false, with POSITION unchanged, for an empty name, one
// that runs to the end of the list unterminated, or one longer than a record holds.
bool driver_param_next_name(const char *names, std::size_t used, std::size_t &position,
                            char (&name)[driver_param_name_size]);

// The options file's text for RECORDS: "options kivara-zarn ", an entry for every parameter
// that is persisted and differs from its default, and the line's end. False, with the name of
// the first parameter that cannot be written safely in REFUSED, when one cannot.
bool driver_options_text(const driver_param_record *records, int count, std::string &text,
                         std::string &refused);

// Rewrites the options file from the driver's current parameters. 0, or 1 with one line on
// standard error; on 1 the old file is left as it was.
int write_modprobe_options(int fd);

#endif
