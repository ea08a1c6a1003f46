// The exported functions of the format kind: creation over a copy of the caller's device
// handle, validation, the twelve option setters, and the getters and availability tests
// generated from the catalogue (see <zarn/format.h>).
#include <zarn/fields.h>
#include <zarn/format.h>
#include <zarn/lifecycle.h>

#include <new>

#include "zarn/api/catalogue_accessors.hpp"
#include "zarn/api/device_copy_create.hpp"
#include "zarn/core/catalogue.hpp"
#include "zarn/core/catalogue_scopes.h"
#include "zarn/core/error.hpp"
#include "zarn/handles/exception_guard.hpp"
#include "zarn/handles/kind_blocks.hpp"
#include "zarn/handles/kiv_format_handle.hpp"
#include "zarn/handles/kiv_handle.hpp"
#include "zarn/handles/typed_access.hpp"

using namespace zarn;

namespace {

// One setter: the kind check, then the typed core of the value's width.
#define ZARN_FORMAT_SETTERS(X)                                                 \
    X(atomic_writes_available, ATOMIC_WRITES_AVAILABLE, uint8_t, u8)           \
    X(create_pstore, CREATE_PSTORE, uint8_t, u8)                               \
    X(eb_index_type, EB_INDEX_TYPE, uint32_t, u64)                             \
    X(force, FORCE, uint8_t, u8)                                               \
    X(pstore_reserved_bytes, PSTORE_RESERVED_BYTES, uint64_t, u64)             \
    X(ptrim_available, PTRIM_AVAILABLE, uint8_t, u8)                           \
    X(sector_size_bytes, SECTOR_SIZE_BYTES, uint32_t, u32)                     \
    X(size_bytes, SIZE_BYTES, uint64_t, u64)                                   \
    X(size_mode, SIZE_MODE, uint32_t, u64)                                     \
    X(size_pct, SIZE_PCT, uint8_t, u8)                                         \
    X(sparse_min_required_sectors, SPARSE_MIN_REQUIRED_SECTORS, uint64_t, u64) \
    X(target, TARGET, uint32_t, u64)

}  // namespace

extern "C" {

// The schema builder is passed as a function and not called here, so create_over_device_copy
// controls when it runs relative to its own checks. The template argument and the builder must
// name the same kind.
qim_error_code_t zarn_kiv_format_create(zarn_handle_t *device, zarn_handle_t **out,
                                        qim_error_t *err) {
    return create_over_device_copy<kiv_format_handle>(kiv_format_build_schema, device, out, err,
                                                      false);
}

// Checks run in a fixed order: record cleared, schema built, handle converted. A schema that
// cannot be built is therefore reported as out_of_memory even when the handle is also wrong.
qim_error_code_t zarn_kiv_format_validate(zarn_handle_t *format, qim_error_t *err) {
    clear_error_record(err);
    if (!kiv_format_build_schema()) {
        return set_error_plain(err::out_of_memory, err);
    }
    // The conversion yields null for a handle it does not accept, and this must be tested before
    // the member call below, which dereferences the pointer.
    kiv_format_handle *handle = as_kiv_format_handle(handle_from_opaque(format));
    if (handle == nullptr) {
        return set_error_plain(err::invalid_handle, err);
    }
    // The validation itself lives in the handle class and fills the caller's record through err.
    // Running it inside guard_code keeps it under the same exception handling as the allocation in
    // create_kiv_operation.
    return guard_code(err, [&] { return handle->validate(err); });
}

// Turns one row of the option list into one exported function. For example, the row size_pct,
// SIZE_PCT, uint8_t, u8 becomes zarn_kiv_format_set_size_pct, which takes a uint8_t and calls
// set_attribute_u8 with ZARN_FIELD_KIV_FORMAT_SIZE_PCT. The lower-case name forms the function
// name and the upper-case one the field id, so both must match existing declarations.
#define ZARN_FORMAT_SETTER(name, NAME, ctype, core)                                       \
    qim_error_code_t zarn_kiv_format_set_##name(zarn_handle_t *format, ctype value,       \
                                                qim_error_t *err) {                       \
        const qim_error_code_t kind = kiv_format_check_handle(format, err);               \
        if (kind != 0) {                                                                  \
            return kind;                                                                  \
        }                                                                                 \
        return set_attribute_##core(format, ZARN_FIELD_KIV_FORMAT_##NAME, value, err,     \
                                    kiv_format_check_handle, kiv_format_check_attribute); \
    }
// The C type and the core are separate columns because they can differ: eb_index_type, size_mode
// and target take a uint32_t but go through the u64 core, which widens the value without loss,
// while sector_size_bytes stays with the u32 core. A new row needs a core at least as wide as its
// C type, or the value would be cut.
ZARN_FORMAT_SETTERS(ZARN_FORMAT_SETTER)
#undef ZARN_FORMAT_SETTER

#define ZARN_FIELD(id, ENUM, prefix, name, text, type, restricted, scope, getter, setter) \
    ZARN_ACCESSOR_IF_SCOPE(kiv_format, scope, getter,                                     \
                           ZARN_ROW_GETTERS(type, prefix, name, id, scope))
#include <zarn/catalogue.def>

}  // extern "C"
