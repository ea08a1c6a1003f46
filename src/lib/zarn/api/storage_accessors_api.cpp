// The exported accessors of the attributes that only one storage kind carries (disk,
// extent, RAID volume, file system), generated from the catalogue: each getter and
// availability test is one call of a typed core with the owning kind's checks.
#include <zarn/handle_types.h>
#include <zarn/storage.h>

#include "zarn/api/catalogue_accessors.hpp"
#include "zarn/core/catalogue.hpp"
#include "zarn/core/catalogue_scopes.h"
#include "zarn/handles/exception_guard.hpp"
#include "zarn/handles/kind_blocks.hpp"
#include "zarn/handles/typed_access.hpp"

using namespace zarn;

extern "C" {

#define ZARN_FIELD(id, ENUM, prefix, name, text, type, restricted, scope, getter, setter)   \
    ZARN_ACCESSOR_IF_SCOPE(                                                                 \
        disk, scope, getter,                                                                \
        ZARN_ROW_GUARDED_GETTERS(ZARN_ACCESSOR_FLAG_CTYPE_, type, prefix, name, id, scope)) \
    ZARN_ACCESSOR_IF_SCOPE(                                                                 \
        extent, scope, getter,                                                              \
        ZARN_ROW_GUARDED_GETTERS(ZARN_ACCESSOR_FLAG_CTYPE_, type, prefix, name, id, scope)) \
    ZARN_ACCESSOR_IF_SCOPE(                                                                 \
        file_system, scope, getter,                                                         \
        ZARN_ROW_GUARDED_GETTERS(ZARN_ACCESSOR_FLAG_CTYPE_, type, prefix, name, id, scope)) \
    ZARN_ACCESSOR_IF_SCOPE(                                                                 \
        raid, scope, getter,                                                                \
        ZARN_ROW_GUARDED_GETTERS(ZARN_ACCESSOR_FLAG_CTYPE_, type, prefix, name, id, scope))
#include <zarn/catalogue.def>

}  // extern "C"
