/*
 * zarn::kiv_attach_handle: the attach operation (type id 12, type name "kiv_attach"), and
 * the pieces it shares with the detach operation (kiv_detach_handle.hpp).
 *
 * Both operations work on the caller's device handle, which they only point to: it must
 * outlive the operation. Their progress is read by whichever thread polls, so it goes
 * through a second, private device handle (a copy made on the first poll of a run, with its
 * own descriptor and channel) and never touches the descriptor the worker is using.
 *
 * Attach run:
 *   prepare  (caller)  the device must not be attached (26), failed or in minimal mode (8);
 *                      its channel is opened (9 when it cannot be)
 *   execute  (worker)  LEB-map check ('h'41; none: 31, no attach sent), the attach request
 *                      ('h'149) with the flags of the options, then, when every VSU is
 *                      brought online, a refresh of each VSU handle of the device
 *   cleanup  (wait)    releases the channel and the progress device
 *
 * Options (attribute group 1, held from construction; no driver request loads them):
 *   131 auto_online_all_vsu (restricted, default 1)  flag 0x01
 *   132 (no name, restricted, default 1)             flag 0x20 when zero
 *   133 (no name, restricted, default 0)             flag 0x40 when non-zero
 *   134 scan_mode (default 0)                        1: flag 0x08, 2: flag 0x04, else none
 */
#ifndef ZARN_HANDLES_KIV_ATTACH_HANDLE_HPP
#define ZARN_HANDLES_KIV_ATTACH_HANDLE_HPP

#include <zarn/error.h>
#include <zarn/handle.h>

#include <cstdint>

#include "zarn/handles/kind_blocks.hpp"
#include "zarn/handles/operation_handle.hpp"

namespace zarn {

class kiv_handle;

// Flags word of the attach request.
inline constexpr std::uint32_t attach_flag_auto_online = 0x01;
inline constexpr std::uint32_t attach_flag_rescan = 0x04;
inline constexpr std::uint32_t attach_flag_clean_only = 0x08;
inline constexpr std::uint32_t attach_flag_internal_132_off = 0x20;
inline constexpr std::uint32_t attach_flag_internal_133_on = 0x40;

// The device handles of one attach or detach: the caller's (not owned) and the private
// progress copy (owned; made by the first poll of a run, released by the run's cleanup).
class kiv_run_devices {
  public:
    explicit kiv_run_devices(kiv_handle &device) : device_(&device) {}
    // A progress copy that no cleanup released (a run never waited for) is destroyed here.
    ~kiv_run_devices();
    kiv_run_devices(const kiv_run_devices &) = delete;
    kiv_run_devices &operator=(const kiv_run_devices &) = delete;

    kiv_handle &device() const { return *device_; }
    kiv_handle *progress_device() const;

    // Makes the progress copy when there is none (copy, internal access, channel open; a
    // copy whose channel would not open stays and is used by later polls), then reads the
    // status of channel 0 through it. False whenever no status could be had.
    bool read_progress_status(std::uint32_t *state, std::int32_t *percent);

    // Opens the device's channel; 9 ("Failed to communicate with device.") when it cannot.
    qim_error_code_t open_device_channel(qim_error_t *result);

    // The cleanup of both kinds: releases the device's channel, then the progress copy's
    // channel, then destroys the copy. The first of the three that failed is copied into
    // `result` (may be null); answers its code, else 0.
    qim_error_code_t release(qim_error_t *result);
    // Only the progress copy's part of that: its channel released, then the copy destroyed;
    // the first failure copied into `result` (may be null) and answered, else 0.
    qim_error_code_t release_progress(qim_error_t *result);

  private:
    kiv_handle *device_;
    zarn_handle_t *progress_ = nullptr;
};

// Reads the device's state afresh: 0 with *state, or the failure require_state reports
// when the state cannot be read.
qim_error_code_t read_device_state(kiv_handle &device, std::uint64_t *state, qim_error_t *result);

// Attach progress from the driver's status: phase 2 covers 0-10 %, phase 4 10-20 %, phase
// 5 20-100 % (single-precision factors, truncated); any other state 0. Kept within 0..100.
std::uint8_t attach_progress_from_status(std::uint32_t state, std::int32_t percent);

class kiv_attach_handle : public kind_class<ZARN_HANDLE_TYPE_KIV_ATTACH, operation_handle> {
  public:
    explicit kiv_attach_handle(kiv_handle &device);
    ~kiv_attach_handle() override = default;

    // Stores 131, 132 and 133 unchanged; other ids: error 5.
    qim_error_code_t set_bool_attribute(std::uint32_t id, std::uint8_t value,
                                        qim_error_t *err) override;
    // Stores 134 unchanged; other ids: error 5.
    qim_error_code_t set_u64_attribute(std::uint32_t id, std::uint64_t value,
                                       qim_error_t *err) override;
    // Nothing to load: the options live in the handle. Answers 0.
    qim_error_code_t load_attribute_group(std::uint16_t group, qim_error_t *err) override;

    qim_error_code_t prepare(qim_error_t *result) override;
    qim_error_code_t execute(qim_error_t *result) override;
    qim_error_code_t cleanup(qim_error_t *result) override;
    std::uint8_t progress_percent() override;

    // The flags word the attach request carries, from the current options.
    std::uint32_t attach_flags() const;

    kiv_handle &device() const { return devices_.device(); }
    const kiv_run_devices &devices() const { return devices_; }

  private:
    void refresh_vsus();

    kiv_run_devices devices_;
};

// Null for null and for any other class.
kiv_attach_handle *as_kiv_attach_handle(handle_base *handle);

}  // namespace zarn

#endif
