// The exported functions of the host kind: creation, the setter of trim_enabled and the
// accessors, generated from the catalogue (one call of a typed core per attribute, with the
// host kind's checks).
#include <zarn/fields.h>
#include <zarn/handle_types.h>
#include <zarn/host.h>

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
    host_handle *created = nullptr;
    const qim_error_code_t code = host_handle::create(&created, err);
    if (code == 0) {
        *out = to_opaque(created);
    }
    return code;
}

qim_error_code_t zarn_set_trim_enabled(zarn_handle_t *handle, bool value, qim_error_t *err) {
    const qim_error_code_t kind = host_check_handle(handle, err);
    if (kind != 0) {
        return kind;
    }
    return guard_code(err, [&] {
        return set_attribute_u8(handle, ZARN_FIELD_TRIM_ENABLED, value ? 1 : 0, err,
                                host_check_handle, host_check_attribute);
    });
}

#define ZARN_FIELD(id, ENUM, prefix, name, text, type, restricted, scope, getter, setter)          \
    ZARN_ACCESSOR_IF_SCOPE(                                                                        \
        host, scope, getter,                                                                       \
        ZARN_CATALOGUE_CAT(ZARN_ACCESSOR_FLAG_CTYPE_, type) zarn_##name(zarn_handle_t *handle,     \
                                                                        qim_error_t *err) {        \
            return guard_value(err, ZARN_CATALOGUE_CAT(ZARN_ACCESSOR_FLAG_CTYPE_, type){}, [&] {   \
                return static_cast<ZARN_CATALOGUE_CAT(ZARN_ACCESSOR_FLAG_CTYPE_, type)>(           \
                    ZARN_CATALOGUE_CAT(get_attribute_, ZARN_VALUE_CORE(type))(                     \
                        handle, id, err, host_check_handle, host_check_attribute));                \
            });                                                                                    \
        } bool zarn_has_##name(zarn_handle_t *handle, qim_error_t *err) {                          \
            return guard_value(                                                                    \
                err, false, [&] { return has_attribute(handle, id, err, host_check_attribute); }); \
        })
#include <zarn/catalogue.def>

}  // extern "C"
