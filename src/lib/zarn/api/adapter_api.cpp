// The exported functions of the adapter kind: its three power accessors (generated from the
// catalogue), creation from a device handle and the comparison.
#include <zarn/accessors.h>
#include <zarn/adapter.h>

#include "zarn/api/catalogue_accessors.hpp"
#include "zarn/api/compare_by_key.hpp"
#include "zarn/core/catalogue.hpp"
#include "zarn/core/catalogue_scopes.h"
#include "zarn/core/error.hpp"
#include "zarn/handles/adapter_handle.hpp"
#include "zarn/handles/exception_guard.hpp"
#include "zarn/handles/kind_blocks.hpp"
#include "zarn/handles/typed_access.hpp"

using namespace zarn;

extern "C" {

// A row outside the adapter scope, or one without a getter, should add nothing here; each row kept
// yields a pair, the getter and its has_ test. The pair comes from the unguarded macro, so these
// accessors call the typed core directly, with no guard_value around it.
#define ZARN_FIELD(id, ENUM, prefix, name, text, type, restricted, scope, getter, setter) \
    ZARN_ACCESSOR_IF_SCOPE(adapter, scope, getter, ZARN_ROW_GETTERS(type, prefix, name, id, scope))
#include <zarn/catalogue.def>

// The schema is built before `out` is looked at, so a null `out` is answered with 36 only once the
// schema stands.
qim_error_code_t zarn_adapter_create(zarn_handle_t *device, zarn_handle_t **out, qim_error_t *err) {
    clear_error_record(err);
    if (!adapter_build_schema()) {
        return set_error_plain(err::out_of_memory, err);
    }
    if (out == nullptr) {
        return set_error_plain(err::invalid_input, err);
    }
    return guard_code(err, [&]() -> qim_error_code_t {
        adapter_handle *made = nullptr;
        const qim_error_code_t code = adapter_create(&made, err, handle_from_opaque(device));
        // A handle made despite a failing code is still handed over, or nobody could destroy it.
        // Running out of memory writes null when nothing was made. After other failures without a
        // handle, the caller's variable keeps its old value.
        if (code == 0 || made != nullptr || code == err::out_of_memory) {
            *out = to_opaque(made);
        }
        return code;
    });
}

// Serial numbers are ordered as text, not as numbers: "10" sorts before "9".
int zarn_compare_adapter(zarn_handle_t *a, zarn_handle_t *b) {
    return compare_by_key(a, b, zarn_serial_number);
}

}  // extern "C"
