/*
 * A C client that includes only the umbrella header. Its build is the first check: with
 * -Wmissing-prototypes and implicit declarations refused, every call below needs a declaration
 * written in a public header. Its run checks that the accessors it calls exist in the library
 * and answer a null handle, and that each error-code name stands for the message its header
 * comment gives.
 */
#include <zarn/zarn.h>

#include <stdio.h>
#include <string.h>

static int failures = 0;

static void expect(int ok, const char *what) {
    if (!ok) {
        ++failures;
        fprintf(stderr, "FAILED: %s\n", what);
    }
}

/* Accessors from each generated header: a getter and an availability test refuse a null
 * handle with ZARN_ERR_INVALID_HANDLE. */
static void check_null_handle(void) {
    qim_error_t err;
    expect(strcmp(zarn_serial_number(NULL, &err), "") == 0 &&
               err.code == ZARN_ERR_INVALID_HANDLE,
           "zarn_serial_number(NULL)");
    expect(!zarn_has_pcie_link_lanes(NULL, &err) && err.code == ZARN_ERR_INVALID_HANDLE,
           "zarn_has_pcie_link_lanes(NULL)");
    expect(zarn_sector_count(NULL, &err) == 0 && err.code == ZARN_ERR_INVALID_HANDLE,
           "zarn_sector_count(NULL)");
    expect(zarn_kiv_state(NULL, &err) == 0 && err.code == ZARN_ERR_INVALID_HANDLE,
           "zarn_kiv_state(NULL)");
    expect(zarn_set_beacon_state(NULL, 1, &err) == ZARN_ERR_INVALID_HANDLE,
           "zarn_set_beacon_state(NULL)");
    expect(!zarn_has_vsu_state(NULL, &err) && err.code == ZARN_ERR_INVALID_HANDLE,
           "zarn_has_vsu_state(NULL)");
    expect(!zarn_has_power_limit_watts(NULL, &err) && err.code == ZARN_ERR_INVALID_HANDLE,
           "zarn_has_power_limit_watts(NULL)");
    expect(!zarn_has_is_kiv(NULL, &err) && err.code == ZARN_ERR_INVALID_HANDLE,
           "zarn_has_is_kiv(NULL)");
}

/* A name must give the message of its own code, not of a neighbour. */
static void check_code_names(void) {
    static const struct {
        qim_error_code_t code;
        const char *message;
    } cases[] = {
        {ZARN_ERR_SUCCESS, ""},
        {ZARN_ERR_INVALID_HANDLE, "Invalid handle."},
        {ZARN_ERR_DEVICE_NOT_FOUND, "Device not found."},
        {ZARN_ERR_DEVICE_NOT_DETACHED, "The device is not detached."},
        {ZARN_ERR_ALREADY_IN_STATE, "The device is already in the requested state."},
        {ZARN_ERR_DRIVER_NOT_LOADED, "The driver is not loaded."},
        {ZARN_ERR_DEVICE_BUSY, "The device is busy."},
        {ZARN_ERR_PHYSICAL_WRITES_LIMIT,
         "This device is past the physical writes limit for this operation."},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        qim_error_t err;
        expect(zarn_set_error(cases[i].code, &err) == cases[i].code &&
                   strcmp(err.message, cases[i].message) == 0,
               cases[i].message);
    }
}

int main(void) {
    check_null_handle();
    check_code_names();
    if (failures != 0) {
        fprintf(stderr, "%d failures\n", failures);
        return 1;
    }
    puts("public C client: all checks passed");
    return 0;
}
