// Exported library start and shutdown, handle destruction and the SDK version queries.
#include <zarn/lifecycle.h>
#include <zarn/uzcd.h>

#include <cerrno>

#include "qim/driver/uzcd.hpp"
#include "zarn/api/platform_init.hpp"
#include "zarn/core/error.hpp"
#include "zarn/handles/access_code.hpp"
#include "zarn/handles/fini_registry.hpp"
#include "zarn_build_config.h"

using namespace zarn;

extern "C" {

// Starts and stops the library and answers questions about its build. Start runs the platform
// step, stores the access code and then probes the driver, turning the probe's errno-style result
// into a library code. Shutdown runs the registered callbacks before the fini functions. The
// version and flag queries need no start and skip null pointers.
qim_error_code_t zarn_init(uint32_t access_code, qim_error_t *err) {
    clear_error_record(err);
    qim_error_code_t code = platform_init(err);
    if (code != 0) {
        return code;
    }
    // Stored before the probe: a client without a driver still gets its access rights.
    store_access_code(access_code);
    switch (uzcd_driver_probe()) {
        case 0:
            return 0;
        case EACCES:
            return set_error_plain(err::permission_denied, err);
        // Every other non-zero result lands here: ENOENT, for instance, is reported as
        // driver_not_loaded. The access code stays stored in this case too.
        default:
            return set_error_plain(err::driver_not_loaded, err);
    }
}

void zarn_fini(void) {
    run_fini_callbacks();
    run_fini_functions();
}

bool zarn_is_driver_loaded(void) {
    return uzcd_driver_loaded();
}

// Each pointer is tested on its own, so a caller who wants only the major number can pass null for
// the other three.
void zarn_get_sdk_versions(uint32_t *major, uint32_t *minor, uint32_t *micro, uint32_t *build) {
    if (major != nullptr) {
        *major = ZARN_VERSION_MAJOR;
    }
    if (minor != nullptr) {
        *minor = ZARN_VERSION_MINOR;
    }
    if (micro != nullptr) {
        *micro = ZARN_VERSION_MICRO;
    }
    if (build != nullptr) {
        *build = ZARN_BUILD_NUMBER;
    }
}

void zarn_get_sdk_bridge_support(bool *supported) {
    if (supported != nullptr) {
        *supported = true;
    }
}

void zarn_get_sdk_build_flags(uint32_t *flags) {
    if (flags != nullptr) {
        *flags = 0;
    }
}

}  // extern "C"
