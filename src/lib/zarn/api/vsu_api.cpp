// The exported functions of the VSU kind: the six accessors of its own attributes
// (generated from the catalogue), the refused state setter, the comparison, and the walk,
// creation, erase, delete and gather switch, which clear the record, build the kind's schema
// on first use and call the VSU handle's operations (vsu_handle.hpp).
#include <zarn/accessors.h>
#include <zarn/fields.h>
#include <zarn/vsu.h>

#include "zarn/api/catalogue_accessors.hpp"
#include "zarn/api/compare_by_key.hpp"
#include "zarn/api/kind_entry.hpp"
#include "zarn/core/catalogue.hpp"
#include "zarn/core/catalogue_scopes.h"
#include "zarn/core/error.hpp"
#include "zarn/handles/exception_guard.hpp"
#include "zarn/handles/kind_blocks.hpp"
#include "zarn/handles/typed_access.hpp"
#include "zarn/handles/vsu_handle.hpp"

using namespace zarn;

namespace {

// The common entry of the kind's operations: record cleared, schema built.
qim_error_code_t enter(qim_error_t *err) {
    return enter_kind(vsu_build_schema, err);
}

// Creation: the body's handle (or null) goes to *out.
template <typename Create>
qim_error_code_t create(zarn_handle_t **out, qim_error_t *err, Create body) {
    return create_into<vsu_handle>(vsu_build_schema, out, err, body);
}

// Erase and delete: only a VSU handle is accepted.
template <typename Operation>
qim_error_code_t on_vsu(zarn_handle_t *handle, qim_error_t *err, Operation operation) {
    const qim_error_code_t entered = enter(err);
    if (entered != 0) {
        return entered;
    }
    vsu_handle *vsu = as_vsu_handle(handle_from_opaque(handle));
    if (vsu == nullptr) {
        return set_error_plain(err::invalid_handle, err);
    }
    return guard_code(err, [&] { return operation(*vsu); });
}

}  // namespace

extern "C" {

#define ZARN_FIELD(id, ENUM, prefix, name, text, type, restricted, scope, getter, setter) \
    ZARN_ACCESSOR_IF_SCOPE(vsu, scope, getter, ZARN_ROW_GETTERS(type, prefix, name, id, scope))
#include <zarn/catalogue.def>

qim_error_code_t zarn_set_vsu_state(zarn_handle_t *handle, uint32_t value, qim_error_t *err) {
    const qim_error_code_t kind = vsu_check_handle(handle, err);
    if (kind != 0) {
        return kind;
    }
    return set_attribute_u64(handle, ZARN_FIELD_VSU_STATE, value, err, vsu_check_handle,
                             vsu_check_attribute);
}

int zarn_compare_vsu(zarn_handle_t *a, zarn_handle_t *b) {
    return compare_by_key(a, b, zarn_persistent_uid);
}

bool zarn_vsu_iterate(zarn_handle_t *parent, zarn_handle_t **cursor, bool release_previous,
                      qim_error_t *err) {
    if (enter(err) != 0) {
        return false;
    }
    if (cursor == nullptr) {
        set_error_plain(err::invalid_input, err);
        return false;
    }
    return guard_value(err, false, [&] {
        // A handle of another kind starts a new walk and stays the caller's.
        vsu_handle *previous = as_vsu_handle(handle_from_opaque(*cursor));
        const bool found =
            vsu_iterate(&previous, handle_from_opaque(parent), release_previous, err);
        *cursor = to_opaque(previous);
        return found;
    });
}

qim_error_code_t zarn_vsu_create_by_numeric_id(zarn_handle_t *parent, uint64_t numeric_id,
                                               zarn_handle_t **out, qim_error_t *err) {
    return create(out, err, [&](vsu_handle **made) {
        return vsu_create_by_numeric_id(handle_from_opaque(parent), numeric_id, made, err);
    });
}

qim_error_code_t zarn_vsu_create_by_copy(zarn_handle_t *source, zarn_handle_t **out,
                                         qim_error_t *err) {
    return create(out, err, [&](vsu_handle **made) {
        return vsu_create_by_copy(handle_from_opaque(source), made, err);
    });
}

qim_error_code_t zarn_vsu_erase(zarn_handle_t *vsu, qim_error_t *err) {
    return on_vsu(vsu, err, [&](vsu_handle &h) { return vsu_erase(h, err); });
}

qim_error_code_t zarn_vsu_delete(zarn_handle_t *vsu, qim_error_t *err) {
    return on_vsu(vsu, err, [&](vsu_handle &h) { return vsu_delete(h, err); });
}

qim_error_code_t zarn_vsu_set_gather_os_storage_fields(bool gather, qim_error_t *err) {
    const qim_error_code_t entered = enter(err);
    if (entered != 0) {
        return entered;
    }
    return vsu_set_gather_os_storage_fields(gather);
}

}  // extern "C"
