// The sure-erase operation: options, prepare, progress and cleanup (see
// kiv_sure_erase_handle.hpp; the work itself is kiv_sure_erase_run.cpp).
#include "zarn/handles/kiv_sure_erase_handle.hpp"

#include <zarn/fields.h>
#include <zarn/lifecycle.h>

#include "zarn/core/error.hpp"
#include "zarn/handles/kiv_handle.hpp"

namespace zarn {

kiv_sure_erase_handle::kiv_sure_erase_handle(kiv_handle *device) : devices_(*device) {
    device->set_internal_access(true);
    write_bool_value(ZARN_FIELD_KIV_SURE_ERASE_DEFAULT_FORMAT_PARAMETERS, 0);
    write_bool_value(ZARN_FIELD_KIV_SURE_ERASE_MAKE_INOPERABLE, 0);
    write_bool_value(ZARN_FIELD_KIV_SURE_ERASE_PURGE, 0);
    // The three options are written before the group is marked as held, so it never counts as
    // loaded without values; load_attribute_group could not fill it.
    set_group_loaded(1, true);
}

kiv_sure_erase_handle::~kiv_sure_erase_handle() {
    zarn_handle_t *copy = to_opaque(&devices_.device());
    zarn_destroy(&copy, nullptr);
}

qim_error_code_t kiv_sure_erase_handle::set_bool_attribute(std::uint32_t id, std::uint8_t value,
                                                           qim_error_t *err) {
    switch (id) {
        case ZARN_FIELD_KIV_SURE_ERASE_DEFAULT_FORMAT_PARAMETERS:
        case ZARN_FIELD_KIV_SURE_ERASE_MAKE_INOPERABLE:
        case ZARN_FIELD_KIV_SURE_ERASE_PURGE:
            write_bool_value(id, value);
            return 0;
        default:
            return operation_handle::set_bool_attribute(id, value, err);
    }
}

qim_error_code_t kiv_sure_erase_handle::load_attribute_group(std::uint16_t, qim_error_t *err) {
    return set_error_plain(err::not_implemented, err);
}

// execute takes this snapshot once at its start, so an option changed later does not alter that
// run. A failed read counts as not set, and a stored byte of 2 counts as set.
sure_erase_choices kiv_sure_erase_handle::choices() const {
    const auto set = [this](std::uint32_t id) {
        std::uint8_t value = 0;
        return read_bool_value(id, &value) && value != 0;
    };
    sure_erase_choices c;
    c.default_format_parameters = set(ZARN_FIELD_KIV_SURE_ERASE_DEFAULT_FORMAT_PARAMETERS);
    c.make_inoperable = set(ZARN_FIELD_KIV_SURE_ERASE_MAKE_INOPERABLE);
    c.purge = set(ZARN_FIELD_KIV_SURE_ERASE_PURGE);
    return c;
}

// A failure here means cleanup will not run, so each failing path must give back the channel, and
// the lock if it was taken, before it returns.
qim_error_code_t kiv_sure_erase_handle::prepare(qim_error_t *result) {
    kiv_handle &card = device();
    if (card.open_channel(nullptr) != 0) {
        return set_error_plain(err::communication_failed, result);
    }
    // The lock's outcome is kept for later: a card that is not detached answers
    // invalid_device_state even when the lock failed too.
    const bool locked = card.lock_channel(nullptr) == 0;
    if (card.require_state(kiv_state_detached, nullptr) != 0) {
        if (locked) {
            card.unlock_channel(nullptr);
        }
        card.release_channel(nullptr);
        return set_error_plain(err::invalid_device_state, result);
    }
    if (!locked) {
        card.release_channel(nullptr);
        return set_error_plain(err::channel_lock_failed, result);
    }
    // Clears the percentage a previous run of this handle left behind, before the worker starts.
    progress_.store(0);
    return 0;
}

qim_error_code_t kiv_sure_erase_handle::cleanup(qim_error_t *result) {
    const qim_error_code_t released = devices_.release_progress(result);
    kiv_handle &card = device();
    // execute drops the lock before the re-format, but its early returns, such as a failed zero
    // buffer allocation, leave it to this call.
    card.unlock_channel(nullptr);
    card.release_channel(nullptr);
    card.close(nullptr);
    return released;
}

std::uint8_t kiv_sure_erase_handle::progress_percent() {
    std::uint32_t state = 0;
    std::int32_t percent = 0;
    // The values read are not used; only a failed read matters, and it shows as 0 whatever the
    // worker has stored.
    if (!devices_.read_progress_status(&state, &percent)) {
        return 0;
    }
    // Block 500 of 1000 gives 50 * 500 / 1000 = 25; a re-format at 80 gives 50 + 80 / 2 = 90.
    return progress_.load();
}

kiv_sure_erase_handle *as_kiv_sure_erase_handle(handle_base *handle) {
    return dynamic_cast<kiv_sure_erase_handle *>(handle);
}

}  // namespace zarn
