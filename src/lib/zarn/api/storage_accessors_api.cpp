// The exported accessors of the attributes that only one storage kind carries (disk,
// extent, RAID volume, file system), generated from the catalogue: each getter and
// availability test is one call of a typed core with the owning kind's checks.
#include <zarn/handle_types.h>
#include <zarn/storage.h>

#include "zarn/core/catalogue.hpp"
#include "zarn/core/catalogue_scopes.h"
#include "zarn/handles/exception_guard.hpp"
#include "zarn/handles/kind_blocks.hpp"
#include "zarn/handles/typed_access.hpp"

using namespace zarn;

extern "C" {

#define ZARN_STORAGE_ACCESSORS(type, name, id, scope)                                             \
    ZARN_CATALOGUE_CAT(ZARN_ACCESSOR_FLAG_CTYPE_, type)                                           \
    zarn_##name(zarn_handle_t *handle, qim_error_t *err) {                                        \
        using value_type = ZARN_CATALOGUE_CAT(ZARN_ACCESSOR_FLAG_CTYPE_, type);                   \
        return guard_value<value_type>(                                                           \
            err, ZARN_CATALOGUE_CAT(ZARN_ACCESSOR_FALLBACK_, type), [&] {                         \
                return static_cast<value_type>(                                                   \
                    ZARN_CATALOGUE_CAT(get_attribute_, ZARN_VALUE_CORE(type))(                    \
                        handle, id, err, scope##_check_handle, scope##_check_attribute));         \
            });                                                                                   \
    }                                                                                             \
    bool zarn_has_##name(zarn_handle_t *handle, qim_error_t *err) {                               \
        return guard_value(                                                                       \
            err, false, [&] { return has_attribute(handle, id, err, scope##_check_attribute); }); \
    }
#define ZARN_FIELD(id, ENUM, prefix, name, text, type, restricted, scope, getter, setter)        \
    ZARN_ACCESSOR_IF_SCOPE(disk, scope, getter, ZARN_STORAGE_ACCESSORS(type, name, id, scope))   \
    ZARN_ACCESSOR_IF_SCOPE(extent, scope, getter, ZARN_STORAGE_ACCESSORS(type, name, id, scope)) \
    ZARN_ACCESSOR_IF_SCOPE(file_system, scope, getter,                                           \
                           ZARN_STORAGE_ACCESSORS(type, name, id, scope))                        \
    ZARN_ACCESSOR_IF_SCOPE(raid, scope, getter, ZARN_STORAGE_ACCESSORS(type, name, id, scope))
#include <zarn/catalogue.def>
#undef ZARN_STORAGE_ACCESSORS

}  // extern "C"
