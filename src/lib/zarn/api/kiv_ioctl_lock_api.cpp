// The exported functions of the driver ioctl lock kind: creation by node name, the four lock
// operations, and owner_pid's getter and availability test generated from the catalogue
// (see <zarn/kiv_ioctl_lock.h>).
#include <zarn/fields.h>
#include <zarn/kiv_ioctl_lock.h>
#include <zarn/kiv_ioctl_lock_accessors.h>

#include <utility>

#include "zarn/api/catalogue_accessors.hpp"
#include "zarn/api/kind_entry.hpp"
#include "zarn/core/catalogue.hpp"
#include "zarn/core/catalogue_scopes.h"
#include "zarn/core/error.hpp"
#include "zarn/handles/exception_guard.hpp"
#include "zarn/handles/kind_blocks.hpp"
#include "zarn/handles/kiv_ioctl_lock_handle.hpp"
#include "zarn/handles/typed_access.hpp"

using namespace zarn;

namespace {

// The common front of the operations (record, schema 6, lock handle 1 with the out bool
// unwritten), then the operation.
template <typename Operation>
qim_error_code_t run_on_lock(zarn_handle_t *handle, qim_error_t *err, Operation &&operation) {
    return run_kind_operation(kiv_ioctl_lock_build_schema, as_kiv_ioctl_lock_handle, handle, err,
                              std::forward<Operation>(operation));
}

// The same for the operations that answer a bool: a null out is refused before the driver
// is asked, so that no lock is taken without the caller learning of it.
template <typename Operation>
qim_error_code_t run_with_answer(zarn_handle_t *handle, bool *out, qim_error_t *err,
                                 Operation &&operation) {
    return run_on_lock(handle, err, [&](kiv_ioctl_lock_handle &lock) {
        return out == nullptr ? set_error_plain(err::invalid_input, err) : operation(lock, out);
    });
}

}  // namespace

extern "C" {

qim_error_code_t zarn_kiv_ioctl_lock_create_by_name(const char *name, zarn_handle_t **out,
                                                    qim_error_t *err) {
    return create_into<kiv_ioctl_lock_handle>(
        kiv_ioctl_lock_build_schema, out, err, [&](kiv_ioctl_lock_handle **made) {
            return kiv_ioctl_lock_create_by_name(made, err, name);
        });
}

qim_error_code_t zarn_kiv_ioctl_lock_acquire(zarn_handle_t *lock, bool *acquired,
                                             qim_error_t *err) {
    return run_with_answer(lock, acquired, err, [&](kiv_ioctl_lock_handle &h, bool *out) {
        return h.ioctl_lock_acquire(out, err);
    });
}

qim_error_code_t zarn_kiv_ioctl_lock_query(zarn_handle_t *lock, bool *locked, qim_error_t *err) {
    return run_with_answer(lock, locked, err, [&](kiv_ioctl_lock_handle &h, bool *out) {
        return h.ioctl_lock_query(out, err);
    });
}

qim_error_code_t zarn_kiv_ioctl_lock_release(zarn_handle_t *lock, qim_error_t *err) {
    return run_on_lock(lock, err,
                       [&](kiv_ioctl_lock_handle &h) { return h.ioctl_lock_release(err); });
}

qim_error_code_t zarn_kiv_ioctl_lock_clear_lock(zarn_handle_t *lock, qim_error_t *err) {
    return run_on_lock(lock, err,
                       [&](kiv_ioctl_lock_handle &h) { return h.ioctl_lock_clear(err); });
}

#define ZARN_FIELD(id, ENUM, prefix, name, text, type, restricted, scope, getter, setter) \
    ZARN_ACCESSOR_IF_SCOPE(kiv_ioctl_lock, scope, getter,                                 \
                           ZARN_ROW_GETTERS(type, prefix, name, id, scope))
#include <zarn/catalogue.def>

}  // extern "C"
