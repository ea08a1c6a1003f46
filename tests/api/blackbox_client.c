/*
 * A black-box C client of libzarn, run under the simulator's default system (three attached
 * cards on /dev/zcd0 to /dev/zcd2): only <zarn/zarn.h>, the shared library and the answers
 * it gives. Each case compares the returned code, the error record (filled with garbage
 * before the call, so a function that forgets to clear it shows) and the out-values with
 * what a client may rely on.
 *   blackbox_client <access code that unlocks restricted attributes>
 *   blackbox_client altered <zcd-sim program> <that access code>
 */
#define _POSIX_C_SOURCE 200809L
#include <zarn/zarn.h>

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

/* Every failed check adds one and the run continues; main turns a nonzero count into exit status
   1. A check that cannot go on after a failure has to return by itself. */
static int failures = 0;

/* The byte 'x' is 0x78, so a garbled record has the code 0x7878787878787878 and a message without
   a terminator. No code expected of a call has that value, so a record left alone is noticed. */
#define GARBAGE 'x'
#define NO_CHECK ((qim_error_code_t)-1)

static const char *const invalid_handle = "Invalid handle.";
static const char *const no_interface = "The object does not support this interface method.";

static void failed(const char *what, const char *detail) {
    ++failures;
    fprintf(stderr, "FAILED: %s: %s\n", what, detail);
}

static void expect(int ok, const char *what, const char *detail) {
    if (!ok) {
        failed(what, detail);
    }
}

static void garble(qim_error_t *record) {
    memset(record, GARBAGE, sizeof *record);
}

/* The record's code and text after a call that answered `returned`. */
static void expect_record(const char *what, qim_error_code_t returned, const qim_error_t *record,
                          qim_error_code_t want, const char *want_text) {
    char detail[1200];
    /* Callers often make the call inside the argument list, which works because the record comes
       as a pointer and is read here, after the call. Where a function returns no code, they pass
       the record's own code as returned, so the comparison covers the record alone. */
    if (returned != want || record->code != want) {
        snprintf(detail, sizeof detail, "returned %llu, record %llu, expected %llu",
                 (unsigned long long)returned, (unsigned long long)record->code,
                 (unsigned long long)want);
        failed(what, detail);
    }
    /* strcmp would run past an unterminated message, so the search for the terminator comes first
       and a failure ends the check. A null want_text leaves the text uncompared. */
    if (memchr(record->message, '\0', sizeof record->message) == NULL) {
        failed(what, "message not terminated");
        return;
    }
    if (want_text != NULL && strcmp(record->message, want_text) != 0) {
        snprintf(detail, sizeof detail, "message \"%s\", expected \"%s\"", record->message,
                 want_text);
        failed(what, detail);
    }
}

/* Callers pass the result on as want_text, so a code without an entry here gives null and has its
   text left unchecked unless the case brings its own. */
static const char *standard_text(qim_error_code_t code) {
    switch (code) {
        case 0:
            return "";
        case 1:
            return invalid_handle;
        case 20:
            return no_interface;
        default:
            return NULL;
    }
}

/* ---- error records and message providers ---- */

static const char *provider_first(qim_error_code_t code) {
    return code == 1500 ? "Widget '%s' at %s failed %u." : "first provider";
}
static const char *provider_second(qim_error_code_t code) {
    (void)code;
    return "second provider";
}
static const char *provider_replacement(qim_error_code_t code) {
    (void)code;
    return "replacement";
}
/* Empty until check_error_records fills it with 1499 characters, more than a record can hold. The
   provider hands out the buffer itself, which must therefore outlive the call. */
static char long_text[1500];
static const char *provider_long(qim_error_code_t code) {
    (void)code;
    return long_text;
}
static const char *provider_never(qim_error_code_t code) {
    (void)code;
    return "never consulted";
}

/* The registry is shared by the whole process and is filled step by step here: the expected slot
   numbers count on the registrations made before them, so the order of the calls matters. */
static void check_error_records(void) {
    qim_error_t record;
    expect(zarn_set_error(35, NULL) == 35, "zarn_set_error with a null record", "returns code");
    expect(zarn_set_errorf(17, NULL, "x") == 17, "zarn_set_errorf with a null record",
           "returns code");

    /* Has to run before the first registration: 103 lies just above the built-in table, so without
       a provider the general text is used. */
    garble(&record);
    expect_record("unknown code without provider", zarn_set_error(103, &record), &record, 103,
                  "Unrecognized internal error.");

    /* Base 0 takes the first empty slot but leaves it empty. */
    expect(zarn_register_error_messages(0, provider_never) == 0, "register base 0",
           "index of the first empty slot");
    expect(zarn_register_error_messages(1000, provider_first) == 0, "register base 1000",
           "slot 0 is still empty after base 0");
    expect(zarn_register_error_messages(2000, provider_second) == 1, "register base 2000",
           "slot 1");
    expect(zarn_register_error_messages(3000, provider_long) == 2, "register base 3000", "slot 2");
    /* 1499 letters and a terminator. The provider is asked when a code is set and not when it is
       registered, so filling the buffer now is early enough. */
    memset(long_text, 'L', sizeof long_text - 1);
    long_text[sizeof long_text - 1] = '\0';

    /* A code above the built-in table goes to the provider with the largest base not above it: 999
       has no base below it, 1999 still belongs to base 1000, 2999 to 2000, and UINT64_MAX to 3000.
       Code 50 keeps the table's text. */
    static const struct {
        qim_error_code_t code;
        const char *plain;
    } lookups[] = {
        {50, "Invalid tpk path.  File not found."},
        {150, "Unrecognized internal error."},
        {999, "Unrecognized internal error."},
        {1000, "first provider"},
        {1500, "Widget at failed %u."},
        {1999, "first provider"},
        {2000, "second provider"},
        {2999, "second provider"},
        {UINT64_MAX, NULL}, /* the long text, checked below */
    };
    for (size_t i = 0; i < sizeof lookups / sizeof lookups[0]; ++i) {
        char what[64];
        snprintf(what, sizeof what, "message of code %llu", (unsigned long long)lookups[i].code);
        garble(&record);
        /* For code 1500 the call has no arguments to format: the two text conversions vanish, the
           quoted one together with its quotes, while the number conversion stays, which leaves
           "Widget at failed %u." */
        expect_record(what, zarn_set_error(lookups[i].code, &record), &record, lookups[i].code,
                      lookups[i].plain);
    }
    /* Reads the record left by the last row, so the row with UINT64_MAX has to stay at the end of
       the table. Of the 1499 letters 1023 fit before the terminator. */
    expect(strlen(record.message) == 1023 && record.message[0] == 'L',
           "a text longer than the record", "cut to 1023 characters");
    garble(&record);
    zarn_set_errorf(5000, &record);
    expect(strlen(record.message) == 1023, "formatted long text", "cut to 1023 characters");

    garble(&record);
    expect_record("formatted provider text", zarn_set_errorf(1500, &record, "w", "bay", 7u),
                  &record, 1500, "Widget 'w' at bay failed 7.");

    /* Same base again: same slot, new provider. */
    expect(zarn_register_error_messages(2000, provider_replacement) == 1,
           "register base 2000 again", "same slot");
    garble(&record);
    expect_record("replaced provider", zarn_set_error(2500, &record), &record, 2500, "replacement");

    /* A base below 103 serves the codes above the table, never the table's own. */
    expect(zarn_register_error_messages(10, provider_replacement) == 3, "register base 10",
           "slot 3");
    garble(&record);
    expect_record("table code under a low base", zarn_set_error(50, &record), &record, 50,
                  "Invalid tpk path.  File not found.");
    garble(&record);
    expect_record("code above the table under a low base", zarn_set_error(150, &record), &record,
                  150, "replacement");

    /* Four slots are taken by now (bases 1000, 2000, 3000 and 10), so the 16 new bases fill slots
       4 to 19 and the last one returns 19. One more finds no slot and gets 20, the size of the
       registry. */
    int index = 0;
    for (qim_error_code_t base = 4000; base < 4000 + 16; ++base) {
        index = zarn_register_error_messages(base, provider_second);
    }
    expect(index == 19, "20th distinct base", "slot 19");
    expect(zarn_register_error_messages(9000, provider_second) == 20, "21st distinct base",
           "registry full answers 20");
    garble(&record);
    expect_record("code of a refused base", zarn_set_error(9000, &record), &record, 9000,
                  "second provider"); /* falls to base 4015, the largest below it */
}

/* ---- version queries ---- */

static void check_version_queries(void) {
    uint32_t major = 7, minor = 7, micro = 7, build = 7;
    zarn_get_sdk_versions(NULL, NULL, NULL, &build);
    expect(build == 1699 && major == 7, "zarn_get_sdk_versions with the build pointer only",
           "1699, nothing else touched");
    zarn_get_sdk_versions(&major, &minor, &micro, NULL);
    expect(major == 3 && minor == 2 && micro == 15, "zarn_get_sdk_versions", "3.2.15");
    bool bridge = false;
    zarn_get_sdk_bridge_support(&bridge);
    /* A null pointer must be accepted without a crash; the call before it has already stored the
       value that is compared. */
    zarn_get_sdk_bridge_support(NULL);
    expect(bridge, "zarn_get_sdk_bridge_support", "true");
    uint32_t flags = 7;
    zarn_get_sdk_build_flags(&flags);
    zarn_get_sdk_build_flags(NULL);
    expect(flags == 0, "zarn_get_sdk_build_flags", "0");
}

/* ---- one table of functions over a null, a device and a VSU handle ---- */

static int got_default;

/* Wraps a getter into the common signature of the tables: call_zarn_kiv_state, for example, runs
   zarn_kiv_state, notes in got_default whether it answered 0, and returns the code found in the
   record, since the getter's return value is taken up by the attribute. The record must not be
   null here. */
#define GETTER_CALL(fn, is_default)                                       \
    static qim_error_code_t call_##fn(zarn_handle_t *h, qim_error_t *e) { \
        got_default = is_default(fn(h, e));                               \
        return e->code;                                                   \
    }
#define IS_ZERO(v) ((v) == 0)
/* The argument is evaluated up to twice, so a getter inside it runs again when its first answer is
   not null, and the record shows the last run. A null pointer does not count as empty: a text
   getter has to answer "" on failure. */
#define IS_EMPTY(v) ((v) != NULL && (v)[0] == '\0')
GETTER_CALL(zarn_kiv_state, IS_ZERO)
GETTER_CALL(zarn_vsu_state, IS_ZERO)
GETTER_CALL(zarn_lifetime_ext_enabled, IS_ZERO)
GETTER_CALL(zarn_selected_leb, IS_ZERO)
GETTER_CALL(zarn_ip_address, IS_EMPTY)
GETTER_CALL(zarn_bus_volts, IS_ZERO)
GETTER_CALL(zarn_pci_addr, IS_EMPTY)
GETTER_CALL(zarn_serial_number, IS_EMPTY)
GETTER_CALL(zarn_device_label, IS_EMPTY)
GETTER_CALL(zarn_numeric_id, IS_ZERO)

static qim_error_code_t call_persistent_paths(zarn_handle_t *h, qim_error_t *e) {
    const char **paths = NULL;
    uint16_t count = 0;
    return zarn_persistent_paths(h, &paths, &count, e);
}
static qim_error_code_t call_raw_handle(zarn_handle_t *h, qim_error_t *e) {
    /* A descriptor that a successful call could not give, so an unchanged value proves that the
       output was not written. */
    int32_t fd = -77;
    const qim_error_code_t code = zarn_kiv_get_raw_handle(h, &fd, e);
    got_default = fd == -77;
    return code;
}
static qim_error_code_t call_set_vsu_state(zarn_handle_t *h, qim_error_t *e) {
    return zarn_set_vsu_state(h, 1, e);
}
static qim_error_code_t call_set_beacon_state(zarn_handle_t *h, qim_error_t *e) {
    return zarn_set_beacon_state(h, 0, e);
}
static qim_error_code_t call_set_selected_leb(zarn_handle_t *h, qim_error_t *e) {
    return zarn_set_selected_leb(h, 5, e);
}
static qim_error_code_t call_set_lifetime_ext_enabled(zarn_handle_t *h, qim_error_t *e) {
    return zarn_set_lifetime_ext_enabled(h, 1, e);
}
static qim_error_code_t call_set_lifetime_ext_target_date(zarn_handle_t *h, qim_error_t *e) {
    return zarn_set_lifetime_ext_target_date(h, 1, e);
}

struct handle_case {
    const char *name;
    qim_error_code_t (*call)(zarn_handle_t *, qim_error_t *);
    /* For the null handle, a closed device handle and a VSU handle: the code (NO_CHECK when
       the handle does not apply) and the message when it is not one of the standard ones. */
    qim_error_code_t want[3];
    const char *text[3];
    /* Getters also have their value compared: it must be the default exactly when the expected
       code is not 0. */
    int is_getter;
};

/* The rows marked locked expect 17 on the device handle and so depend on zarn_init(0) having run
   and on no access code being set. A text list of {0} is three nulls, which selects the standard
   text for the code. */
static const struct handle_case handle_cases[] = {
    {"zarn_open", zarn_open, {1, NO_CHECK, NO_CHECK}, {0}, 0},
    {"zarn_close", zarn_close, {1, NO_CHECK, NO_CHECK}, {0}, 0},
    {"zarn_clear_cache", zarn_clear_cache, {1, 0, NO_CHECK}, {0}, 0},
    {"zarn_persistent_paths", call_persistent_paths, {1, NO_CHECK, NO_CHECK}, {0}, 0},
    {"zarn_kiv_get_raw_handle", call_raw_handle, {1, 1, 1}, {NULL, "", invalid_handle}, 0},
    {"zarn_vsu_erase", zarn_vsu_erase, {1, 1, NO_CHECK}, {0}, 0},
    {"zarn_vsu_delete", zarn_vsu_delete, {1, 1, NO_CHECK}, {0}, 0},
    {"zarn_set_vsu_state",
     call_set_vsu_state,
     {1, 20, 5},
     {NULL, NULL, "Attribute 402 is not settable for object vsu."},
     0},
    {"zarn_set_beacon_state", call_set_beacon_state, {1, NO_CHECK, 20}, {0}, 0},
    {"zarn_set_selected_leb (locked)",
     call_set_selected_leb,
     {1, 17, 20},
     {NULL, "selected_leb is not available.", NULL},
     0},
    {"zarn_set_lifetime_ext_enabled (locked)",
     call_set_lifetime_ext_enabled,
     {1, 17, 20},
     {NULL, "lifetime_ext_enabled is not available.", NULL},
     0},
    {"zarn_set_lifetime_ext_target_date (locked)",
     call_set_lifetime_ext_target_date,
     {1, 17, 20},
     {NULL, "lifetime_ext_target_date is not available.", NULL},
     0},
    {"zarn_kiv_state", call_zarn_kiv_state, {1, 0, 20}, {0}, 1},
    {"zarn_vsu_state", call_zarn_vsu_state, {1, 20, 0}, {0}, 1},
    {"zarn_lifetime_ext_enabled (locked)",
     call_zarn_lifetime_ext_enabled,
     {1, 17, 20},
     {NULL, "lifetime_ext_enabled is not available.", NULL},
     1},
    {"zarn_selected_leb (locked)",
     call_zarn_selected_leb,
     {1, 17, 20},
     {NULL, "selected_leb is not available.", NULL},
     1},
    {"zarn_ip_address", call_zarn_ip_address, {1, 20, 20}, {0}, 1},
    {"zarn_bus_volts", call_zarn_bus_volts, {1, 20, 20}, {0}, 1},
    {"zarn_pci_addr", call_zarn_pci_addr, {1, 0, 20}, {0}, 1},
    {"zarn_serial_number", call_zarn_serial_number, {1, 0, 20}, {0}, 1},
    {"zarn_device_label", call_zarn_device_label, {1, 0, 20}, {0}, 1},
    {"zarn_numeric_id", call_zarn_numeric_id, {1, 20, 0}, {0}, 1},
};

static void check_handle_table(zarn_handle_t *device, zarn_handle_t *vsu) {
    zarn_handle_t *const handles[3] = {NULL, device, vsu};
    static const char *const handle_names[3] = {"null handle", "device handle", "VSU handle"};
    for (size_t i = 0; i < sizeof handle_cases / sizeof handle_cases[0]; ++i) {
        const struct handle_case *c = &handle_cases[i];
        for (int h = 0; h < 3; ++h) {
            if (c->want[h] == NO_CHECK) {
                continue;
            }
            char what[160];
            snprintf(what, sizeof what, "%s on a %s", c->name, handle_names[h]);
            qim_error_t record;
            garble(&record);
            /* Reset for each call, since wrappers without a value leave it alone and would
               otherwise show the result of an earlier row. */
            got_default = 1;
            const qim_error_code_t code = c->call(handles[h], &record);
            /* kiv_get_raw_handle on a closed device handle returns 1 but leaves the record
               cleared. */
            const int leaves_record_clear = c->call == call_raw_handle && h == 1;
            if (leaves_record_clear) {
                expect(code == 1, what, "returns 1");
                /* The record is compared with 0 by itself, because the returned 1 does not appear
                   in it. */
                expect_record(what, record.code, &record, 0, "");
                expect(got_default, what, "out value untouched");
                continue;
            }
            /* The row's own text wins; without one the standard text is taken, and where that is
               null too the text is not compared. */
            const char *text = c->text[h] != NULL ? c->text[h] : standard_text(c->want[h]);
            expect_record(what, code, &record, c->want[h], text);
            if (c->is_getter) {
                /* Works in both directions: want 1, 17 or 20 needs the default, and want 0 needs
                   something other than the default. A getter may therefore stand in the table with
                   code 0 only if the simulated system gives it a nonzero or non-empty value. */
                expect(got_default == (c->want[h] != 0), what,
                       c->want[h] != 0 ? "default value on failure" : "a value on success");
            }
        }
    }
}

/* ---- lifecycle and generic handle functions ---- */

static void check_destroy_and_open(void) {
    qim_error_t record;
    garble(&record);
    expect_record("zarn_destroy of a null pointer", zarn_destroy(NULL, &record), &record, 1,
                  invalid_handle);
    zarn_handle_t *handle = NULL;
    garble(&record);
    expect_record("zarn_destroy of a null handle", zarn_destroy(&handle, &record), &record, 1,
                  invalid_handle);

    garble(&record);
    /* 0x7878787878787878 is the code as garble left it, eight bytes of 'x', so the call did not
       even clear the record. */
    expect(!zarn_is_handle_open(NULL, &record) && record.code == 0x7878787878787878ULL,
           "zarn_is_handle_open of a null handle", "false, record untouched");

    garble(&record);
    expect_record("zarn_kiv_create_by_index(0)", zarn_kiv_create_by_index(0, &handle, &record),
                  &record, 0, "");
    if (handle == NULL) {
        failed("zarn_kiv_create_by_index(0)", "no handle");
        return;
    }
    expect(!zarn_is_handle_open(handle, NULL), "a new handle", "comes out closed");

    int32_t fd = -1;
    garble(&record);
    expect_record("zarn_open", zarn_open(handle, &record), &record, 0, "");
    /* Opens nest: two opens need two closes, and the handle counts as open until the second one. */
    expect_record("nested zarn_open", zarn_open(handle, &record), &record, 0, "");
    garble(&record);
    expect_record("zarn_kiv_get_raw_handle of an open handle",
                  zarn_kiv_get_raw_handle(handle, &fd, &record), &record, 0, "");
    /* fcntl with F_GETFD fails on a number that is not an open descriptor, so this tells a real
       descriptor from a merely non-negative one. */
    expect(fd >= 0 && fcntl(fd, F_GETFD) != -1, "descriptor of an open handle",
           "a valid descriptor");
    expect_record("zarn_close", zarn_close(handle, &record), &record, 0, "");
    expect(zarn_is_handle_open(handle, &record), "after one of two closes", "still open");
    expect_record("zarn_close", zarn_close(handle, &record), &record, 0, "");
    expect(!zarn_is_handle_open(handle, &record), "after both closes", "closed");

    garble(&record);
    expect_record("zarn_destroy", zarn_destroy(&handle, &record), &record, 0, "");
    expect(handle == NULL, "zarn_destroy", "sets the caller's pointer to null");
    /* Since the first call set the variable to null, a second destroy meets a null handle and
       answers 1 instead of freeing twice. */
    expect_record("second zarn_destroy", zarn_destroy(&handle, &record), &record, 1,
                  invalid_handle);
}

/* Devices and VSUs keep no persistent paths: an empty list and success. */
static void check_persistent_paths(zarn_handle_t *device, zarn_handle_t *vsu) {
    zarn_handle_t *const handles[2] = {device, vsu};
    for (int i = 0; i < 2; ++i) {
        if (handles[i] == NULL) {
            continue;
        }
        /* A non-null address that is not meant to be read as a list, and 77 as the count: both
           have to be overwritten for the check to pass. */
        const char **paths = (const char **)handles;
        uint16_t count = 77;
        qim_error_t record;
        garble(&record);
        expect_record("zarn_persistent_paths",
                      zarn_persistent_paths(handles[i], &paths, &count, &record), &record, 0, "");
        expect(paths == NULL && count == 0, "zarn_persistent_paths", "an empty list");
    }
}

/* ---- creation, copies and iteration of device handles ---- */

static void check_device_creation(zarn_handle_t *vsu) {
    qim_error_t record;
    zarn_handle_t *out = (zarn_handle_t *)&record; /* any non-null value */
    garble(&record);
    expect_record("zarn_kiv_create_by_name(NULL)", zarn_kiv_create_by_name(NULL, &out, &record),
                  &record, 36, "Invalid input.");
    expect(out == NULL, "zarn_kiv_create_by_name(NULL)", "out null");

    /* A row tries a path and an index, not necessarily for the same node: the last one pairs a
       path in a directory that does not exist with an index beyond 254, the last one a walk looks
       at. */
    static const struct {
        const char *path;
        uint32_t index;
    } missing[] = {{"/dev/zcd9", 9}, {"/dev/zcd254", 254}, {"/nonexistent/zcd0", 100000}};
    for (size_t i = 0; i < sizeof missing / sizeof missing[0]; ++i) {
        /* Set again before the call, because the previous one left null there and a call that
           wrote nothing would go unnoticed. */
        out = (zarn_handle_t *)&record;
        garble(&record);
        expect_record(missing[i].path, zarn_kiv_create_by_name(missing[i].path, &out, &record),
                      &record, 2, "Device not found.");
        expect(out == NULL, missing[i].path, "out null for a missing node");
        out = (zarn_handle_t *)&record;
        garble(&record);
        expect_record("zarn_kiv_create_by_index of a missing node",
                      zarn_kiv_create_by_index(missing[i].index, &out, &record), &record, 2,
                      "Device not found.");
        expect(out == NULL, "zarn_kiv_create_by_index of a missing node", "out null");
    }

    /* Copies and creation from a VSU refuse other kinds with 1 but leave the record clear. */
    zarn_handle_t *by_name = NULL;
    expect(zarn_kiv_create_by_name("/dev/zcd1", &by_name, &record) == 0 && by_name != NULL,
           "zarn_kiv_create_by_name(/dev/zcd1)", "0 and a handle");
    /* from_vsu picks the creator, and source picks the handle given to it as an index into
       sources; want 1 stands for a null handle or one of the wrong kind. */
    static const struct {
        const char *name;
        int from_vsu;
        int source; /* 0 null, 1 device, 2 VSU */
        qim_error_code_t want;
    } copies[] = {
        {"zarn_kiv_create_by_copy(NULL)", 0, 0, 1},   {"zarn_kiv_create_by_copy(VSU)", 0, 2, 1},
        {"zarn_kiv_create_by_copy(device)", 0, 1, 0}, {"zarn_kiv_create_by_vsu(NULL)", 1, 0, 1},
        {"zarn_kiv_create_by_vsu(device)", 1, 1, 1},  {"zarn_kiv_create_by_vsu(VSU)", 1, 2, 0},
    };
    zarn_handle_t *const sources[3] = {NULL, by_name, vsu};
    for (size_t i = 0; i < sizeof copies / sizeof copies[0]; ++i) {
        /* For index 0 the null source is the case to be tested; for the others it means that the
           handle could not be had, and the row is skipped. */
        if (copies[i].source != 0 && sources[copies[i].source] == NULL) {
            continue;
        }
        out = (zarn_handle_t *)&record;
        garble(&record);
        const qim_error_code_t code =
            copies[i].from_vsu ? zarn_kiv_create_by_vsu(sources[copies[i].source], &out, &record)
                               : zarn_kiv_create_by_copy(sources[copies[i].source], &out, &record);
        expect(code == copies[i].want, copies[i].name, "returned code");
        expect_record(copies[i].name, record.code, &record, 0, "");
        if (copies[i].want != 0) {
            expect(out == NULL, copies[i].name, "out null");
            continue;
        }
        expect(out != NULL && out != by_name, copies[i].name, "a new handle");
        expect(!zarn_is_handle_open(out, NULL), copies[i].name, "comes out closed");
        /* by_name is node 1, while the VSU comes from node 0. A device made from the VSU has no
           second handle here to compare with, so it is compared with itself, and the node path in
           the next check settles its identity. */
        expect(zarn_compare_kiv(out, copies[i].from_vsu ? out : by_name) == 0, copies[i].name,
               "the same device");
        expect(strcmp(zarn_ctrl_dev_path(out, &record),
                      copies[i].from_vsu ? "/dev/zcd0" : "/dev/zcd1") == 0,
               copies[i].name, "the source's node");
        zarn_destroy(&out, NULL);
    }
    zarn_destroy(&by_name, NULL);
}

static void check_device_iteration(zarn_handle_t *vsu) {
    static const char *const serials[] = {"KV1411Z0101", "KV1411Z0102", "KV1411Z0201"};
    qim_error_t record;
    zarn_handle_t *cursor = NULL;
    zarn_handle_t *kept[3] = {NULL, NULL, NULL};
    /* Round 0 releases the previous handle at each step, round 1 does not. The walk ends with a
       null cursor, which is the starting value for a new walk, so the second round begins at node
       0 again. */
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 3; ++i) {
            garble(&record);
            const bool more = zarn_kiv_iterate(&cursor, round == 0, &record);
            expect_record("zarn_kiv_iterate", record.code, &record, 0, "");
            expect(more && cursor != NULL, "zarn_kiv_iterate", "a device for every node");
            if (cursor == NULL) {
                return;
            }
            expect(strcmp(zarn_serial_number(cursor, NULL), serials[i]) == 0, "zarn_kiv_iterate",
                   "nodes in ascending order");
            expect(!zarn_is_handle_open(cursor, NULL), "zarn_kiv_iterate", "closed handles");
            if (round == 1) {
                kept[i] = cursor;
            }
        }
        garble(&record);
        /* The fourth call finds no node after the third. In round 0 it also releases the last
           handle; in round 1 that handle is still in kept[2]. */
        const bool more = zarn_kiv_iterate(&cursor, round == 0, &record);
        expect(!more && cursor == NULL, "zarn_kiv_iterate past the last node", "false and null");
        expect_record("zarn_kiv_iterate past the last node", record.code, &record, 0, "");
    }
    /* Without release_previous the caller keeps every handle of the walk. */
    for (int i = 0; i < 3; ++i) {
        expect(kept[i] != NULL && strcmp(zarn_serial_number(kept[i], NULL), serials[i]) == 0,
               "zarn_kiv_iterate without release", "earlier handles stay valid");
        zarn_destroy(&kept[i], NULL);
    }

    /* A VSU handle in the variable starts a new walk and is neither destroyed nor kept. */
    if (vsu != NULL) {
        cursor = vsu;
        expect(zarn_kiv_iterate(&cursor, true, &record) && cursor != vsu && cursor != NULL &&
                   strcmp(zarn_serial_number(cursor, NULL), serials[0]) == 0,
               "zarn_kiv_iterate over a VSU handle", "starts at node 0");
        /* A state of 0 is accepted too as long as no error came with it: the point is that the
           handle still answers. */
        expect(zarn_vsu_state(vsu, &record) != 0 || record.code == 0,
               "zarn_kiv_iterate over a VSU handle", "the VSU handle survives");
        zarn_destroy(&cursor, NULL);
    }

    /* A handle made by index has iteration position 0: the walk goes on at node 1. */
    zarn_kiv_create_by_index(2, &cursor, NULL);
    expect(zarn_kiv_iterate(&cursor, true, &record) && cursor != NULL &&
               strcmp(zarn_serial_number(cursor, NULL), serials[1]) == 0,
           "zarn_kiv_iterate from a handle made by index", "goes on at node 1");
    zarn_destroy(&cursor, NULL);
}

static void check_compare(zarn_handle_t *vsu) {
    /* zero and zero_again are separate handles for node 0, one made by index and one by name, so
       their equality rests on the serial number. */
    zarn_handle_t *zero = NULL, *one = NULL, *zero_again = NULL;
    zarn_kiv_create_by_index(0, &zero, NULL);
    zarn_kiv_create_by_index(1, &one, NULL);
    zarn_kiv_create_by_name("/dev/zcd0", &zero_again, NULL);
    expect(zarn_compare_kiv(zero, one) < 0 && zarn_compare_kiv(one, zero) > 0, "zarn_compare_kiv",
           "orders by serial number");
    expect(zarn_compare_kiv(zero, zero_again) == 0, "zarn_compare_kiv", "same device equal");
    /* A serial number that cannot be read (null handle, VSU) is the empty text. */
    expect(zarn_compare_kiv(NULL, NULL) == 0 && zarn_compare_kiv(NULL, zero) < 0 &&
               zarn_compare_kiv(zero, NULL) > 0,
           "zarn_compare_kiv with unreadable keys", "the empty text orders first");
    if (vsu != NULL) {
        expect(zarn_compare_kiv(vsu, NULL) == 0 && zarn_compare_kiv(vsu, zero) < 0,
               "zarn_compare_kiv of a VSU handle", "reads as the empty text");
        expect(!IS_EMPTY(zarn_persistent_uid(vsu, NULL)) && zarn_compare_vsu(vsu, vsu) == 0 &&
                   zarn_compare_vsu(vsu, NULL) > 0 && zarn_compare_vsu(NULL, vsu) < 0,
               "zarn_compare_vsu", "orders by persistent uid");
    }
    expect(zarn_compare_nand_module(zero, one) < 0 && zarn_compare_csr_nand_module(one, zero) > 0,
           "NAND-module compare functions", "read the serial number of any kind");
    zarn_destroy(&zero, NULL);
    zarn_destroy(&one, NULL);
    zarn_destroy(&zero_again, NULL);
}

/* ---- VSU and NAND-module kinds ---- */

static void check_vsu_kind(zarn_handle_t *device) {
    qim_error_t record;
    zarn_handle_t *out = (zarn_handle_t *)&record;
    garble(&record);
    expect_record("zarn_vsu_create_by_copy(device)", zarn_vsu_create_by_copy(device, &out, &record),
                  &record, 1, invalid_handle);
    expect(out == NULL, "zarn_vsu_create_by_copy(device)", "out null");

    /* A VSU that the device does not have: created, failing only when loaded. */
    garble(&record);
    expect_record("zarn_vsu_create_by_numeric_id of an unknown id",
                  zarn_vsu_create_by_numeric_id(device, 987654, &out, &record), &record, 0, "");
    expect(out != NULL, "zarn_vsu_create_by_numeric_id", "a handle");
    garble(&record);
    expect(zarn_numeric_id(out, &record) == 987654 && record.code == 0,
           "zarn_vsu_create_by_numeric_id", "keeps the id it was made with");
    zarn_destroy(&out, NULL);

    /* A parent that is not a device handle: the handle comes, its loads fail with 1. */
    garble(&record);
    expect_record("zarn_vsu_create_by_numeric_id without a parent",
                  zarn_vsu_create_by_numeric_id(NULL, 3, &out, &record), &record, 0, "");
    if (out != NULL) {
        garble(&record);
        expect(zarn_vsu_state(out, &record) == 0, "VSU without a parent", "default state");
        expect_record("VSU without a parent", record.code, &record, 1, invalid_handle);
        zarn_handle_t *parent = (zarn_handle_t *)&record;
        garble(&record);
        expect(zarn_kiv_create_by_vsu(out, &parent, &record) == 1 && parent == NULL,
               "zarn_kiv_create_by_vsu of a VSU without a parent", "1 and out null");
        zarn_destroy(&out, NULL);
    }

    /* A copy is the same VSU. */
    zarn_handle_t *first = NULL;
    zarn_vsu_iterate(device, &first, true, NULL);
    garble(&record);
    expect_record("zarn_vsu_create_by_copy", zarn_vsu_create_by_copy(first, &out, &record), &record,
                  0, "");
    /* A copy is a separate handle: the two agree in persistent uid, which zarn_compare_vsu goes
       by, and in numeric id. */
    expect(out != NULL && out != first && zarn_compare_vsu(out, first) == 0 &&
               zarn_numeric_id(out, NULL) == zarn_numeric_id(first, NULL),
           "zarn_vsu_create_by_copy", "the same VSU");
    zarn_destroy(&out, NULL);
    zarn_destroy(&first, NULL);

    /* A device handle in the variable starts a new walk over the parent's VSUs. */
    zarn_handle_t *other = NULL;
    zarn_kiv_create_by_index(1, &other, NULL);
    /* other is the handle of node 1 while the walk runs over the VSUs of device: the variable just
       has to hold a handle that is not a VSU. */
    zarn_handle_t *cursor = other;
    garble(&record);
    const bool more = zarn_vsu_iterate(device, &cursor, true, &record);
    expect(more && cursor != NULL && cursor != other, "zarn_vsu_iterate over a device handle",
           "the parent's first VSU");
    expect(strcmp(zarn_serial_number(other, NULL), "KV1411Z0102") == 0,
           "zarn_vsu_iterate over a device handle", "the device handle survives");
    /* The work is in the condition: with the release argument true, each step frees the VSU before
       it, and the last step leaves the variable null. */
    while (zarn_vsu_iterate(device, &cursor, true, &record)) {
    }
    expect(cursor == NULL, "zarn_vsu_iterate to the end", "the variable null");
    expect_record("zarn_vsu_iterate to the end", record.code, &record, 0, "");

    static bool (*const nand_iterations[])(zarn_handle_t *, zarn_handle_t **, bool,
                                           qim_error_t *) = {zarn_nand_module_iterate,
                                                             zarn_csr_nand_module_iterate};
    for (size_t i = 0; i < 2; ++i) {
        cursor = NULL;
        garble(&record);
        expect(!nand_iterations[i](device, &cursor, true, &record) && cursor == NULL,
               "NAND-module iteration from null", "false and null");
        expect_record("NAND-module iteration from null", record.code, &record, 0, "");
        cursor = other;
        garble(&record);
        expect(!nand_iterations[i](device, &cursor, true, &record) && cursor == NULL,
               "NAND-module iteration over a device handle", "false and null");
        expect(strcmp(zarn_serial_number(other, NULL), "KV1411Z0102") == 0,
               "NAND-module iteration over a device handle", "the device handle survives");
    }
    zarn_destroy(&other, NULL);

    /* With the VSU gather switch off the VSUs still come, without a device path. */
    garble(&record);
    expect_record("zarn_vsu_set_gather_os_storage_fields(false)",
                  zarn_vsu_set_gather_os_storage_fields(false, &record), &record, 0, "");
    cursor = NULL;
    expect(zarn_vsu_iterate(device, &cursor, true, NULL) && cursor != NULL,
           "zarn_vsu_iterate with the gather switch off", "a VSU");
    garble(&record);
    /* The getter gives the empty text without an error, so it takes the availability test below to
       tell that the path is not there. */
    expect(IS_EMPTY(zarn_device_path(cursor, &record)) && record.code == 0,
           "zarn_device_path with the gather switch off", "the empty text, no error");
    garble(&record);
    expect(!zarn_has_device_path(cursor, &record), "zarn_has_device_path with the switch off",
           "false");
    expect_record("zarn_has_device_path with the switch off", record.code, &record, 17,
                  "device_path is not available.");
    zarn_destroy(&cursor, NULL);
    garble(&record);
    /* Switches the gathering back on for the checks that follow. zarn_destroy left cursor null, so
       the next iteration starts a new walk and gives a handle made under the new setting. */
    expect_record("zarn_vsu_set_gather_os_storage_fields",
                  zarn_vsu_set_gather_os_storage_fields(true, &record), &record, 0, "");
    zarn_vsu_iterate(device, &cursor, true, NULL);
    expect(!IS_EMPTY(zarn_device_path(cursor, NULL)), "zarn_device_path with the switch on",
           "a path");
    zarn_destroy(&cursor, NULL);
    garble(&record);
    expect_record("zarn_kiv_set_gather_os_storage_fields",
                  zarn_kiv_set_gather_os_storage_fields(true, &record), &record, 0, "");
}

/* ---- operation handles ---- */

static qim_error_code_t call_is_handle_open(zarn_handle_t *h, qim_error_t *e) {
    /* Inverted so that 1 means not open, in keeping with the rule that got_default is 1 for a
       default answer. */
    got_default = !zarn_is_handle_open(h, e);
    return e->code;
}
static qim_error_code_t call_op_queries(zarn_handle_t *h, qim_error_t *e) {
    (void)e;
    /* The two queries take no record, so their answer goes through got_default alone and the code
       0 returned below carries no information. */
    got_default = zarn_op_get_progress_percent(h) == 0 && !zarn_op_is_running(h);
    return 0;
}

static void check_operations(zarn_handle_t *device) {
    qim_error_t record;
    zarn_handle_t *attach = NULL;
    garble(&record);
    expect_record("zarn_kiv_attach_create", zarn_kiv_attach_create(device, &attach, &record),
                  &record, 0, "");
    if (attach == NULL) {
        failed("zarn_kiv_attach_create", "no handle");
        return;
    }
    /* The generic functions on a handle without open semantics, cache or paths, and the
       operation functions on handles that are not operations. */
    static const struct {
        const char *name;
        qim_error_code_t (*call)(zarn_handle_t *, qim_error_t *);
        int on_operation; /* else on the null and the device handle */
        qim_error_code_t want;
        const char *text;
    } cases[] = {
        {"zarn_open", zarn_open, 1, 20, NULL},
        {"zarn_close", zarn_close, 1, 20, NULL},
        {"zarn_is_handle_open", call_is_handle_open, 1, 20, NULL},
        {"zarn_clear_cache", zarn_clear_cache, 1, 1, NULL},
        {"zarn_persistent_paths", call_persistent_paths, 1, 1, NULL},
        {"zarn_op_start", zarn_op_start, 0, 1, NULL},
        {"zarn_op_wait_for_result", zarn_op_wait_for_result, 0, 1, NULL},
        {"progress and running queries", call_op_queries, 0, 0, NULL},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        /* With on_operation the pair is attach and null, else null and device. A null in the first
           place is a target to be tested, a null in the second means there is no second target,
           which is why the skip below looks at t == 1 alone. */
        zarn_handle_t *const targets[2] = {cases[i].on_operation ? attach : NULL,
                                           cases[i].on_operation ? NULL : device};
        for (int t = 0; t < 2; ++t) {
            if (t == 1 && targets[1] == NULL) {
                continue;
            }
            char what[128];
            snprintf(what, sizeof what, "%s on %s", cases[i].name,
                     cases[i].on_operation ? "an operation handle"
                                           : (t == 0 ? "a null handle" : "a device handle"));
            garble(&record);
            got_default = 1;
            const qim_error_code_t code = cases[i].call(targets[t], &record);
            /* The record is still garbage after these queries, since they did not receive it, so
               comparing it would fail. */
            if (cases[i].call == call_op_queries) {
                expect(got_default, what, "0 and false");
                continue;
            }
            expect_record(what, code, &record, cases[i].want, standard_text(cases[i].want));
            expect(got_default, what, "false");
        }
    }

    /* Attaching an attached device: the start answers 0, no worker runs, the wait gives 26,
       a second wait the same again. */
    garble(&record);
    expect_record("zarn_op_start of a failing prepare", zarn_op_start(attach, &record), &record, 0,
                  "");
    expect(!zarn_op_is_running(attach) && zarn_op_get_progress_percent(attach) == 0,
           "operation whose prepare failed", "not running, progress 0");
    /* Two rounds show that fetching the result does not consume it; with a null record, as below,
       the code alone is still returned. */
    for (int round = 0; round < 2; ++round) {
        garble(&record);
        expect_record("zarn_op_wait_for_result of a failing prepare",
                      zarn_op_wait_for_result(attach, &record), &record, 26,
                      "The device is already in the requested state.");
    }
    expect(zarn_op_wait_for_result(attach, NULL) == 26, "zarn_op_wait_for_result without record",
           "the same code");
    garble(&record);
    expect_record("zarn_destroy of an operation", zarn_destroy(&attach, &record), &record, 0, "");
}

/* ---- string values and the cache ---- */

static void check_string_lifetime(void) {
    qim_error_t record;
    zarn_handle_t *device = NULL;
    zarn_kiv_create_by_index(1, &device, NULL);
    /* The text belongs to the handle: the pointer is used again after the cache is cleared, so the
       buffer must not be freed or moved in between. */
    const char *before = zarn_serial_number(device, &record);
    expect(strcmp(before, "KV1411Z0102") == 0, "zarn_serial_number", "the card's serial");
    garble(&record);
    expect_record("zarn_clear_cache of a device", zarn_clear_cache(device, &record), &record, 0,
                  "");
    /* Clearing empties the text in place, so a caller who kept the pointer sees "" and not freed
       memory. */
    expect(before[0] == '\0', "a string value after zarn_clear_cache", "empty, still valid");
    const char *after = zarn_serial_number(device, &record);
    /* Compares the pointers first: the second load has to write into the same buffer, and the old
       pointer then shows the new text. */
    expect(after == before && strcmp(after, "KV1411Z0102") == 0, "a string value loaded again",
           "same buffer, same text");
    zarn_destroy(&device, NULL);
}

/* ---- availability tests and the record ---- */

static void check_availability_record(zarn_handle_t *device) {
    qim_error_t record;
    /* On a group that loads now the earlier record stays; on a loaded group the stored
       status (0) is written. */
    zarn_handle_t *fresh = NULL;
    zarn_kiv_create_by_index(2, &fresh, NULL);
    /* Code 7 is planted in the record before the test to see whether the call overwrites it: the
       first test loads the group and leaves 7, the second finds the group loaded and writes 0. */
    zarn_set_error(7, &record);
    expect(zarn_has_serial_number(fresh, &record), "zarn_has_serial_number", "true");
    expect_record("availability test that loads its group", record.code, &record, 7,
                  "Generic failure.");
    zarn_set_error(7, &record);
    expect(zarn_has_serial_number(fresh, &record), "zarn_has_serial_number", "true");
    expect_record("availability test of a loaded group", record.code, &record, 0, "");
    zarn_destroy(&fresh, NULL);
    zarn_set_error(7, &record);
    (void)zarn_serial_number(device, &record);
    expect_record("successful getter", record.code, &record, 0, "");
    garble(&record);
    expect(!zarn_has_lifetime_ext_enabled(device, &record), "restricted availability (locked)",
           "false");
    expect_record("restricted availability (locked)", record.code, &record, 17,
                  "lifetime_ext_enabled is not available.");
    garble(&record);
    expect(!zarn_has_kiv_state(NULL, &record), "availability test of a null handle", "false");
    expect_record("availability test of a null handle", record.code, &record, 1, invalid_handle);
    garble(&record);
    expect(!zarn_has_ip_address(device, &record), "zarn_has_ip_address on a device", "false");
    expect_record("zarn_has_ip_address on a device", record.code, &record, 20, no_interface);
    /* A per-kind availability test on another kind answers from that handle's schema. */
    zarn_handle_t *vsu = NULL;
    zarn_vsu_iterate(device, &vsu, true, NULL);
    garble(&record);
    expect(!zarn_has_kiv_state(vsu, &record), "zarn_has_kiv_state on a VSU handle", "false");
    expect_record("zarn_has_kiv_state on a VSU handle", record.code, &record, 20, no_interface);
    garble(&record);
    /* The lock is looked at before the kind of the handle: a restricted name gives 17 on a VSU,
       where an unrestricted one, as above, gives 20. */
    expect(!zarn_has_lifetime_ext_enabled(vsu, &record),
           "restricted zarn_has_lifetime_ext_enabled on a VSU handle", "false");
    expect_record("restricted zarn_has_lifetime_ext_enabled on a VSU handle", record.code, &record,
                  17, "lifetime_ext_enabled is not available.");
    zarn_destroy(&vsu, NULL);
    /* A value the card does not report: the getter answers the default without error, the
       availability test tells; a restricted name stays hidden while the library is locked. */
    garble(&record);
    expect(zarn_lifetime_ext_allow_enable(device, &record) == 0 && record.code == 0,
           "zarn_lifetime_ext_allow_enable of a card without it", "0 without error");
    garble(&record);
    expect(!zarn_has_lifetime_ext_allow_enable(device, &record),
           "zarn_has_lifetime_ext_allow_enable of a card without it", "false");
    expect_record("zarn_has_lifetime_ext_allow_enable of a card without it", record.code, &record,
                  17, "internal data is not available.");
    /* Shared accessors of restricted attributes answer while the library is locked. */
    garble(&record);
    (void)zarn_lifetime_ext_capable(device, &record);
    expect_record("zarn_lifetime_ext_capable (locked)", record.code, &record, 0, "");
}

/* ---- console output ---- */

/* What a call printed on one of the standard streams. */
struct capture {
    /* stream is the descriptor being redirected, saved a duplicate of where it led before, and
       file the scratch file the output goes to. */
    int stream, saved, file;
};

/* Returns 0 with nothing redirected when no scratch file can be made; otherwise capture_end must
   follow on the same record. A failed check reported in between would land in the scratch file
   while stderr is captured, so results are compared after the end. */
static int capture_begin(struct capture *c, int stream) {
    char path[] = "/tmp/blackbox-capture-XXXXXX";
    c->stream = stream;
    c->file = mkstemp(path);
    if (c->file < 0) {
        failed("capture", "no scratch file");
        return 0;
    }
    /* The name goes at once, and the open descriptors keep the file alive until they are closed,
       so nothing is left behind even if the run stops early. */
    unlink(path);
    /* Output still waiting in the stdio buffers has to leave before the switch, or it would end up
       in the scratch file. */
    fflush(stdout);
    fflush(stderr);
    c->saved = dup(stream);
    dup2(c->file, stream);
    return 1;
}

static void capture_end(struct capture *c, char *printed, size_t size) {
    /* Flushed while the stream still leads to the scratch file, otherwise the last text would
       appear on the real output and be absent from printed. */
    fflush(stdout);
    fflush(stderr);
    dup2(c->saved, c->stream);
    close(c->saved);
    /* Writing moved the offset that both descriptors share, so reading has to start from the
       beginning again. */
    lseek(c->file, 0, SEEK_SET);
    const ssize_t n = read(c->file, printed, size - 1);
    /* A failed or empty read gives the empty string; the byte for the terminator was kept free by
       size - 1. */
    printed[n > 0 ? n : 0] = '\0';
    close(c->file);
}

static void expect_printed(const char *what, const char *printed, const char *want) {
    if (strcmp(printed, want) != 0) {
        char detail[1200];
        snprintf(detail, sizeof detail, "printed \"%s\", expected \"%s\"", printed, want);
        failed(what, detail);
    }
}

/* The progress callback takes two caller words and the percentage. */
static void check_progress_callback(void) {
    struct capture c;
    char printed[512];
    if (!capture_begin(&c, STDOUT_FILENO)) {
        return;
    }
    progress_bar_callback(1, 2, 100); /* nothing drawn yet: ignored */
    progress_bar_callback(1, 2, -1);  /* no news */
    set_progress_message("Attaching");
    /* 45 percent of the 20 cells gives 45 * 20 / 100 = 9 filled ones; the caller words 7 and 8 do
       not appear in the output. */
    progress_bar_callback(7, 8, 45);
    progress_bar_callback(7, 8, 100);
    capture_end(&c, printed, sizeof printed);
    /* The second drawing first erases the 42 characters of the first. */
    const char *first = "Attaching: [=========           ] ( 45%) /";
    char want[256];
    const size_t length = strlen(first);
    memcpy(want, first, length);
    /* One backspace for each character of the first drawing takes the cursor back to the line's
       start; the finished line, ending in a newline, goes behind them at twice the length. */
    memset(want + length, '\b', length);
    strcpy(want + 2 * length, "Attaching: [====================] (100%)\n");
    expect_printed("progress_bar_callback", printed, want);
}

/* The banner: maker word, utility name and the build identification. */
static void check_banner(void) {
    const char *id = zarn_build_identification;
    const char *const release = "3.2.15.1699 brendal";
    const size_t prefix = strlen(release);
    /* The length is fixed first: the release text, one separator and 12 hexadecimal digits. The
       loop counts on it, because strchr also finds the terminator and would accept the end of a
       shorter text as a digit. */
    int revision_ok = strncmp(id, release, prefix) == 0 && strlen(id) == prefix + 13;
    for (size_t i = prefix + 1; revision_ok && i < prefix + 13; ++i) {
        revision_ok = strchr("0123456789abcdef", id[i]) != NULL;
    }
    expect(revision_ok, "zarn_build_identification", id);
    expect(strcmp(zarn_maker_word, "Trelvan") == 0, "zarn_maker_word", zarn_maker_word);

    FILE *stream = tmpfile();
    if (stream == NULL) {
        failed("print_utility_banner", "no scratch file");
        return;
    }
    const int written = print_utility_banner(stream, "qim-probe");
    char printed[256] = {0};
    /* A stream opened for update needs a repositioning between writing and reading; rewind does
       that and goes back to the first character. */
    rewind(stream);
    const size_t n = fread(printed, 1, sizeof printed - 1, stream);
    fclose(stream);
    char want[256];
    snprintf(want, sizeof want, "Trelvan qim-probe utility (%s)\n", id);
    expect_printed("print_utility_banner", printed, want);
    /* The return value counts characters as fprintf does; n is the number read back, which the
       buffer limits to 255. */
    expect(written == (int)n, "print_utility_banner", "returns the characters written");
}

/* Answers fed on standard input. */
static void check_confirmation(void) {
    /* The cases fix how an answer is read: maybe is not understood and brings the prompt again, Y
       and yes agree, no thanks refuses, and the end of the input without an answer counts as a
       refusal. A null prompt selects the standard question, and the preamble is printed once. */
    static const struct {
        const char *input;
        const char *preamble;
        const char *prompt;
        bool want;
        const char *printed;
    } cases[] = {
        {"maybe\nY\n", "About to erase.\n", NULL, true,
         "About to erase.\nDo you wish to continue [y/n]? Do you wish to continue [y/n]? "},
        {"no thanks\n", NULL, "Go? ", false, "Go? "},
        {"yes\n", NULL, NULL, true, "Do you wish to continue [y/n]? "},
        {"", "Last chance.\n", "Go? ", false, "Last chance.\nGo? "},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        FILE *input = tmpfile();
        if (input == NULL) {
            failed("confirm_continue", "no scratch file");
            return;
        }
        fputs(cases[i].input, input);
        /* The duplicated descriptor shares its offset with input, so the text must reach the file
           and the offset return to 0 before standard input is switched over. */
        fflush(input);
        rewind(input);
        const int saved_stdin = dup(STDIN_FILENO);
        dup2(fileno(input), STDIN_FILENO);
        /* Clears an end-of-file mark left by the case before, which could otherwise keep stdin
           from reading. */
        clearerr(stdin);
        struct capture c;
        if (!capture_begin(&c, STDOUT_FILENO)) {
            return;
        }
        const bool answer = confirm_continue(cases[i].preamble, cases[i].prompt);
        char printed[512];
        capture_end(&c, printed, sizeof printed);
        dup2(saved_stdin, STDIN_FILENO);
        close(saved_stdin);
        clearerr(stdin);
        fclose(input);
        char what[96];
        snprintf(what, sizeof what, "confirm_continue answered %zu", i);
        expect(answer == cases[i].want, what, "answer");
        expect_printed(what, printed, cases[i].printed);
    }
}

/* ---- size arguments ---- */

static void check_size_arguments(void) {
    /* Runs in the same order as the letters of BKMGTP%, as the message for 4M shows, which lists
       (Bytes, Kilobytes) for B and K; a null ends the list. */
    static const char *const names[] = {"Bytes",     "Kilobytes", "Megabytes", "Gigabytes",
                                        "Terabytes", "Petabytes", "Percent",   NULL};
    static const struct {
        const char *text;
        const char *units;
        int base2, units_required, zero_allowed;
        /* 0 for a parsed size, 2 for an argument the user got wrong, 1 for a unit letter the
           caller allows but the function does not know. */
        int want;
        /* In the cases, 10g with base2 is 10 * 2^30 = 10737418240 and 10G without it 10 * 10^9; 3k
           is 3 * 1024 = 3072. 20000000P would be 2 * 10^22, above the 64-bit maximum of about 1.8
           * 10^19, and is refused. */
        uint64_t bytes;
        uint32_t percent;
        /* Compared character by character, so it includes line breaks and indentation. Note that 0
           passes with zero_allowed, whereas 0K does not even then. */
        const char *message;
    } cases[] = {
        {"10", "BKMGTP%", 0, 1, 0, 2, 0, 0,
         "Invalid parameter '-s 10'.\n  Did you specify units?\n"},
        {"10", "BKMGTP%", 0, 0, 0, 0, 10, 0, ""},
        {"10g", "BKMGTP%", 1, 1, 0, 0, 10737418240ULL, 0, ""},
        {"10G", "BKMGTP%", 0, 1, 0, 0, 10000000000ULL, 0, ""},
        {"3k", "BK", 1, 1, 0, 0, 3072, 0, ""},
        {"10GB", "BKMGTP%", 0, 1, 0, 2, 0, 0, "Invalid unit specification 'GB'.\n"},
        {"50%", "BKMGTP%", 0, 1, 0, 0, 0, 50, ""},
        {"101%", "BKMGTP%", 0, 1, 0, 2, 0, 0,
         "Invalid argument '101%' for -s.  Percentage must be between 1% and 100%.\n"},
        {"0%", "BKMGTP%", 0, 1, 0, 2, 0, 0,
         "Invalid argument '0%' for -s. Size must be numeric and non-zero,\n"
         "    and must be less than 18446744073709551615\n"},
        {"20000000P", "BKMGTP%", 0, 1, 0, 2, 0, 0,
         "Invalid argument '20000000P' for -s. Size must be less than 18446\n"},
        {"18446744073709551615", "BKMGTP%", 0, 0, 0, 0, UINT64_MAX, 0, ""},
        {"0", "BKMGTP%", 0, 0, 1, 0, 0, 0, ""},
        {"0K", "BKMGTP%", 0, 0, 1, 2, 0, 0,
         "Invalid argument '0K' for -s. Size must be numeric.\n"
         "    and must be less than 18446744073709551615\n"},
        {"4M", "BK", 0, 1, 0, 2, 0, 0,
         "Argument -s has invalid units 'M'. Must be one of 'B','K'\n    (Bytes, Kilobytes)\n"},
        {"4X", "BKX", 0, 1, 0, 1, 0, 0, "Internal error, unhandled unit type: X.\n"},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        /* Starts true, and the numbers at 77, so that a success has to write all three outputs:
           50% gives percent 50 and bytes 0, while 10g gives its bytes and percent 0. */
        bool is_percent = true;
        uint32_t percent = 77;
        uint64_t bytes = 77;
        struct capture c;
        if (!capture_begin(&c, STDERR_FILENO)) {
            return;
        }
        const int got = parse_size_argument(cases[i].text, 's', cases[i].units, names, &is_percent,
                                            &percent, &bytes, cases[i].base2,
                                            cases[i].units_required, cases[i].zero_allowed);
        char printed[512];
        capture_end(&c, printed, sizeof printed);
        char what[96];
        snprintf(what, sizeof what, "parse_size_argument(\"%s\", \"%s\")", cases[i].text,
                 cases[i].units);
        expect(got == cases[i].want, what, "result");
        expect_printed(what, printed, cases[i].message);
        if (cases[i].want == 0) {
            expect(bytes == cases[i].bytes && percent == cases[i].percent &&
                       is_percent == (strchr(cases[i].text, '%') != NULL),
                   what, "outputs");
        } else {
            expect(bytes == 77 && percent == 77, what, "outputs untouched on failure");
        }
    }
}

/* ---- shutdown and the access code ---- */

static void check_fini_and_unlock(uint32_t access_code) {
    qim_error_t record;
    zarn_handle_t *device = NULL;
    zarn_handle_t *vsu = NULL;
    zarn_kiv_create_by_index(0, &device, NULL);
    zarn_vsu_iterate(device, &vsu, true, NULL);
    /* Called twice to show that a second shutdown does no harm; device and vsu stay allocated and
       are still to be destroyed by the caller. */
    zarn_fini();
    zarn_fini();
    /* Until a function of the VSU kind builds its schema again. */
    garble(&record);
    expect(zarn_vsu_state(vsu, &record) == 0, "zarn_vsu_state after zarn_fini", "0");
    expect_record("zarn_vsu_state after zarn_fini", record.code, &record, 20, no_interface);
    garble(&record);
    /* The same loss of the schema shows as 17 from the setter and as 20 from the getter. */
    expect_record("zarn_set_vsu_state after zarn_fini", zarn_set_vsu_state(vsu, 1, &record),
                  &record, 17, "vsu_state is not available.");
    garble(&record);
    expect(zarn_kiv_state(device, &record) == 0, "zarn_kiv_state after zarn_fini", "0");
    expect_record("zarn_kiv_state after zarn_fini", record.code, &record, 20, no_interface);
    zarn_destroy(&vsu, NULL);
    /* The surviving handle answers 20 until its kind's schema is built again. */
    garble(&record);
    expect(IS_EMPTY(zarn_serial_number(device, &record)), "shared getter after zarn_fini",
           "the empty text");
    expect_record("shared getter after zarn_fini", record.code, &record, 20, no_interface);

    garble(&record);
    expect_record("zarn_init with the access code", zarn_init(access_code, &record), &record, 0,
                  "");
    zarn_handle_t *fresh = NULL;
    /* Creating a device handle builds the schema of the kind again, so the older handle answers
       too without being created anew. */
    zarn_kiv_create_by_index(0, &fresh, NULL);
    garble(&record);
    expect(strcmp(zarn_serial_number(device, &record), "KV1411Z0101") == 0,
           "shared getter after the schema is built again", "answers");
    garble(&record);
    (void)zarn_lifetime_ext_enabled(device, &record);
    expect_record("restricted getter (unlocked)", record.code, &record, 0, "");
    garble(&record);
    expect_record("zarn_set_selected_leb (unlocked)", zarn_set_selected_leb(device, 12, &record),
                  &record, 0, "");
    expect(zarn_selected_leb(device, &record) == 12 && record.code == 0,
           "zarn_selected_leb after the setter", "the new number");
    /* Lifetime extension: the card's allow flags decide; a change reads back. */
    const int allow_known = zarn_has_lifetime_ext_allow_enable(device, NULL);
    /* The getter answers 0 both for a flag that is 0 and for one the card does not report;
       allow_known tells the two apart and is needed to choose between 12 and 25 below. */
    const int allow_enable = zarn_lifetime_ext_allow_enable(device, NULL);
    garble(&record);
    const qim_error_code_t enabled = zarn_set_lifetime_ext_enabled(device, 1, &record);
    if (!allow_known) {
        expect_record("zarn_set_lifetime_ext_enabled (allow flag missing)", enabled, &record, 12,
                      "Missing lifetime_ext_allow_enable required to perform function. "
                      "[lifetime_ext_allow_enable is not available.].");
    } else if (allow_enable) {
        expect_record("zarn_set_lifetime_ext_enabled (allowed)", enabled, &record, 0, "");
        expect(zarn_lifetime_ext_enabled(device, NULL) == 1, "zarn_set_lifetime_ext_enabled",
               "reads back");
    } else {
        expect_record("zarn_set_lifetime_ext_enabled (not allowed)", enabled, &record, 25,
                      "The requested operation is not supported on this device. No changes "
                      "were made to this device.");
    }
    garble(&record);
    /* Setting the date does not depend on the allow flag: success is expected after all three
       outcomes above. */
    expect_record("zarn_set_lifetime_ext_target_date",
                  zarn_set_lifetime_ext_target_date(device, 1700000000, &record), &record, 0, "");
    expect(zarn_lifetime_ext_target_date(device, &record) == 1700000000 && record.code == 0,
           "zarn_set_lifetime_ext_target_date", "reads back");
    garble(&record);
    /* The lock belongs to the library and not to a handle: fresh was made while it was open and is
       refused all the same. */
    expect_record("zarn_init without a code locks again", zarn_init(0, &record), &record, 0, "");
    garble(&record);
    (void)zarn_lifetime_ext_enabled(fresh, &record);
    expect_record("restricted getter (locked again)", record.code, &record, 17,
                  "lifetime_ext_enabled is not available.");
    zarn_destroy(&device, NULL);
    zarn_destroy(&fresh, NULL);
}

/*
 * The altered system: node 1 answers as another kind of device, node 2 speaks another
 * interface version, node 3 refuses to open with EACCES and node 0's beacon request fails
 * once with EBUSY; node 254 is present.
 */
static int check_altered_system(void) {
    qim_error_t record;
    garble(&record);
    expect_record("zarn_init(0)", zarn_init(0, &record), &record, 0, "");
    /* Creation by name tells the reasons apart: another kind of device gives 99 with the path in
       the text, a different interface version looks like a device that is not there, and a refused
       open gives 3. */
    static const struct {
        const char *path;
        qim_error_code_t want;
        const char *text;
    } nodes[] = {
        {"/dev/zcd1", 99, "Device '/dev/zcd1' is not a control device."},
        {"/dev/zcd2", 2, "Device not found."},
        {"/dev/zcd3", 3, "Permission denied."},
    };
    for (size_t i = 0; i < sizeof nodes / sizeof nodes[0]; ++i) {
        zarn_handle_t *out = (zarn_handle_t *)&record;
        garble(&record);
        expect_record(nodes[i].path, zarn_kiv_create_by_name(nodes[i].path, &out, &record), &record,
                      nodes[i].want, nodes[i].text);
        expect(out == NULL, nodes[i].path, "out null");
    }
    /* The walk skips the nodes that fail their open or version check, silently, and ends
       after the last index, 254. */
    static const char *const walk[] = {"/dev/zcd0", "/dev/zcd1", "/dev/zcd254"};
    /* /dev/zcd1 is part of the walk although creating it by name is refused: the walk does not
       reject a node for being another kind of device. */
    zarn_handle_t *cursor = NULL;
    size_t seen = 0;
    garble(&record);
    while (zarn_kiv_iterate(&cursor, true, &record)) {
        const char *path = zarn_ctrl_dev_path(cursor, NULL);
        /* seen < 3 is tested before walk is indexed, so a surplus node counts as a failure and not
           as a read past the array. */
        expect(seen < 3 && strcmp(path, walk[seen]) == 0, "zarn_kiv_iterate of the altered system",
               path);
        ++seen;
    }
    expect(seen == 3 && cursor == NULL, "zarn_kiv_iterate of the altered system",
           "nodes 0, 1 and 254");
    expect_record("zarn_kiv_iterate of the altered system", record.code, &record, 0, "");

    zarn_handle_t *device = NULL;
    zarn_kiv_create_by_index(0, &device, NULL);
    garble(&record);
    /* The first request meets the one-time EBUSY and answers 32. The setter opens the handle
       itself and has to close it on this path too; repeated, the same call succeeds. */
    expect_record("failed beacon request", zarn_set_beacon_state(device, 1, &record), &record, 32,
                  "The device is busy.");
    expect(!zarn_is_handle_open(device, NULL), "failed beacon request", "the handle closed again");
    garble(&record);
    expect_record("beacon request", zarn_set_beacon_state(device, 1, &record), &record, 0, "");
    expect(zarn_beacon_state(device, &record) == 1 && record.code == 0, "beacon request",
           "the new value is cached");
    /* The preallocation switch goes through the driver parameter and reads back. */
    for (int value = 1; value >= 0; --value) {
        garble(&record);
        expect_record("zarn_set_prealloc_enabled",
                      zarn_set_prealloc_enabled(device, value, &record), &record, 0, "");
        expect(zarn_prealloc_enabled(device, NULL) == value, "zarn_set_prealloc_enabled",
               "the new value");
        /* The read before this may come from the cache; with the cache cleared the next one has to
           fetch the value from the driver. */
        zarn_clear_cache(device, NULL);
        expect(zarn_prealloc_enabled(device, NULL) == value, "zarn_set_prealloc_enabled",
               "the value loaded again");
    }
    zarn_destroy(&device, NULL);
    return 0;
}

/* Setters open the node first: a node that is gone answers the open's code. */
static void check_setters_on_a_lost_node(const char *simulator, uint32_t access_code) {
    const char *state = getenv("ZCDSIM_DIR");
    zarn_handle_t *device = NULL;
    /* Made while the node is still there; creation on a lost node would already fail. */
    zarn_kiv_create_by_index(0, &device, NULL);
    /* Unlocked first, because a locked library would answer 17 to the selected_leb setter, and the
       failing open would not show. */
    zarn_init(access_code, NULL);
    char command[1024];
    snprintf(command, sizeof command, "'%s' node '%s' 0 absent", simulator, state);
    expect(state != NULL && system(command) == 0, "lost node", "the node removed");
    qim_error_t record;
    garble(&record);
    expect_record("zarn_set_beacon_state on a lost node", zarn_set_beacon_state(device, 1, &record),
                  &record, 2, "Device not found.");
    garble(&record);
    expect_record("zarn_set_selected_leb on a lost node", zarn_set_selected_leb(device, 9, &record),
                  &record, 2, "Device not found.");
    expect(zarn_selected_leb(device, NULL) != 9, "zarn_set_selected_leb on a lost node",
           "nothing changed");
    /* The node has to come back for the checks that run after this one, and the library is locked
       again below. */
    snprintf(command, sizeof command, "'%s' node '%s' 0 present", simulator, state);
    expect(state != NULL && system(command) == 0, "lost node", "the node back");
    zarn_init(0, NULL);
    zarn_destroy(&device, NULL);
}

/* Detach and attach node 0 through the operation functions. */
static void check_operation_runs(void) {
    zarn_handle_t *device = NULL;
    zarn_kiv_create_by_index(0, &device, NULL);
    /* The order counts: attaching needs the detached state that the first run leaves, since an
       attached device answers 26, and the pair ends with node 0 attached. */
    static const struct {
        const char *name;
        qim_error_code_t (*create)(zarn_handle_t *, zarn_handle_t **, qim_error_t *);
        uint64_t state_after;
    } runs[] = {
        {"detach", zarn_kiv_detach_create, ZARN_KIV_STATE_DETACHED},
        {"attach", zarn_kiv_attach_create, ZARN_KIV_STATE_ATTACHED},
    };
    for (size_t i = 0; i < sizeof runs / sizeof runs[0]; ++i) {
        zarn_handle_t *operation = NULL;
        qim_error_t record;
        expect(runs[i].create(device, &operation, NULL) == 0 && operation != NULL, runs[i].name,
               "created");
        garble(&record);
        expect_record(runs[i].name, zarn_op_start(operation, &record), &record, 0, "");
        garble(&record);
        expect_record(runs[i].name, zarn_op_wait_for_result(operation, &record), &record, 0, "");
        expect(!zarn_op_is_running(operation) && zarn_op_get_progress_percent(operation) == 100,
               runs[i].name, "finished: not running, progress 100");
        /* The operation changes the state in the driver while device may hold an older one in its
           cache, so the cache is cleared before the state is read. */
        zarn_clear_cache(device, NULL);
        expect(zarn_kiv_state(device, NULL) == runs[i].state_after, runs[i].name,
               "the device's new state");
        garble(&record);
        expect_record(runs[i].name, zarn_destroy(&operation, &record), &record, 0, "");
    }
    zarn_destroy(&device, NULL);
}

/* A failed driver request answers the SDK code of its errno. */
static void check_errno_codes(const char *simulator) {
    /* Several errnos share a code: ENOENT, ENXIO and ENODEV become 2, ENOTTY and EOPNOTSUPP become
       11. The names go to the simulator as text, so no numeric values appear here. */
    static const struct {
        const char *errno_name;
        qim_error_code_t want;
        const char *text;
    } cases[] = {
        {"EPERM", 25,
         "The requested operation is not supported on this device. No changes were made to this "
         "device."},
        {"ENOENT", 2, "Device not found."},
        {"EINTR", 23, "Canceled."},
        {"EIO", 35, "Failed to read from or write to the device."},
        {"ENXIO", 2, "Device not found."},
        {"ENOMEM", 6, "Out of memory."},
        {"EACCES", 3, "Permission denied."},
        {"EBUSY", 32, "The device is busy."},
        {"ENODEV", 2, "Device not found."},
        {"EINVAL", 36, "Invalid input."},
        {"ENOTTY", 11, "Internal failure."},
        {"EOPNOTSUPP", 11, "Internal failure."},
    };
    /* The location of the simulated system comes from the environment; without it there is nothing
       to give faults to, and the run is counted as failed instead of skipped. */
    const char *state = getenv("ZCDSIM_DIR");
    if (state == NULL) {
        failed("errno codes", "not run under the simulator");
        return;
    }
    zarn_handle_t *device = NULL;
    zarn_kiv_create_by_index(0, &device, NULL);
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        char command[1024];
        /* The code in the command is the request that zarn_set_beacon_state sends, so the fault
           set for node 0 hits the setter call below. */
        snprintf(command, sizeof command, "'%s' fault '%s' --node 0 0xc0086811 %s", simulator,
                 state, cases[i].errno_name);
        /* A command that fails is counted and the case left out, because without the fault the
           request below could succeed and report a misleading second failure. */
        if (system(command) != 0) {
            failed("errno codes", command);
            continue;
        }
        char what[96];
        snprintf(what, sizeof what, "beacon request failing with %s", cases[i].errno_name);
        qim_error_t record;
        garble(&record);
        expect_record(what, zarn_set_beacon_state(device, 0, &record), &record, cases[i].want,
                      cases[i].text);
    }
    zarn_destroy(&device, NULL);
}

/* Two modes for separate systems: altered with the simulator program and an access code, or the
   access code alone for the default system. Exit status 0 means that no check failed, 1 that some
   did, and 2 that the arguments were wrong. */
int main(int argc, char **argv) {
    if (argc == 4 && strcmp(argv[1], "altered") == 0) {
        /* Runs before the errno cases because both send beacon requests: the one-time EBUSY has to
           be used up by the check that expects it. */
        check_altered_system();
        check_errno_codes(argv[2]);
        check_setters_on_a_lost_node(argv[2], (uint32_t)strtoul(argv[3], NULL, 0));
        check_operation_runs();
        if (failures != 0) {
            fprintf(stderr, "%d checks failed\n", failures);
            return 1;
        }
        return 0;
    }
    if (argc != 2) {
        fprintf(stderr, "usage: %s <access code> | altered <simulator> <access code>\n", argv[0]);
        return 2;
    }
    /* Base 0 lets the code be given in decimal or, with 0x, in hexadecimal; text that is no number
       becomes 0, which leaves the library locked. */
    const uint32_t access_code = (uint32_t)strtoul(argv[1], NULL, 0);
    check_error_records();
    check_version_queries();
    check_size_arguments();
    check_progress_callback();
    check_banner();
    check_confirmation();

    /* Nothing waits for zarn_init: a device handle can be had and read before it. */
    zarn_handle_t *early = NULL;
    qim_error_t record;
    garble(&record);
    expect(zarn_is_driver_loaded(), "zarn_is_driver_loaded before zarn_init", "true");
    expect_record("zarn_kiv_create_by_index before zarn_init",
                  zarn_kiv_create_by_index(0, &early, &record), &record, 0, "");
    expect(strcmp(zarn_serial_number(early, NULL), "KV1411Z0101") == 0,
           "zarn_serial_number before zarn_init", "answers");
    zarn_destroy(&early, NULL);

    garble(&record);
    expect_record("zarn_init(0)", zarn_init(0, &record), &record, 0, "");
    expect(zarn_is_driver_loaded(), "zarn_is_driver_loaded", "true");

    zarn_handle_t *device = NULL;
    zarn_handle_t *vsu = NULL;
    expect(zarn_kiv_create_by_index(0, &device, NULL) == 0 && device != NULL, "device handle",
           "created");
    expect(zarn_vsu_iterate(device, &vsu, true, NULL) && vsu != NULL, "VSU handle",
           "the first VSU of node 0");
    if (device == NULL) {
        return 1;
    }
    /* device and vsu are shared by several checks from here on, so a check must leave them alive
       and the device closed: the handle table, for one, expects a closed device handle. */
    check_destroy_and_open();
    check_handle_table(device, vsu);
    check_persistent_paths(device, vsu);
    check_device_creation(vsu);
    check_device_iteration(vsu);
    check_compare(vsu);
    check_vsu_kind(device);
    check_availability_record(device);
    check_operations(device);
    check_string_lifetime();
    zarn_destroy(&vsu, NULL);
    zarn_destroy(&device, NULL);
    check_fini_and_unlock(access_code);

    if (failures != 0) {
        fprintf(stderr, "%d checks failed\n", failures);
        return 1;
    }
    return 0;
}
