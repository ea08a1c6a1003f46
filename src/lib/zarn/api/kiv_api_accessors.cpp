// The exported accessors of the device kind, generated from the catalogue: every getter,
// availability test and setter is one call of a typed core with the attribute's fixed id and
// the device kind's checks.
#include <zarn/handle_types.h>
#include <zarn/kiv.h>

#include "zarn/core/catalogue.hpp"
#include "zarn/core/catalogue_scopes.h"
#include "zarn/handles/kind_blocks.hpp"
#include "zarn/handles/typed_access.hpp"

using namespace zarn;

extern "C" {

#define ZARN_FIELD(id, ENUM, prefix, name, text, type, restricted, scope, getter, setter)   \
    ZARN_ACCESSOR_IF_SCOPE(                                                                 \
        kiv, scope, getter,                                                                 \
        ZARN_CATALOGUE_CAT(ZARN_VALUE_CTYPE_, type)                                         \
            zarn_##name(zarn_handle_t *handle, qim_error_t *err) {                          \
                return ZARN_CATALOGUE_CAT(get_attribute_, ZARN_VALUE_CORE(type))(           \
                    handle, id, err, kiv_check_handle, kiv_check_attribute);                \
            } bool zarn_has_##name(zarn_handle_t *handle, qim_error_t *err) {               \
                return has_attribute(handle, id, err, kiv_check_attribute);                 \
            })                                                                              \
    ZARN_ACCESSOR_IF_SCOPE(                                                                 \
        kiv, scope, setter,                                                                 \
        qim_error_code_t zarn_set_##name(zarn_handle_t *handle,                             \
                                         ZARN_CATALOGUE_CAT(ZARN_VALUE_CTYPE_, type) value, \
                                         qim_error_t *err) {                                \
            const qim_error_code_t kind = kiv_check_handle(handle, err);                    \
            if (kind != 0) {                                                                \
                return kind;                                                                \
            }                                                                               \
            return ZARN_CATALOGUE_CAT(set_attribute_, ZARN_VALUE_CORE(type))(               \
                handle, id, value, err, kiv_check_handle, kiv_check_attribute);             \
        })
#include <zarn/catalogue.def>

}  // extern "C"
