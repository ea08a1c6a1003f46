// The exported shared attribute accessors, generated from the catalogue: each getter and
// availability test is one call of a typed core with its shared set's checks.
#include <zarn/accessors.h>
#include <zarn/handle_types.h>

#include "zarn/core/catalogue.hpp"
#include "zarn/core/catalogue_scopes.h"
#include "zarn/handles/shared_checks.hpp"
#include "zarn/handles/typed_access.hpp"

using namespace zarn;

extern "C" {

#define ZARN_FIELD(id, ENUM, prefix, name, text, type, restricted, scope, getter, setter) \
    ZARN_ACCESSOR_IF_SHARED(                                                              \
        scope, getter,                                                                    \
        ZARN_CATALOGUE_CAT(ZARN_VALUE_CTYPE_, type)                                       \
            zarn_##name(zarn_handle_t *handle, qim_error_t *err) {                        \
                return ZARN_CATALOGUE_CAT(get_attribute_, ZARN_VALUE_CORE(type))(         \
                    handle, id, err, scope##_check_handle, scope##_check_attribute);      \
            } bool zarn_has_##name(zarn_handle_t *handle, qim_error_t *err) {             \
                return has_attribute(handle, id, err, scope##_check_attribute);           \
            })
#include <zarn/catalogue.def>

}  // extern "C"
