// Exported functions that work on a handle of any kind.
#include <zarn/handle.h>

#include "zarn/core/error.hpp"
#include "zarn/handles/access_handle.hpp"
#include "zarn/handles/cachable_handle.hpp"
#include "zarn/handles/exception_guard.hpp"
#include "zarn/handles/handle_base.hpp"

using namespace zarn;

extern "C" {

// Works for any kind, since the call goes through the base class; the object's own open decides
// what happens and which code comes back.
qim_error_code_t zarn_open(zarn_handle_t *handle, qim_error_t *err) {
    clear_error_record(err);
    handle_base *object = handle_from_opaque(handle);
    if (object == nullptr) {
        return set_error_plain(err::invalid_handle, err);
    }
    return guard_code(err, [&] { return object->open(err); });
}

qim_error_code_t zarn_close(zarn_handle_t *handle, qim_error_t *err) {
    clear_error_record(err);
    handle_base *object = handle_from_opaque(handle);
    if (object == nullptr) {
        return set_error_plain(err::invalid_handle, err);
    }
    return guard_code(err, [&] { return object->close(err); });
}

// Unlike its neighbours, this query does not clear the record first, and a null handle gives false
// without setting an error. What the record held before the call can therefore still be there
// afterwards.
bool zarn_is_handle_open(zarn_handle_t *handle, qim_error_t *err) {
    handle_base *object = handle_from_opaque(handle);
    if (object == nullptr) {
        return false;
    }
    return guard_value(err, false, [&] { return object->is_open(err); });
}

qim_error_code_t zarn_clear_cache(zarn_handle_t *handle, qim_error_t *err) {
    clear_error_record(err);
    // One test covers two cases: the cast yields null for a null handle and for a kind that does
    // not derive from cachable_handle. Both are answered with 1.
    auto *cachable = dynamic_cast<cachable_handle *>(handle_from_opaque(handle));
    if (cachable == nullptr) {
        return set_error_plain(err::invalid_handle, err);
    }
    return guard_code(err, [&] { return cachable->clear_cache(err); });
}

qim_error_code_t zarn_persistent_paths(zarn_handle_t *handle, const char ***paths, uint16_t *count,
                                       qim_error_t *err) {
    clear_error_record(err);
    // The same pattern with access_handle: kinds that do not derive from it are refused before
    // `paths` and `count` are touched, and neither pointer is checked at this level.
    auto *accessible = dynamic_cast<access_handle *>(handle_from_opaque(handle));
    if (accessible == nullptr) {
        return set_error_plain(err::invalid_handle, err);
    }
    return guard_code(err, [&] { return accessible->persistent_paths(paths, count, err); });
}

}  // extern "C"
