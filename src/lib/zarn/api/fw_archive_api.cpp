// The exported functions of the firmware archive kinds: creation of archives and entries,
// the entry walk, and the attribute accessors of both kinds, generated from the catalogue
// rows that the two kinds own (each one call of a typed core with the owner's checks).
#include <zarn/fw_archive.h>
#include <zarn/handle_types.h>

#include "zarn/api/catalogue_accessors.hpp"
#include "zarn/api/kind_entry.hpp"
#include "zarn/core/catalogue.hpp"
#include "zarn/core/catalogue_scopes.h"
#include "zarn/handles/exception_guard.hpp"
#include "zarn/handles/kind_blocks.hpp"
#include "zarn/handles/typed_access.hpp"
#include "zarn/handles/update/fw_archive_entry_handle.hpp"
#include "zarn/handles/update/fw_archive_handle.hpp"

using namespace zarn;

extern "C" {

qim_error_code_t zarn_create_fw_archive_handle(const char *path, zarn_handle_t **out,
                                               qim_error_t *err) {
    const qim_error_code_t entered = enter_kind(fw_archive_build_schema, err);
    if (entered != 0) {
        return entered;
    }
    return guard_code(err, [&]() -> qim_error_code_t {
        fw_archive_handle *made = nullptr;
        const qim_error_code_t code =
            create_fw_archive_handle(path, out != nullptr ? &made : nullptr, err);
        if (code == 0) {
            *out = to_opaque(made);
        }
        return code;
    });
}

bool zarn_fw_archive_entry_iterate(zarn_handle_t *archive, zarn_handle_t **cursor,
                                   bool release_previous, qim_error_t *err) {
    if (enter_kind(fw_archive_entry_build_schema, err) != 0) {
        return false;
    }
    if (cursor == nullptr) {
        set_error_plain(err::invalid_input, err);
        return false;
    }
    return guard_value(err, false, [&] {
        // A handle of another kind starts a new walk and is neither destroyed nor kept.
        fw_archive_entry_handle *previous = as_fw_archive_entry_handle(handle_from_opaque(*cursor));
        const bool found =
            fw_archive_entry_iterate(handle_from_opaque(archive), &previous, release_previous, err);
        *cursor = to_opaque(previous);
        return found;
    });
}

qim_error_code_t zarn_create_fw_archive_entry(const char *part_number, int32_t part, int32_t,
                                              zarn_handle_t **out, qim_error_t *err) {
    return create_into<fw_archive_entry_handle>(
        fw_archive_entry_build_schema, out, err, [&](fw_archive_entry_handle **made) {
            return create_fw_archive_entry(part_number, part, made, err);
        });
}

#define ZARN_FIELD(id, ENUM, prefix, name, text, type, restricted, scope, getter, setter) \
    ZARN_ACCESSOR_IF_SCOPE(                                                               \
        fw_archive, scope, getter,                                                        \
        ZARN_ROW_GUARDED_GETTERS(ZARN_VALUE_CTYPE_, type, prefix, name, id, scope))       \
    ZARN_ACCESSOR_IF_SCOPE(                                                               \
        fw_archive_entry, scope, getter,                                                  \
        ZARN_ROW_GUARDED_GETTERS(ZARN_VALUE_CTYPE_, type, prefix, name, id, scope))
#include <zarn/catalogue.def>

}  // extern "C"
