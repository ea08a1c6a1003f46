// The detach operation (see kiv_detach_handle.hpp).
#include "zarn/handles/kiv_detach_handle.hpp"

#include <unistd.h>
#include <zarn/fields.h>
#include <zarn/handle_types.h>

#include <cerrno>
#include <cstdlib>

#include "qim/driver/uzcd_requests.hpp"
#include "zarn/core/error.hpp"
#include "zarn/handles/kind_blocks.hpp"
#include "zarn/handles/kiv_handle.hpp"

namespace zarn {

// Carries out a detach by sending the driver a start request until it reports ready, then the
// detach request itself, with both phases drawing on one retry counter. The channel opened in
// prepare serves both phases and is released in cleanup. Polling goes through the separate
// progress device, and its percentage is clamped here, so 120 becomes 99 and -1 becomes 0.
std::uint8_t detach_progress_from_status(std::int32_t percent) {
    if (percent < 0) {
        return 0;
    }
    return static_cast<std::uint8_t>(percent > 99 ? 99 : percent);
}

kiv_detach_handle::kiv_detach_handle(kiv_handle &device) : devices_(device) {
    write_bool_value(ZARN_FIELD_KIV_DETACH_FORCE, 0);
    write_bool_value(ZARN_FIELD_INTERNAL_137, 0);
}

qim_error_code_t kiv_detach_handle::set_bool_attribute(std::uint32_t id, std::uint8_t value,
                                                       qim_error_t *err) {
    switch (id) {
        case ZARN_FIELD_KIV_DETACH_FORCE:
            write_bool_value(id, value);
            return 0;
        case ZARN_FIELD_INTERNAL_137:
            // Refused whatever the value, even 0, so the stored default never changes.
            return set_error_formatted(err::feature_unsupported_by_hardware, err,
                                       "immediate detach");
        default:
            return operation_handle::set_bool_attribute(id, value, err);
    }
}

qim_error_code_t kiv_detach_handle::load_attribute_group(std::uint16_t group, qim_error_t *) {
    if (group == 1) {
        set_group_loaded(1, true);
    }
    return 0;
}

qim_error_code_t kiv_detach_handle::prepare(qim_error_t *result) {
    std::uint64_t state = 0;
    const qim_error_code_t read = read_device_state(device(), &state, result);
    if (read != 0) {
        return read;
    }
    // Checked before the channel is opened, so a refused run has opened nothing.
    if (state == kiv_state_detached) {
        return set_error_plain(err::already_in_state, result);
    }
    return devices_.open_device_channel(result);
}

bool kiv_detach_handle::take_retry() {
    if (retries_ >= detach_retry_budget) {
        return false;
    }
    ++retries_;
    ::usleep(detach_retry_pause_us);
    return true;
}

qim_error_code_t kiv_detach_handle::begin(qim_error_t *result) {
    // Reset here and not in execute, which has to live on what this phase leaves over.
    retries_ = 0;
    std::uint8_t ready = 0;
    int failure = 0;
    for (;;) {
        // Cleared each round so that only the last answer counts: an early failure followed by
        // "not ready" ends as busy, not as the old errno.
        failure = 0;
        if (!uzcd_succeeded(uzcd_detach_start(device().device_fd(), &ready))) {
            // Any failure is retried here, whereas execute retries only EBUSY. Ten retries allow
            // up to eleven requests.
            failure = std::abs(errno);
        } else if (ready != 0) {
            break;
        }
        if (!take_retry()) {
            break;
        }
    }
    if (failure != 0) {
        return error_from_errno(failure, result);
    }
    if (ready == 0) {
        return set_error_plain(err::device_busy, result);
    }
    return 0;
}

qim_error_code_t kiv_detach_handle::execute(qim_error_t *result) {
    for (;;) {
        if (uzcd_succeeded(uzcd_detach(device().device_fd()))) {
            return 0;
        }
        // Saved before take_retry, whose sleep may change errno. Once the budget is spent, EBUSY
        // itself is reported.
        const int failure = std::abs(errno);
        if (failure != EBUSY || !take_retry()) {
            return error_from_errno(failure, result);
        }
    }
}

qim_error_code_t kiv_detach_handle::end(qim_error_t *) {
    return 0;
}

qim_error_code_t kiv_detach_handle::cleanup(qim_error_t *result) {
    return devices_.release(result);
}

std::uint8_t kiv_detach_handle::progress_percent() {
    std::uint32_t state = 0;
    std::int32_t percent = 0;
    if (!devices_.read_progress_status(&state, &percent)) {
        return 0;
    }
    return detach_progress_from_status(percent);
}

kiv_detach_handle *as_kiv_detach_handle(handle_base *handle) {
    return dynamic_cast<kiv_detach_handle *>(handle);
}

}  // namespace zarn
