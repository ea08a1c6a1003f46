/*
 * A plain C client of libzarn, run under the simulator by CTest:
 *   lifecycle_client <expected zarn_init result>
 * It starts the library with access code 0 and checks the answer (27 with "The driver is
 * not loaded." when no compatible node exists, 0 otherwise), the driver probe, and then
 * every shared accessor that the catalogue lists: each getter and availability test must
 * be exported under its catalogue name (taking its address makes a missing one fail the
 * link) and must refuse a null handle with error 1 and the type's default.
 */
#include <zarn/zarn.h>

#include "zarn/core/catalogue_scopes.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int failures = 0;

static void expect(int ok, const char *what, const char *name) {
    if (!ok) {
        ++failures;
        fprintf(stderr, "FAILED: %s (%s)\n", what, name);
    }
}

#define DEFAULT_IS_U8(value) ((value) == 0)
#define DEFAULT_IS_U16(value) ((value) == 0)
#define DEFAULT_IS_U32(value) ((value) == 0)
#define DEFAULT_IS_U64(value) ((value) == 0)
#define DEFAULT_IS_TIMESTAMP(value) ((value) == 0)
#define DEFAULT_IS_FLOAT(value) ((value) == 0.0f)
#define DEFAULT_IS_STRING(value) ((value) != NULL && (value)[0] == '\0')

static void check_shared_accessors(void) {
    qim_error_t record;
#define ZARN_FIELD(id, ENUM, prefix, name, text, type, restricted, scope, getter, setter) \
    ZARN_ACCESSOR_IF_SHARED(                                                              \
        scope, getter, memset(&record, 'x', sizeof record);                               \
        expect(ZARN_ACCESSOR_CAT(DEFAULT_IS_, type)(zarn_##name(NULL, &record)),          \
               "getter of a null handle answers the default", #name);                     \
        expect(record.code == ZARN_ERR_INVALID_HANDLE &&                                  \
                   strcmp(record.message, "Invalid handle.") == 0,                        \
               "getter of a null handle sets 1", #name);                                  \
        memset(&record, 0, sizeof record);                                                \
        expect(!zarn_has_##name(NULL, &record) && record.code == ZARN_ERR_INVALID_HANDLE, \
               "availability test of a null handle is false with 1", #name);)
#include <zarn/catalogue.def>
}

int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s <expected zarn_init result>\n", argv[0]);
        return 2;
    }
    const qim_error_code_t expected = strtoull(argv[1], NULL, 10);
    qim_error_t record;
    memset(&record, 'x', sizeof record);
    const qim_error_code_t code = zarn_init(0, &record);
    expect(code == expected && record.code == expected, "zarn_init answer", argv[1]);
    expect(strcmp(record.message,
                  expected == ZARN_ERR_DRIVER_NOT_LOADED ? "The driver is not loaded." : "") == 0,
           "zarn_init message", record.message);
    expect(zarn_is_driver_loaded() == (expected == ZARN_ERR_SUCCESS), "zarn_is_driver_loaded",
           argv[1]);

    check_shared_accessors();

    zarn_fini();
    zarn_fini();
    if (failures != 0) {
        fprintf(stderr, "%d failure(s)\n", failures);
        return 1;
    }
    printf("ok\n");
    return 0;
}
