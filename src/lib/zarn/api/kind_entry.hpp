// The common entry of a kind's exports (the record cleared, the kind's schema built on first
// use) and the frame of the device and VSU kinds' creation exports.
#ifndef ZARN_API_KIND_ENTRY_HPP
#define ZARN_API_KIND_ENTRY_HPP

#include <zarn/handle.h>

#include "zarn/core/error.hpp"
#include "zarn/handles/exception_guard.hpp"
#include "zarn/handles/handle_base.hpp"

namespace zarn {

// 0, or 6 ("Out of memory.") when the kind's schema cannot be built.
inline qim_error_code_t enter_kind(bool (*build_schema)(), qim_error_t *err) {
    clear_error_record(err);
    return build_schema() ? 0 : set_error_plain(err::out_of_memory, err);
}

// 6 with *out untouched when the schema cannot be built, 36 for a null `out`; otherwise
// the body's code with the handle it made (or null) in *out. *out is nulled before the body
// runs, so running out of memory inside a constructor leaves it null as well.
template <typename Handle, typename Body>
qim_error_code_t create_into(bool (*build_schema)(), zarn_handle_t **out, qim_error_t *err,
                             Body body) {
    const qim_error_code_t entered = enter_kind(build_schema, err);
    if (entered != 0) {
        return entered;
    }
    if (out == nullptr) {
        return set_error_plain(err::invalid_input, err);
    }
    *out = nullptr;
    return guard_code(err, [&]() -> qim_error_code_t {
        Handle *made = nullptr;
        const qim_error_code_t code = body(&made);
        *out = to_opaque(made);
        return code;
    });
}

// The front of a kind operation: entered as above, the handle cast to the kind's class
// (1, "Invalid handle.", for null and any other class), then the operation on it.
template <typename Handle, typename Operation>
qim_error_code_t run_kind_operation(bool (*build_schema)(), Handle *(*cast)(handle_base *),
                                    zarn_handle_t *handle, qim_error_t *err,
                                    Operation &&operation) {
    const qim_error_code_t entered = enter_kind(build_schema, err);
    if (entered != 0) {
        return entered;
    }
    Handle *typed = cast(handle_from_opaque(handle));
    if (typed == nullptr) {
        return set_error_plain(err::invalid_handle, err);
    }
    return guard_code(err, [&]() { return operation(*typed); });
}

}  // namespace zarn

#endif
