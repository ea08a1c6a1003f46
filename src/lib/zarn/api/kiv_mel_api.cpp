// The exported functions of the media event log kind (see <zarn/mel.h>).
#include <zarn/fields.h>
#include <zarn/mel.h>

#include <new>
#include <utility>

#include "zarn/api/kind_entry.hpp"
#include "zarn/core/error.hpp"
#include "zarn/handles/exception_guard.hpp"
#include "zarn/handles/kind_blocks.hpp"
#include "zarn/handles/kiv_handle.hpp"
#include "zarn/handles/kiv_mel_handle.hpp"
#include "zarn/handles/typed_access.hpp"

using namespace zarn;

namespace {

// The common front of the operations: record cleared, schema built (6), the log handle
// checked (1), then the operation.
template <typename Operation>
qim_error_code_t run_on_log(zarn_handle_t *mel, qim_error_t *err, Operation &&operation) {
    // The builder and the conversion function fix the kind, so each caller supplies only the work
    // to do on an accepted log. The operation is forwarded to keep its value category.
    return run_kind_operation(kiv_mel_build_schema, as_kiv_mel_handle, mel, err,
                              std::forward<Operation>(operation));
}

// The same with a device argument, which must be a device handle (1).
template <typename Operation>
qim_error_code_t run_on_log_and_device(zarn_handle_t *mel, zarn_handle_t *kiv, qim_error_t *err,
                                       Operation &&operation) {
    // The device is converted inside the log's operation, so the log handle is judged first. When
    // both handles are wrong, the call ends at the log and the device is not looked at.
    return run_on_log(mel, err, [&](kiv_mel_handle &log) {
        kiv_handle *device = as_kiv_handle(handle_from_opaque(kiv));
        if (device == nullptr) {
            return set_error_plain(err::invalid_handle, err);
        }
        return operation(log, *device);
    });
}

// Common body of the three option setters, which differ only in the field id they pass. The handle
// check comes first and its code is returned unchanged, so the attribute core is reached only with
// an accepted log.
qim_error_code_t set_option(zarn_handle_t *mel, std::uint32_t id, uint8_t value, qim_error_t *err) {
    const qim_error_code_t kind = kiv_mel_check_handle(mel, err);
    if (kind != 0) {
        return kind;
    }
    return set_attribute_u8(mel, id, value, err, kiv_mel_check_handle, kiv_mel_check_attribute);
}

}  // namespace

extern "C" {

// Needs no device: a log is created on its own, and a device comes in only with
// zarn_kiv_mel_read_from_kiv or zarn_kiv_mel_write_to_kiv.
qim_error_code_t zarn_kiv_mel_create(zarn_handle_t **out, qim_error_t *err) {
    clear_error_record(err);
    if (!kiv_mel_build_schema()) {
        return set_error_plain(err::out_of_memory, err);
    }
    // Must come before the first write through out. A null pointer is refused here, before
    // anything is allocated that could not be handed back.
    if (out == nullptr) {
        return set_error_plain(err::invalid_input, err);
    }
    *out = nullptr;
    // The nothrow form gives null instead of throwing when memory runs out. That matters because
    // this allocation is not wrapped in guard_code, unlike the one in create_kiv_operation; the
    // null travels on to check_new_handle, which decides the code.
    kiv_mel_handle *made = new (std::nothrow) kiv_mel_handle;
    *out = to_opaque(made);
    return check_new_handle(made, err);
}

qim_error_code_t zarn_kiv_mel_read_from_xml(zarn_handle_t *mel, const char *xml, qim_error_t *err) {
    // The xml pointer is handed on without a test here, so its handling, null included, belongs to
    // read_from_xml.
    return run_on_log(mel, err, [&](kiv_mel_handle &log) { return log.read_from_xml(xml, err); });
}

qim_error_code_t zarn_kiv_mel_read_from_kiv(zarn_handle_t *mel, zarn_handle_t *kiv,
                                            qim_error_t *err) {
    return run_on_log_and_device(mel, kiv, err, [&](kiv_mel_handle &log, kiv_handle &device) {
        return log.read_from_kiv(device, err);
    });
}

qim_error_code_t zarn_kiv_mel_write_to_xml(zarn_handle_t *mel, char **out, qim_error_t *err) {
    return run_on_log(mel, err, [&](kiv_mel_handle &log) {
        // Tested inside the operation, so a wrong log handle is reported before a null out.
        // Nothing is written to XML when there is nowhere to put the text.
        if (out == nullptr) {
            return set_error_plain(err::invalid_input, err);
        }
        // Starts as null because *out is assigned whatever the code is: if write_to_xml fails
        // without setting text, the caller gets null and not an old pointer.
        const char *text = nullptr;
        const qim_error_code_t code = log.write_to_xml(&text, err);
        // The text stays the handle's; the interface hands it out as a plain char pointer.
        *out = const_cast<char *>(text);
        return code;
    });
}

qim_error_code_t zarn_kiv_mel_write_to_kiv(zarn_handle_t *mel, zarn_handle_t *kiv,
                                           qim_error_t *err) {
    return run_on_log_and_device(mel, kiv, err, [&](kiv_mel_handle &log, kiv_handle &device) {
        return log.write_to_kiv(device, err);
    });
}

qim_error_code_t zarn_kiv_mel_set_ignore_incompatibility(zarn_handle_t *mel, uint8_t value,
                                                         qim_error_t *err) {
    return set_option(mel, ZARN_FIELD_KIV_MEL_IGNORE_INCOMPATIBILITY, value, err);
}

qim_error_code_t zarn_kiv_mel_set_persist_to_device(zarn_handle_t *mel, uint8_t value,
                                                    qim_error_t *err) {
    return set_option(mel, ZARN_FIELD_KIV_MEL_PERSIST_TO_DEVICE, value, err);
}

qim_error_code_t zarn_kiv_mel_set_pretty_print(zarn_handle_t *mel, uint8_t value,
                                               qim_error_t *err) {
    return set_option(mel, ZARN_FIELD_KIV_MEL_PRETTY_PRINT, value, err);
}

}  // extern "C"
