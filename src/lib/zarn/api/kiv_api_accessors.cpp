// The exported accessors of the device kind, generated from the catalogue: every getter,
// availability test and setter is one call of a typed core with the attribute's fixed id and
// the device kind's checks.
#include <zarn/handle_types.h>
#include <zarn/kiv.h>

#include "zarn/api/catalogue_accessors.hpp"
#include "zarn/core/catalogue.hpp"
#include "zarn/core/catalogue_scopes.h"
#include "zarn/handles/kind_blocks.hpp"
#include "zarn/handles/typed_access.hpp"

using namespace zarn;

extern "C" {

#define ZARN_FIELD(id, ENUM, prefix, name, text, type, restricted, scope, getter, setter)       \
    ZARN_ACCESSOR_IF_SCOPE(kiv, scope, getter, ZARN_ROW_GETTERS(type, prefix, name, id, scope)) \
    ZARN_ACCESSOR_IF_SCOPE(kiv, scope, setter,                                                  \
                           ZARN_ROW_SETTER(ZARN_VALUE_CTYPE_, type, prefix, name, id, scope))
#include <zarn/catalogue.def>

}  // extern "C"
