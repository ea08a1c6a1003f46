// The exported creation, iteration, comparison and lookup functions of the device kind:
// each clears the record, builds the kind's schema on first use and calls the device
// handle's own function (kiv_handle.hpp).
#include <zarn/accessors.h>
#include <zarn/kiv.h>

#include "zarn/api/compare_by_key.hpp"
#include "zarn/api/kind_entry.hpp"
#include "zarn/core/error.hpp"
#include "zarn/handles/exception_guard.hpp"
#include "zarn/handles/kind_blocks.hpp"
#include "zarn/handles/kiv_handle.hpp"

using namespace zarn;

namespace {

// The common entry of the device kind's functions: record cleared, schema built.
qim_error_code_t enter(qim_error_t *err) {
    return enter_kind(kiv_build_schema, err);
}

// Fixes the handle type and schema builder for the four creators below. Each passes a lambda that
// puts the new handle into a local of create_into, which then moves it to *out and turns
// exceptions into codes.
template <typename Create>
qim_error_code_t create(zarn_handle_t **out, qim_error_t *err, Create body) {
    return create_into<kiv_handle>(kiv_build_schema, out, err, body);
}

}  // namespace

extern "C" {

qim_error_code_t zarn_kiv_create_by_name(const char *path, zarn_handle_t **out, qim_error_t *err) {
    return create(out, err, [&](kiv_handle **made) { return kiv_create_by_name(made, err, path); });
}

qim_error_code_t zarn_kiv_create_by_index(uint32_t index, zarn_handle_t **out, qim_error_t *err) {
    return create(out, err,
                  [&](kiv_handle **made) { return kiv_create_by_index(made, err, index); });
}

// The source is passed on as a plain base handle; judging its kind is left to kiv_create_by_copy.
qim_error_code_t zarn_kiv_create_by_copy(zarn_handle_t *source, zarn_handle_t **out,
                                         qim_error_t *err) {
    return create(out, err, [&](kiv_handle **made) {
        return kiv_create_by_copy(made, err, handle_from_opaque(source));
    });
}

// Likewise, the VSU handle is not checked here but handed to kiv_create_by_vsu as it is.
qim_error_code_t zarn_kiv_create_by_vsu(zarn_handle_t *vsu, zarn_handle_t **out, qim_error_t *err) {
    return create(out, err, [&](kiv_handle **made) {
        return kiv_create_by_vsu(made, err, handle_from_opaque(vsu));
    });
}

bool zarn_kiv_iterate(zarn_handle_t **cursor, bool release_previous, qim_error_t *err) {
    if (enter(err) != 0) {
        return false;
    }
    // A null cursor is refused because the walk keeps its position there: without it the handle
    // found could not be returned, nor the next call continue.
    if (cursor == nullptr) {
        set_error_plain(err::invalid_input, err);
        return false;
    }
    return guard_value(err, false, [&] {
        // The position stays a base pointer, with no cast to the device kind, so a handle of any
        // kind in *cursor reaches kiv_iterate unchanged.
        handle_base *position = handle_from_opaque(*cursor);
        const bool found = kiv_iterate(&position, release_previous, err);
        *cursor = to_opaque(position);
        // By now *cursor has been updated whether or not a device was found; false tells the
        // caller to stop.
        return found;
    });
}

int zarn_compare_kiv(zarn_handle_t *a, zarn_handle_t *b) {
    return compare_by_key(a, b, zarn_serial_number);
}

// Checks run in a fixed order: schema, handle, then `out_fd`. A call with both a wrong handle and
// a null `out_fd` therefore reports 1, not 36.
qim_error_code_t zarn_kiv_get_raw_handle(zarn_handle_t *handle, int32_t *out_fd, qim_error_t *err) {
    const qim_error_code_t entered = enter(err);
    if (entered != 0) {
        return entered;
    }
    kiv_handle *device = as_kiv_handle(handle_from_opaque(handle));
    if (device == nullptr) {
        return set_error_plain(err::invalid_handle, err);
    }
    if (out_fd == nullptr) {
        return set_error_plain(err::invalid_input, err);
    }
    // The record is not passed on, so a failure at this step shows only in the returned code while
    // the record stays cleared.
    return kiv_get_raw_handle(device, out_fd);
}

// Takes no handle, so the choice is not tied to one device. `err` reports only a schema that could
// not be built; the setter's own result is the return value.
qim_error_code_t zarn_kiv_set_gather_os_storage_fields(bool gather, qim_error_t *err) {
    const qim_error_code_t entered = enter(err);
    if (entered != 0) {
        return entered;
    }
    return kiv_set_gather_os_storage_fields(gather);
}

}  // extern "C"
