/*
 * Keeps exceptions from crossing an exported function: the body runs inside a try block,
 * running out of memory becomes error 6 ("Out of memory.") and anything else error 11
 * ("Internal failure."), both set in the caller's record.
 */
#ifndef ZARN_HANDLES_EXCEPTION_GUARD_HPP
#define ZARN_HANDLES_EXCEPTION_GUARD_HPP

#include <zarn/error.h>

#include <new>

#include "zarn/core/error.hpp"

namespace zarn {

// For bodies that answer a code: the code of the failure is the answer.
template <typename Body>
qim_error_code_t guard_code(qim_error_t *err, Body &&body) noexcept {
    try {
        return body();
    } catch (const std::bad_alloc &) {
        return set_error_plain(err::out_of_memory, err);
    } catch (...) {
        return set_error_plain(err::internal_failure, err);
    }
}

// For bodies that answer a value: `fallback` is the answer after a failure.
template <typename T, typename Body>
T guard_value(qim_error_t *err, T fallback, Body &&body) noexcept {
    try {
        return body();
    } catch (const std::bad_alloc &) {
        set_error_plain(err::out_of_memory, err);
    } catch (...) {
        set_error_plain(err::internal_failure, err);
    }
    return fallback;
}

}  // namespace zarn

#endif
