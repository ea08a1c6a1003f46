// Exported operation functions: thin C wrappers over the operation protocol.
#include <zarn/operation.h>

#include "zarn/core/error.hpp"
#include "zarn/handles/operation_handle.hpp"

extern "C" {

// Lets C callers start an operation, wait for it and poll it, by converting the opaque handle and
// calling the operation protocol. Start and wait clear the record and answer invalid_handle when
// the conversion gives null. The two polling calls have no record and fall back to a plain value.
ZARN_EXPORT qim_error_code_t zarn_op_start(zarn_handle_t *operation, qim_error_t *err) {
    zarn::clear_error_record(err);
    zarn::operation_handle *op = zarn::operation_handle_from_opaque(operation);
    if (op == nullptr) {
        return zarn::set_error_plain(zarn::err::invalid_handle, err);
    }
    return zarn::start_operation(*op);
}

ZARN_EXPORT qim_error_code_t zarn_op_wait_for_result(zarn_handle_t *operation, qim_error_t *err) {
    zarn::clear_error_record(err);
    zarn::operation_handle *op = zarn::operation_handle_from_opaque(operation);
    if (op == nullptr) {
        return zarn::set_error_plain(zarn::err::invalid_handle, err);
    }
    return zarn::operation_wait_for_result(*op, err);
}

// A handle that is not an operation gives 0, which a caller cannot tell from an operation that has
// made no progress yet.
ZARN_EXPORT uint8_t zarn_op_get_progress_percent(zarn_handle_t *operation) {
    zarn::operation_handle *op = zarn::operation_handle_from_opaque(operation);
    return op == nullptr ? 0 : zarn::operation_progress_percent(*op);
}

// The null test must stay on the left, since the right side dereferences op.
ZARN_EXPORT bool zarn_op_is_running(zarn_handle_t *operation) {
    zarn::operation_handle *op = zarn::operation_handle_from_opaque(operation);
    return op != nullptr && zarn::operation_is_running(*op);
}

}  // extern "C"
