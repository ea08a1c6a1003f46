// Error records inside the library: the named error codes, the message lookup with client
// providers, the two ways of filling a record, the record copy, and the mapping of
// operating-system error numbers to SDK codes.
//
// Every function that fails sets the caller's record and returns the same code; all of them
// accept a null record (then only the returned code carries the outcome). None of them
// throws.
#pragma once

#include <zarn/error.h>

#include <array>
#include <cstdarg>
#include <cstddef>

namespace zarn {

// Number of built-in messages; codes below this never reach a provider.
inline constexpr std::size_t builtin_error_count = 103;

// Text of every code that neither the table nor a provider covers.
inline constexpr const char *unrecognized_error_text = "Unrecognized internal error.";

// The library's own codes by name, e.g. err::not_available (17, "%s is not available.").
namespace err {
#define ZARN_ERROR_ENTRY(code, name, text) inline constexpr qim_error_code_t name = code;
#include "zarn/core/error_messages.inc"
#undef ZARN_ERROR_ENTRY
}  // namespace err

// Built-in message of a code below builtin_error_count; null for any other code.
const char *builtin_error_message(qim_error_code_t code) noexcept;

// The client message providers: 20 slots {base, provider}, filled front to back and never
// emptied; a slot whose base is 0 is empty and ends the walk.
class error_provider_registry {
  public:
    static constexpr int slot_count = 20;

    // Stores the provider in the first slot that is empty or already holds `base`, and
    // returns that slot's index; slot_count when every slot holds another base.
    int register_provider(qim_error_code_t base, error_message_provider provider) noexcept;

    // The provider whose base is the largest one not above `code`, walking the used slots;
    // null when there is none.
    error_message_provider provider_for(qim_error_code_t code) const noexcept;

  private:
    struct slot {
        qim_error_code_t base = 0;
        error_message_provider provider = nullptr;
    };
    std::array<slot, slot_count> slots_{};
};

// The process-wide registry behind zarn_register_error_messages (starts empty, never
// cleared, not locked: clients register before concurrent use).
error_provider_registry &process_error_providers() noexcept;

// Message (or format) of a code: the table for codes below 103, else the provider chosen by
// `registry`, else unrecognized_error_text (also when the provider answers null).
const char *error_message_for_code(qim_error_code_t code,
                                   const error_provider_registry &registry) noexcept;
// Same, with the process-wide registry.
const char *error_message_for_code(qim_error_code_t code) noexcept;

// Zeroes the whole record (code 0, empty text) when it is not null. Exported functions call
// this as their first step, except those that must leave the caller's record untouched
// (availability tests, zarn_is_handle_open and the two error setters).
void clear_error_record(qim_error_t *record) noexcept;

// Fills the record with the code and its message, every " '%s'" and then every " %s"
// removed; returns the code. The common setter of the whole library.
qim_error_code_t set_error_plain(qim_error_code_t code, qim_error_t *record) noexcept;

// Fills the record with the code and its message formatted with the arguments (cut to 1023
// characters); returns the code. The arguments must match the message's conversions.
qim_error_code_t set_error_formatted(qim_error_code_t code, qim_error_t *record, ...) noexcept;
qim_error_code_t set_error_formatted_v(qim_error_code_t code, qim_error_t *record,
                                       va_list args) noexcept;

// Copies code and message from source to target and returns the code. A null target copies
// nothing and returns the source's code; a null source counts as code 0 with empty text.
qim_error_code_t error_record_copy(qim_error_t *target, const qim_error_t *source) noexcept;

// The fixed map of operating-system error numbers to SDK codes (sign ignored): 0 gives 0,
// unknown numbers give err::internal_failure. Callers that override single values check
// those first and fall back to this map.
qim_error_code_t error_code_for_errno(int errnum) noexcept;

// Sets the mapped code with set_error_plain and returns it; errno 0 returns 0 and leaves the
// record untouched.
qim_error_code_t error_from_errno(int errnum, qim_error_t *record) noexcept;

// 0 (record untouched) when `succeeded`, otherwise error_from_errno of the current errno.
qim_error_code_t error_from_errno_if_failed(bool succeeded, qim_error_t *record) noexcept;

// For create functions: 0 when the new object exists, otherwise sets err::out_of_memory.
qim_error_code_t check_new_handle(const void *object, qim_error_t *record) noexcept;

}  // namespace zarn
