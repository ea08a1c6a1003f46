// The exported shared attribute accessors, generated from the catalogue: each getter and
// availability test is one call of a typed core with its shared set's checks.
#include <zarn/accessors.h>
#include <zarn/handle_types.h>

#include "zarn/api/catalogue_accessors.hpp"
#include "zarn/core/catalogue.hpp"
#include "zarn/core/catalogue_scopes.h"
#include "zarn/handles/shared_checks.hpp"
#include "zarn/handles/typed_access.hpp"

using namespace zarn;

extern "C" {

#define ZARN_FIELD(id, ENUM, prefix, name, text, type, restricted, scope, getter, setter) \
    ZARN_ACCESSOR_IF_SHARED(scope, getter, ZARN_ROW_GETTERS(type, prefix, name, id, scope))
#include <zarn/catalogue.def>

}  // extern "C"
