// The exported functions of the sure-erase kind: creation over a copy of the caller's device
// handle, the two report functions, and the option getters, availability tests and setters
// generated from the catalogue (see <zarn/sure_erase.h>).
#include <zarn/fields.h>
#include <zarn/lifecycle.h>
#include <zarn/sure_erase.h>

#include "zarn/api/catalogue_accessors.hpp"
#include "zarn/api/device_copy_create.hpp"
#include "zarn/core/catalogue.hpp"
#include "zarn/core/catalogue_scopes.h"
#include "zarn/core/error.hpp"
#include "zarn/handles/exception_guard.hpp"
#include "zarn/handles/kind_blocks.hpp"
#include "zarn/handles/kiv_handle.hpp"
#include "zarn/handles/kiv_sure_erase_handle.hpp"
#include "zarn/handles/typed_access.hpp"

using namespace zarn;

namespace {

// Gives C callers the sure-erase kind, whose report functions do no report work. Creation goes
// through create_over_device_copy, and the option accessors are expanded from catalogue rows with
// this kind's scope. Both report functions end in no_report, which still builds the schema and
// checks the handle before it answers not_implemented. A caller with a wrong handle therefore gets
// invalid_handle, and only an accepted handle leads to not_implemented.
qim_error_code_t no_report(zarn_handle_t *sure_erase, qim_error_t *err) {
    clear_error_record(err);
    if (!kiv_sure_erase_build_schema()) {
        return set_error_plain(err::out_of_memory, err);
    }
    if (as_kiv_sure_erase_handle(handle_from_opaque(sure_erase)) == nullptr) {
        return set_error_plain(err::invalid_handle, err);
    }
    return set_error_plain(err::not_implemented, err);
}

}  // namespace

extern "C" {

qim_error_code_t zarn_kiv_sure_erase_create(zarn_handle_t *device, zarn_handle_t **out,
                                            qim_error_t *err) {
    return create_over_device_copy<kiv_sure_erase_handle>(kiv_sure_erase_build_schema, device, out,
                                                          err, true);
}

// The report parameter is unnamed, so the caller's memory is neither read nor written, and a null
// pointer makes no difference.
qim_error_code_t zarn_kiv_sure_erase_read_report(zarn_handle_t *sure_erase, void * /*report*/,
                                                 qim_error_t *err) {
    return no_report(sure_erase, err);
}

// Releases nothing, which matches zarn_kiv_sure_erase_read_report: that function hands out no
// report, so there is none to free.
qim_error_code_t zarn_kiv_sure_erase_free_report(zarn_handle_t *sure_erase, void * /*report*/,
                                                 qim_error_t *err) {
    return no_report(sure_erase, err);
}

// Each catalogue row is offered twice, once with its getter column and once with its setter
// column. The definition has to stand before the include, because the rows expand through it
// there.
#define ZARN_FIELD(id, ENUM, prefix, name, text, type, restricted, scope, getter, setter) \
    ZARN_ACCESSOR_IF_SCOPE(kiv_sure_erase, scope, getter,                                 \
                           ZARN_ROW_GETTERS(type, prefix, name, id, scope))               \
    ZARN_ACCESSOR_IF_SCOPE(kiv_sure_erase, scope, setter,                                 \
                           ZARN_ROW_SETTER(ZARN_VALUE_CTYPE_, type, prefix, name, id, scope))
#include <zarn/catalogue.def>

}  // extern "C"
