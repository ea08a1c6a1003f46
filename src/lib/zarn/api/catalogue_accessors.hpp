// What one catalogue row expands to among its kind's exported functions (inside extern "C",
// selected with "zarn/core/catalogue_scopes.h"): the getter and availability test, each one
// call of a typed core with the row's fixed id and the owning kind's checks, and the setter,
// which refuses a handle of another kind before the core sees the value.
//   ZARN_ROW_GETTERS(type, prefix, name, id, scope)
//   ZARN_ROW_GUARDED_GETTERS(ctype_map, type, prefix, name, id, scope)
//       the same, for kinds whose getters end an exception with an error record and the
//       type's default (ZARN_ACCESSOR_FALLBACK_<type>) instead of letting it out
//   ZARN_ROW_SETTER(ctype_map, type, prefix, name, id, scope)
//     ctype_map  prefix of the C value types taken or given: ZARN_VALUE_CTYPE_ for most,
//                ZARN_ACCESSOR_FLAG_CTYPE_ where a kind reads its U8 rows as bool,
//                ZARN_UPDATE_SETTER_CTYPE_ for the update's options
// Macros only: the expansions need "zarn/core/catalogue.hpp", "zarn/handles/typed_access.hpp",
// "zarn/handles/exception_guard.hpp" for the guarded getters and the owner's checks
// (kind_blocks.hpp, shared_checks.hpp), which the expanding file includes.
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

#define ZARN_ROW_GUARDED_GETTERS(ctype_map, type, prefix, name, id, scope)                        \
    ZARN_CATALOGUE_CAT(ctype_map, type)                                                           \
    zarn_##prefix##name(zarn_handle_t *handle, qim_error_t *err) {                                \
        using value_type = ZARN_CATALOGUE_CAT(ctype_map, type);                                   \
        return guard_value<value_type>(                                                           \
            err, ZARN_CATALOGUE_CAT(ZARN_ACCESSOR_FALLBACK_, type), [&] {                         \
                return static_cast<value_type>(                                                   \
                    ZARN_CATALOGUE_CAT(get_attribute_, ZARN_VALUE_CORE(type))(                    \
                        handle, id, err, scope##_check_handle, scope##_check_attribute));         \
            });                                                                                   \
    }                                                                                             \
    bool zarn_##prefix##has_##name(zarn_handle_t *handle, qim_error_t *err) {                     \
        return guard_value(                                                                       \
            err, false, [&] { return has_attribute(handle, id, err, scope##_check_attribute); }); \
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

#define ZARN_ACCESSOR_FLAG_CTYPE_U8 bool
#define ZARN_ACCESSOR_FLAG_CTYPE_U32 uint32_t
#define ZARN_ACCESSOR_FLAG_CTYPE_U64 uint64_t
#define ZARN_ACCESSOR_FLAG_CTYPE_STRING const char *

#define ZARN_ACCESSOR_FALLBACK_U8 false
#define ZARN_ACCESSOR_FALLBACK_U16 \
    std::uint16_t {                \
        0                          \
    }
#define ZARN_ACCESSOR_FALLBACK_U32 0U
#define ZARN_ACCESSOR_FALLBACK_U64 UINT64_C(0)
#define ZARN_ACCESSOR_FALLBACK_STRING ""

// The update's enumeration options take a 32-bit argument, widened to 64 bits.
#define ZARN_UPDATE_SETTER_CTYPE_U8 uint8_t
#define ZARN_UPDATE_SETTER_CTYPE_U32 uint32_t
#define ZARN_UPDATE_SETTER_CTYPE_U64 uint32_t
#define ZARN_UPDATE_SETTER_CTYPE_STRING const char *

#endif
