// The exported functions of the firmware update (see <zarn/update.h>): creation and
// validation by hand; the accessors and setters generated from the catalogue (see
// <zarn/update_accessors.h>).
#include <zarn/fields.h>
#include <zarn/update.h>
#include <zarn/update_accessors.h>

#include "zarn/api/catalogue_accessors.hpp"
#include "zarn/core/catalogue.hpp"
#include "zarn/core/catalogue_scopes.h"
#include "zarn/core/error.hpp"
#include "zarn/handles/exception_guard.hpp"
#include "zarn/handles/kind_blocks.hpp"
#include "zarn/handles/typed_access.hpp"
#include "zarn/handles/update/kiv_update_handle.hpp"

using namespace zarn;

extern "C" {

// Creates and validates firmware updates for C callers, leaving the real work to the update
// handle's own functions. Creation clears the record, builds the schema, checks out and then calls
// the factory under guard_code; validation repeats the first two steps and passes the handle on.
// The device handle, the path and the update handle are not tested here, so their checks belong to
// the functions called. The accessors are expanded from the catalogue.
qim_error_code_t zarn_kiv_update_create_from_tpk(zarn_handle_t *device, const char *path,
                                                 zarn_handle_t **out, qim_error_t *err) {
    clear_error_record(err);
    if (!kiv_update_build_schema()) {
        return set_error_plain(err::out_of_memory, err);
    }
    if (out == nullptr) {
        return set_error_plain(err::invalid_input, err);
    }
    *out = nullptr;
    return guard_code(err, [&]() -> qim_error_code_t {
        // Starts as null and is copied to *out whatever the code, so a factory that fails without
        // making an update leaves the caller with null. An exception that skips the copy has the
        // same result, since *out was cleared before the guarded part.
        kiv_update_handle *made = nullptr;
        const qim_error_code_t code =
            kiv_update_create_from_tpk(handle_from_opaque(device), path, &made, err);
        *out = to_opaque(made);
        return code;
    });
}

qim_error_code_t zarn_kiv_update_validate(zarn_handle_t *update, qim_error_t *err) {
    clear_error_record(err);
    if (!kiv_update_build_schema()) {
        return set_error_plain(err::out_of_memory, err);
    }
    return kiv_update_validate(handle_from_opaque(update), err);
}

// The setters take their C types from ZARN_UPDATE_SETTER_CTYPE_, not from the ZARN_VALUE_CTYPE_
// table that the device and sure-erase kinds use.
#define ZARN_FIELD(id, ENUM, prefix, name, text, type, restricted, scope, getter, setter) \
    ZARN_ACCESSOR_IF_SCOPE(kiv_update, scope, getter,                                     \
                           ZARN_ROW_GETTERS(type, prefix, name, id, scope))               \
    ZARN_ACCESSOR_IF_SCOPE(                                                               \
        kiv_update, scope, setter,                                                        \
        ZARN_ROW_SETTER(ZARN_UPDATE_SETTER_CTYPE_, type, prefix, name, id, scope))
#include <zarn/catalogue.def>

}  // extern "C"
