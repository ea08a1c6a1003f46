// Exported error functions: thin C wrappers over the library's error records.
#include <zarn/error.h>

#include <cstdarg>

#include "zarn/core/error.hpp"

extern "C" {

ZARN_EXPORT qim_error_code_t zarn_set_error(qim_error_code_t code, qim_error_t *record) {
    return zarn::set_error_plain(code, record);
}

// There is no format parameter: the message text is found from `code`, so the extra arguments must
// match in number and type what that text expects.
ZARN_EXPORT qim_error_code_t zarn_set_errorf(qim_error_code_t code, qim_error_t *record, ...) {
    va_list args;
    va_start(args, record);
    zarn::set_error_formatted_v(code, record, args);
    va_end(args);
    // The caller's own code is handed back, which allows `return zarn_set_errorf(...)` in one
    // statement.
    return code;
}

ZARN_EXPORT int zarn_register_error_messages(qim_error_code_t base,
                                             error_message_provider provider) {
    return zarn::process_error_providers().register_provider(base, provider);
}

}  // extern "C"
