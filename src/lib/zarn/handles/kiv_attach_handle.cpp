// The attach operation and the device pair it shares with the detach operation (see
// kiv_attach_handle.hpp).
#include "zarn/handles/kiv_attach_handle.hpp"

#include <zarn/fields.h>
#include <zarn/handle_types.h>
#include <zarn/lifecycle.h>
#include <zarn/util.h>
#include <zarn/vsu.h>

#include <cerrno>
#include <cstdlib>

#include "qim/driver/uzcd_records.hpp"
#include "qim/driver/uzcd_requests.hpp"
#include "zarn/core/error.hpp"
#include "zarn/handles/kind_blocks.hpp"
#include "zarn/handles/kiv_handle.hpp"
#include "zarn/handles/vsu_handle.hpp"

namespace zarn {

// ---- The device pair ------------------------------------------------------------------------

kiv_run_devices::~kiv_run_devices() {
    // Covers an object destroyed while it still holds the progress copy. A destructor has no
    // record to report into, so failures of both steps are dropped here, while release_progress()
    // reports them.
    if (progress_ != nullptr) {
        if (kiv_handle *copy = progress_device()) {
            copy->release_channel(nullptr);
        }
        zarn_destroy(&progress_, nullptr);
    }
}

kiv_handle *kiv_run_devices::progress_device() const {
    return as_kiv_handle(handle_from_opaque(progress_));
}

// Reads the run's state and percentage through a second handle copied from the device, so the
// query uses the copy's own descriptor and not the one execute() hands to uzcd_attach. The copy is
// made on the first call and kept for later ones. On false, neither output has been written.
bool kiv_run_devices::read_progress_status(std::uint32_t *state, std::int32_t *percent) {
    if (progress_ == nullptr) {
        kiv_handle *copy = nullptr;
        if (kiv_create_by_copy(&copy, nullptr, device_) != 0 || copy == nullptr) {
            return false;
        }
        // Stored before the channel is opened, so a copy whose open fails is still owned and gets
        // destroyed by release_progress() or the destructor. Later calls then find progress_ set,
        // do not try the open again, and depend on the descriptor check below.
        progress_ = to_opaque(copy);
        copy->set_internal_access(true);
        if (copy->open_channel(nullptr) != 0) {
            return false;
        }
    }
    kiv_handle *copy = progress_device();
    if (copy == nullptr || copy->device_fd() < 0) {
        return false;
    }
    uzcd_status_record status{};
    if (!uzcd_succeeded(uzcd_status(copy->device_fd(), 0, &status))) {
        return false;
    }
    *state = status.state;
    *percent = status.progress;
    return true;
}

qim_error_code_t kiv_run_devices::open_device_channel(qim_error_t *result) {
    // The detail of the failed open is discarded; callers see communication_failed whatever the
    // cause.
    if (device_->open_channel(nullptr) != 0) {
        return set_error_plain(err::communication_failed, result);
    }
    return 0;
}

// Both releases run even when the first fails, so a device error cannot leave the progress copy
// behind. The device's own error wins over the copy's when both fail.
qim_error_code_t kiv_run_devices::release(qim_error_t *result) {
    qim_error_t own{};
    device_->release_channel(&own);
    qim_error_t copy{};
    release_progress(&copy);
    if (own.code != 0) {
        return error_record_copy(result, &own);
    }
    return copy.code != 0 ? error_record_copy(result, &copy) : 0;
}

qim_error_code_t kiv_run_devices::release_progress(qim_error_t *result) {
    // One record per step, in order: the destroy still runs after a failed channel release, and
    // the earlier failure is the one reported. Without a copy both stay zero and the answer is 0.
    qim_error_t steps[2] = {};
    if (progress_ != nullptr) {
        if (kiv_handle *copy = progress_device()) {
            copy->release_channel(&steps[0]);
        }
        zarn_destroy(&progress_, &steps[1]);
    }
    for (const qim_error_t &step : steps) {
        if (step.code != 0) {
            return error_record_copy(result, &step);
        }
    }
    return 0;
}

qim_error_code_t read_device_state(kiv_handle &device, std::uint64_t *state, qim_error_t *result) {
    // A failed read must not leave an older value behind to be mistaken for the answer.
    device.erase_u64_value(ZARN_FIELD_KIV_STATE);
    // require_state fails both for a device in another state and for a state that could not be
    // read. The stored value tells them apart: if one is present after the erase above, the read
    // worked and that state is the answer; if not, the error in `read` is passed on.
    qim_error_t read{};
    if (device.require_state(kiv_state_attached, &read) == 0) {
        *state = kiv_state_attached;
        return 0;
    }
    if (!device.read_u64_value(ZARN_FIELD_KIV_STATE, state)) {
        return error_record_copy(result, &read);
    }
    return 0;
}

namespace {

// Limits the value before narrowing it: a plain cast to eight bits would turn 300 into 44, while
// this gives 100.
std::uint8_t clamp_percent(std::int32_t value) {
    if (value < 0) {
        return 0;
    }
    return static_cast<std::uint8_t>(value > 100 ? 100 : value);
}

}  // namespace

// Maps the percentage within one driver state onto the whole run: state 2 fills 0 to 10, state 4
// fills 10 to 20 and state 5 fills 20 to 100. At 50 percent, state 4 gives 10 + 5 = 15 and state 5
// gives 20 + 40 = 60.
std::uint8_t attach_progress_from_status(std::uint32_t state, std::int32_t percent) {
    const float p = static_cast<float>(percent);
    switch (state) {
        case 2:
            return clamp_percent(static_cast<std::int32_t>(p * 0.1f));
        case 4:
            return clamp_percent(static_cast<std::int32_t>(10.0f + p * 0.1f));
        case 5:
            return clamp_percent(static_cast<std::int32_t>(20.0f + p * 0.8f));
        default:
            // The framework itself answers 100 once the run is done.
            return 0;
    }
}

// ---- The attach operation -------------------------------------------------------------------

kiv_attach_handle::kiv_attach_handle(kiv_handle &device) : devices_(device) {
    // With these defaults attach_flags() yields attach_flag_auto_online alone.
    write_u64_value(ZARN_FIELD_KIV_ATTACH_SCAN_MODE, 0);
    write_bool_value(ZARN_FIELD_KIV_ATTACH_AUTO_ONLINE_ALL_VSU, 1);
    write_bool_value(ZARN_FIELD_INTERNAL_132, 1);
    write_bool_value(ZARN_FIELD_INTERNAL_133, 0);
    // The values exist only in this handle, so the group counts as loaded from the start.
    set_group_loaded(1, true);
}

qim_error_code_t kiv_attach_handle::set_bool_attribute(std::uint32_t id, std::uint8_t value,
                                                       qim_error_t *err) {
    switch (id) {
        case ZARN_FIELD_KIV_ATTACH_AUTO_ONLINE_ALL_VSU:
        case ZARN_FIELD_INTERNAL_132:
        case ZARN_FIELD_INTERNAL_133:
            write_bool_value(id, value);
            return 0;
        default:
            return operation_handle::set_bool_attribute(id, value, err);
    }
}

qim_error_code_t kiv_attach_handle::set_u64_attribute(std::uint32_t id, std::uint64_t value,
                                                      qim_error_t *err) {
    if (id == ZARN_FIELD_KIV_ATTACH_SCAN_MODE) {
        // Stored in full without a range check; attach_flags() interprets it later.
        write_u64_value(id, value);
        return 0;
    }
    return operation_handle::set_u64_attribute(id, value, err);
}

qim_error_code_t kiv_attach_handle::load_attribute_group(std::uint16_t, qim_error_t *) {
    return 0;
}

// Builds the driver's flag word from the stored attributes. An attribute without a value adds no
// flag.
std::uint32_t kiv_attach_handle::attach_flags() const {
    std::uint32_t flags = 0;
    std::uint8_t flag = 0;
    if (read_bool_value(ZARN_FIELD_KIV_ATTACH_AUTO_ONLINE_ALL_VSU, &flag) && flag != 0) {
        flags |= attach_flag_auto_online;
    }
    // Inverted compared with its neighbours: the flag is raised when the attribute is zero.
    if (read_bool_value(ZARN_FIELD_INTERNAL_132, &flag) && flag == 0) {
        flags |= attach_flag_internal_132_off;
    }
    if (read_bool_value(ZARN_FIELD_INTERNAL_133, &flag) && flag != 0) {
        flags |= attach_flag_internal_133_on;
    }
    std::uint64_t mode = 0;
    if (read_u64_value(ZARN_FIELD_KIV_ATTACH_SCAN_MODE, &mode)) {
        // Only the low 32 bits name the mode.
        switch (static_cast<std::uint32_t>(mode)) {
            case 1:
                flags |= attach_flag_clean_only;
                break;
            case 2:
                flags |= attach_flag_rescan;
                break;
            default:
                break;
        }
    }
    return flags;
}

// Settles the device's state before opening the channel, so a refused attach opens nothing. States
// other than the three tested here go on to the open.
qim_error_code_t kiv_attach_handle::prepare(qim_error_t *result) {
    std::uint64_t state = 0;
    const qim_error_code_t read = read_device_state(device(), &state, result);
    if (read != 0) {
        return read;
    }
    if (state == kiv_state_attached) {
        return set_error_plain(err::already_in_state, result);
    }
    if (state == kiv_state_failed || state == kiv_state_minimal) {
        return set_error_plain(err::invalid_device_state, result);
    }
    return devices_.open_device_channel(result);
}

qim_error_code_t kiv_attach_handle::execute(qim_error_t *result) {
    const std::uint32_t flags = attach_flags();
    // A failure of the check itself says nothing about the map: the attach goes on.
    if (uzcd_channel_leb_map_check(device().channel()) == uzcd_no_leb_map) {
        return set_error_plain(err::no_persistent_leb_map, result);
    }
    set_progress_message("Attaching");
    if (!uzcd_succeeded(uzcd_attach(device().device_fd(), flags))) {
        // errno is taken straight after the failed request, before another call can overwrite it.
        const int failure = std::abs(errno);
        switch (failure) {
            // These two codes have a specific meaning for an attach and are translated here; the
            // rest take the general errno mapping.
            case ENOENT:
                return set_error_plain(err::unsupported_data_format, result);
            case EAGAIN:
                return set_error_plain(err::full_scan_required, result);
            default:
                return error_from_errno(failure, result);
        }
    }
    // Runs only after a successful attach and returns nothing, so it cannot change the result.
    if ((flags & attach_flag_auto_online) != 0) {
        refresh_vsus();
    }
    return 0;
}

void kiv_attach_handle::refresh_vsus() {
    // The attach has succeeded; a walk that fails only leaves some names unknown.
    qim_error_t walk{};
    zarn_handle_t *cursor = nullptr;
    while (zarn_vsu_iterate(to_opaque(&device()), &cursor, true, &walk)) {
        // An entry that is not a vsu_handle gives null and is skipped.
        if (vsu_handle *vsu = as_vsu_handle(handle_from_opaque(cursor))) {
            vsu->refresh_after_attach();
        }
    }
    // A walk that stops early can leave the cursor holding a handle, which is destroyed here.
    if (cursor != nullptr) {
        zarn_destroy(&cursor, nullptr);
    }
}

qim_error_code_t kiv_attach_handle::cleanup(qim_error_t *result) {
    return devices_.release(result);
}

std::uint8_t kiv_attach_handle::progress_percent() {
    std::uint32_t state = 0;
    std::int32_t percent = 0;
    // An unavailable status shows as 0 percent and does not fail the run.
    if (!devices_.read_progress_status(&state, &percent)) {
        return 0;
    }
    return attach_progress_from_status(state, percent);
}

kiv_attach_handle *as_kiv_attach_handle(handle_base *handle) {
    return dynamic_cast<kiv_attach_handle *>(handle);
}

}  // namespace zarn
