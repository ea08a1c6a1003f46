// The creation shared by the operations that work on their own copy of the caller's device
// handle (format, sure-erase): the record cleared, the kind's schema built, the device
// checked, the copy made, and the operation constructed over it.
#pragma once

#include <zarn/error.h>
#include <zarn/handle.h>
#include <zarn/lifecycle.h>

#include "zarn/core/error.hpp"
#include "zarn/handles/exception_guard.hpp"
#include "zarn/handles/kiv_handle.hpp"

namespace zarn {

// 1 for a handle that is not a device handle (*out not written), 36 for a null out; the
// copy's failure, since without its own device the operation could never run, with *out
// null when `out_null_without_copy` and else not written; 6 with *out null when the
// operation cannot be allocated. `Operation` takes ownership of the copy.
template <typename Operation>
qim_error_code_t create_over_device_copy(bool (*build_schema)(), zarn_handle_t *device,
                                         zarn_handle_t **out, qim_error_t *err,
                                         bool out_null_without_copy) {
    clear_error_record(err);
    if (!build_schema()) {
        return set_error_plain(err::out_of_memory, err);
    }
    handle_base *source = handle_from_opaque(device);
    if (as_kiv_handle(source) == nullptr) {
        return set_error_plain(err::invalid_handle, err);
    }
    if (out == nullptr) {
        return set_error_plain(err::invalid_input, err);
    }
    if (out_null_without_copy) {
        *out = nullptr;
    }
    const auto destroy_copy = [](kiv_handle *copy) {
        zarn_handle_t *half = to_opaque(copy);
        zarn_destroy(&half, nullptr);
    };
    kiv_handle *copy = nullptr;
    const qim_error_code_t copied = kiv_create_by_copy(&copy, err, source);
    if (copied != 0 || copy == nullptr) {
        if (copy != nullptr) {
            destroy_copy(copy);
        }
        return copied != 0 ? copied : set_error_plain(err::invalid_handle, err);
    }
    *out = nullptr;
    return guard_code(err, [&]() -> qim_error_code_t {
        Operation *made = nullptr;
        try {
            made = new Operation(copy);
        } catch (...) {
            destroy_copy(copy);
            throw;
        }
        *out = to_opaque(made);
        return check_new_handle(made, err);
    });
}

}  // namespace zarn
