// Filling, clearing and copying the caller's error record.
#include "zarn/core/error.hpp"

#include <cstdio>
#include <cstring>
#include <string>

namespace zarn {
namespace {

// Copies text into the record's message, cut so that the NUL still fits.
void store_message(qim_error_t &record, const char *text, std::size_t length) {
    const std::size_t kept =
        length < QIM_ERROR_MESSAGE_SIZE - 1 ? length : QIM_ERROR_MESSAGE_SIZE - 1;
    std::memcpy(record.message, text, kept);
    record.message[kept] = '\0';
}

// Deletes every occurrence of `pattern`, searching again from the start after each removal
// so that occurrences formed by a removal go too.
void remove_all(std::string &text, const char *pattern) {
    const std::size_t length = std::strlen(pattern);
    for (std::size_t at = text.find(pattern); at != std::string::npos; at = text.find(pattern)) {
        text.erase(at, length);
    }
}

}  // namespace

void clear_error_record(qim_error_t *record) noexcept {
    if (record != nullptr) {
        std::memset(record, 0, sizeof *record);
    }
}

qim_error_code_t set_error_plain(qim_error_code_t code, qim_error_t *record) noexcept {
    if (record == nullptr) {
        return code;
    }
    record->code = code;
    const char *message = error_message_for_code(code);
    try {
        std::string text = message;
        // The quoted form first: removing " %s" alone would leave the quotes behind.
        remove_all(text, " '%s'");
        remove_all(text, " %s");
        store_message(*record, text.data(), text.size());
    } catch (...) {
        // No memory for the working copy: keep the unedited message rather than none.
        store_message(*record, message, std::strlen(message));
    }
    return code;
}

qim_error_code_t set_error_formatted_v(qim_error_code_t code, qim_error_t *record,
                                       va_list args) noexcept {
    if (record == nullptr) {
        return code;
    }
    record->code = code;
    if (std::vsnprintf(record->message, sizeof record->message, error_message_for_code(code),
                       args) < 0) {
        record->message[0] = '\0';
    }
    return code;
}

qim_error_code_t set_error_formatted(qim_error_code_t code, qim_error_t *record, ...) noexcept {
    va_list args;
    va_start(args, record);
    set_error_formatted_v(code, record, args);
    va_end(args);
    return code;
}

qim_error_code_t error_record_copy(qim_error_t *target, const qim_error_t *source) noexcept {
    if (target == nullptr) {
        return source != nullptr ? source->code : 0;
    }
    if (source == nullptr) {
        clear_error_record(target);
        return 0;
    }
    if (target != source) {
        target->code = source->code;
        store_message(*target, source->message, strnlen(source->message, QIM_ERROR_MESSAGE_SIZE));
    }
    return target->code;
}

qim_error_code_t check_new_handle(const void *object, qim_error_t *record) noexcept {
    return object != nullptr ? 0 : set_error_plain(err::out_of_memory, record);
}

}  // namespace zarn
