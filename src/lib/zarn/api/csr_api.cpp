// The exported functions of the register-access kinds (csr_kiv, csr_adapter): creators that
// answer 15, an iteration that finds nothing, and the comparisons.
#include <zarn/accessors.h>
#include <zarn/csr_kinds.h>

#include "zarn/api/compare_by_key.hpp"
#include "zarn/api/kind_entry.hpp"
#include "zarn/core/error.hpp"
#include "zarn/handles/csr_adapter_handle.hpp"
#include "zarn/handles/csr_kiv_handle.hpp"
#include "zarn/handles/kind_blocks.hpp"

using namespace zarn;

namespace {

// Common frame of the three creators below, which differ only in the function that `body` calls.
// `body` receives the address of a local pointer, never `out` itself, so a null `out` is accepted
// here and the creator's own code is still returned.
template <typename Create>
qim_error_code_t create_csr_kiv(zarn_handle_t **out, qim_error_t *err, Create body) {
    const qim_error_code_t entered = enter_kind(csr_kiv_build_schema, err);
    // Leaving here keeps *out untouched; past this point a non-null `out` is always written.
    if (entered != 0) {
        return entered;
    }
    // Starts as null, so a creator that makes nothing leaves null in *out, whatever code it
    // returns.
    csr_kiv_handle *made = nullptr;
    const qim_error_code_t code = body(&made);
    if (out != nullptr) {
        *out = to_opaque(made);
    }
    return code;
}

}  // namespace

extern "C" {

// The device handle is unnamed and never examined, so a null one or one of another kind gives the
// same answer as a valid one.
qim_error_code_t zarn_csr_adapter_create(zarn_handle_t *, zarn_handle_t **out, qim_error_t *err) {
    const qim_error_code_t entered = enter_kind(csr_adapter_build_schema, err);
    if (entered != 0) {
        return entered;
    }
    csr_adapter_handle *made = nullptr;
    const qim_error_code_t code = csr_adapter_create(&made, err);
    if (out != nullptr) {
        *out = to_opaque(made);
    }
    return code;
}

// The source handle is ignored as well: nothing is copied from it and its kind is not checked.
qim_error_code_t zarn_csr_kiv_create_by_copy(zarn_handle_t *, zarn_handle_t **out,
                                             qim_error_t *err) {
    return create_csr_kiv(out, err,
                          [&](csr_kiv_handle **made) { return csr_kiv_create_by_copy(made, err); });
}

// None of the four address numbers reaches the creator, so no range check takes place.
qim_error_code_t zarn_csr_kiv_create_by_pci_addr(uint16_t, uint8_t, uint8_t, uint8_t,
                                                 zarn_handle_t **out, qim_error_t *err) {
    return create_csr_kiv(
        out, err, [&](csr_kiv_handle **made) { return csr_kiv_create_by_pci_addr(made, err); });
}

// The address text is not read, so null or malformed text makes no difference to the result.
qim_error_code_t zarn_csr_kiv_create_by_pci_addr_str(const char *, zarn_handle_t **out,
                                                     qim_error_t *err) {
    return create_csr_kiv(
        out, err, [&](csr_kiv_handle **made) { return csr_kiv_create_by_pci_addr_str(made, err); });
}

bool zarn_csr_kiv_iterate(zarn_handle_t **cursor, bool release_previous, qim_error_t *err) {
    if (enter_kind(csr_kiv_build_schema, err) != 0) {
        return false;
    }
    // A handle of another kind is replaced by null and stays the caller's.
    csr_kiv_handle *previous =
        cursor != nullptr ? as_csr_kiv_handle(handle_from_opaque(*cursor)) : nullptr;
    // The iteration works on the local pointer and may change it; the result is copied back
    // afterwards if there is a cursor. A null cursor is not an error here: the walk then starts
    // from null and its result is still returned.
    const bool found = csr_kiv_iterate(&previous, release_previous, err);
    if (cursor != nullptr) {
        *cursor = to_opaque(previous);
    }
    return found;
}

int zarn_compare_csr_kiv(zarn_handle_t *a, zarn_handle_t *b) {
    return compare_by_key(a, b, zarn_serial_number);
}

int zarn_compare_csr_adapter(zarn_handle_t *a, zarn_handle_t *b) {
    return compare_by_key(a, b, zarn_serial_number);
}

}  // extern "C"
