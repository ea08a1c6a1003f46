// The create body shared by the attach and detach exports: record cleared, the kind's
// schema built, the device handle checked, the operation allocated on it.
#ifndef ZARN_API_KIV_ATTACH_API_HPP
#define ZARN_API_KIV_ATTACH_API_HPP

#include <zarn/error.h>
#include <zarn/handle.h>

#include <new>

#include "zarn/core/error.hpp"
#include "zarn/handles/exception_guard.hpp"
#include "zarn/handles/handle_base.hpp"
#include "zarn/handles/kiv_handle.hpp"

namespace zarn {

// 6 when the schema cannot be built; 1 (out not written) for a null handle or one that is
// not a device handle; 36 for a null out pointer; 6 with *out null when the operation
// cannot be allocated; else 0 with the new operation in *out.
template <typename Operation>
qim_error_code_t create_kiv_operation(zarn_handle_t *device, zarn_handle_t **out, qim_error_t *err,
                                      bool (*build_schema)()) {
    clear_error_record(err);
    if (!build_schema()) {
        return set_error_plain(err::out_of_memory, err);
    }
    kiv_handle *kiv = as_kiv_handle(handle_from_opaque(device));
    if (kiv == nullptr) {
        return set_error_plain(err::invalid_handle, err);
    }
    if (out == nullptr) {
        return set_error_plain(err::invalid_input, err);
    }
    *out = nullptr;
    return guard_code(err, [&]() -> qim_error_code_t {
        Operation *made = new Operation(*kiv);
        *out = to_opaque(made);
        return check_new_handle(made, err);
    });
}

}  // namespace zarn

#endif
