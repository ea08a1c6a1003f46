// The exported functions of the host kind: creation, the setter of trim_enabled and the
// accessors, generated from the catalogue (one call of a typed core per attribute, with the
// host kind's checks).
#include <zarn/fields.h>
#include <zarn/handle_types.h>
#include <zarn/host.h>

#include "zarn/api/catalogue_accessors.hpp"
#include "zarn/core/catalogue.hpp"
#include "zarn/core/catalogue_scopes.h"
#include "zarn/core/error.hpp"
#include "zarn/handles/exception_guard.hpp"
#include "zarn/handles/host_handle.hpp"
#include "zarn/handles/kind_blocks.hpp"
#include "zarn/handles/typed_access.hpp"

using namespace zarn;

extern "C" {

qim_error_code_t zarn_host_create(zarn_handle_t **out, qim_error_t *err) {
    clear_error_record(err);
    if (!host_build_schema()) {
        return set_error_plain(err::out_of_memory, err);
    }
    if (out == nullptr) {
        return set_error_plain(err::invalid_input, err);
    }
    // Filled by the creator and copied to *out only on code 0, so a failed call leaves the
    // caller's variable as it was.
    host_handle *created = nullptr;
    const qim_error_code_t code = host_handle::create(&created, err);
    if (code == 0) {
        *out = to_opaque(created);
    }
    return code;
}

qim_error_code_t zarn_set_trim_enabled(zarn_handle_t *handle, bool value, qim_error_t *err) {
    // The kind is checked before the value goes anywhere. For a handle that is not a host, the
    // check's own code is returned and the setter is not entered.
    const qim_error_code_t kind = host_check_handle(handle, err);
    if (kind != 0) {
        return kind;
    }
    return guard_code(err, [&] {
        // The attribute is stored as a U8, so the flag is turned into exactly 1 or 0 on its way
        // in.
        return set_attribute_u8(handle, ZARN_FIELD_TRIM_ENABLED, value ? 1 : 0, err,
                                host_check_handle, host_check_attribute);
    });
}

// The flag type map makes U8 rows return bool, so any nonzero stored byte reads as true: 2 and 1
// look the same to the caller. An exception yields the type's default, such as false, 0 or "". The
// map in catalogue_accessors.hpp has no U16 entry, so a host row of that type needs one added
// before it compiles.
#define ZARN_FIELD(id, ENUM, prefix, name, text, type, restricted, scope, getter, setter) \
    ZARN_ACCESSOR_IF_SCOPE(                                                               \
        host, scope, getter,                                                              \
        ZARN_ROW_GUARDED_GETTERS(ZARN_ACCESSOR_FLAG_CTYPE_, type, prefix, name, id, scope))
#include <zarn/catalogue.def>

}  // extern "C"
