// The built-in message table and the message lookup with client providers.
#include "zarn/core/error.hpp"

namespace zarn {
namespace {

// Each row of the included table contributes only its text here, so a message's position in the
// array is the row's position in the table.
constexpr const char *builtin_messages[] = {
#define ZARN_ERROR_ENTRY(code, name, text) text,
#include "zarn/core/error_messages.inc"
#undef ZARN_ERROR_ENTRY
};
static_assert(std::size(builtin_messages) == builtin_error_count);

// The table must list the codes densely and in order, since the code is the index.
constexpr bool codes_are_dense() {
    // Walks the rows at compile time: each one becomes a test against a counter starting at 0.
    // Codes 0, 1, 3 would fail at the third row, where 2 is expected.
    qim_error_code_t expected = 0;
#define ZARN_ERROR_ENTRY(code, name, text) \
    if (code != expected++)                \
        return false;
#include "zarn/core/error_messages.inc"
#undef ZARN_ERROR_ENTRY
    return true;
}
static_assert(codes_are_dense());

}  // namespace

const char *builtin_error_message(qim_error_code_t code) noexcept {
    return code < builtin_error_count ? builtin_messages[code] : nullptr;
}

int error_provider_registry::register_provider(qim_error_code_t base,
                                               error_message_provider provider) noexcept {
    for (int index = 0; index < slot_count; ++index) {
        slot &candidate = slots_[index];
        // Slots fill from the front, so an empty one proves that the base is not stored further
        // on. Registering a known base again replaces its provider in place.
        if (candidate.base == 0 || candidate.base == base) {
            candidate.base = base;
            candidate.provider = provider;
            return index;
        }
    }
    return slot_count;
}

error_message_provider error_provider_registry::provider_for(qim_error_code_t code) const noexcept {
    const slot *best = nullptr;
    for (const slot &candidate : slots_) {
        if (candidate.base == 0) {
            break;  // the used slots form a prefix
        }
        // With bases 1000 and 2000, code 2500 goes to the second provider, 1500 to the first, and
        // 500 to none. Registration order does not matter.
        if (candidate.base <= code && (best == nullptr || candidate.base > best->base)) {
            best = &candidate;
        }
    }
    return best != nullptr ? best->provider : nullptr;
}

error_provider_registry &process_error_providers() noexcept {
    static error_provider_registry registry;
    return registry;
}

const char *error_message_for_code(qim_error_code_t code,
                                   const error_provider_registry &registry) noexcept {
    if (const char *builtin = builtin_error_message(code)) {
        return builtin;
    }
    if (error_message_provider provider = registry.provider_for(code)) {
        // A null answer leads straight to the general text; providers with a lower base are not
        // asked.
        if (const char *text = provider(code)) {
            return text;
        }
    }
    return unrecognized_error_text;
}

const char *error_message_for_code(qim_error_code_t code) noexcept {
    return error_message_for_code(code, process_error_providers());
}

}  // namespace zarn
