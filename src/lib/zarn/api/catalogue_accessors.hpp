// What one catalogue row expands to among its kind's exported functions (inside extern "C",
// selected with <zarn/core/catalogue_scopes.h>): the getter and availability test, each one
// call of a typed core with the row's fixed id and the owning kind's checks, and the setter,
// which refuses a handle of another kind before the core sees the value.
//   ZARN_ROW_GETTERS(type, prefix, name, id, scope)
//   ZARN_ROW_SETTER(ctype_map, type, prefix, name, id, scope)
//     ctype_map  prefix of the C value types the setter takes (ZARN_VALUE_CTYPE_ for most)
// Macros only: the expansions need "zarn/core/catalogue.hpp", "zarn/handles/typed_access.hpp"
// and the owner's checks (kind_blocks.hpp, shared_checks.hpp), which the expanding file
// includes.
#ifndef ZARN_API_CATALOGUE_ACCESSORS_HPP
#define ZARN_API_CATALOGUE_ACCESSORS_HPP

#define ZARN_ROW_GETTERS(type, prefix, name, id, scope)                       \
    ZARN_CATALOGUE_CAT(ZARN_VALUE_CTYPE_, type)                               \
    zarn_##prefix##name(zarn_handle_t *handle, qim_error_t *err) {            \
        return ZARN_CATALOGUE_CAT(get_attribute_, ZARN_VALUE_CORE(type))(     \
            handle, id, err, scope##_check_handle, scope##_check_attribute);  \
    }                                                                         \
    bool zarn_##prefix##has_##name(zarn_handle_t *handle, qim_error_t *err) { \
        return has_attribute(handle, id, err, scope##_check_attribute);       \
    }

#define ZARN_ROW_SETTER(ctype_map, type, prefix, name, id, scope)                             \
    qim_error_code_t zarn_##prefix##set_##name(                                               \
        zarn_handle_t *handle, ZARN_CATALOGUE_CAT(ctype_map, type) value, qim_error_t *err) { \
        const qim_error_code_t kind = scope##_check_handle(handle, err);                      \
        if (kind != 0) {                                                                      \
            return kind;                                                                      \
        }                                                                                     \
        return ZARN_CATALOGUE_CAT(set_attribute_, ZARN_VALUE_CORE(type))(                     \
            handle, id, value, err, scope##_check_handle, scope##_check_attribute);           \
    }

#endif
