/*
 * zarn::kiv_detach_handle: the detach operation (type id 13, type name "kiv_detach").
 *
 * Detach run:
 *   prepare  (caller)  the device must not be detached (26); its channel is opened (9)
 *   begin    (caller)  asks the driver to get ready ('h'151) until it answers ready
 *   execute  (worker)  the detach request ('h'150), repeated while the driver answers EBUSY
 *   cleanup  (wait)    releases the channel and the progress device
 * Begin and execute draw on one budget of 10 retries per run, each after 200 ms: a driver
 * that never gets ready ends the run with 32 ("The device is busy.") after about 2 s, and a
 * start that spent 7 retries leaves 3 for the detach request.
 *
 * Options (attribute group 1, marked loaded when first asked for; nothing is fetched):
 *   136 force (default 0)                    stored; the run does not consult it
 *   137 (no name, restricted, default 0)     immediate detach: refused with 19
 *
 * The device pair (caller's device, private progress copy) is the attach's, see
 * kiv_attach_handle.hpp.
 */
#ifndef ZARN_HANDLES_KIV_DETACH_HANDLE_HPP
#define ZARN_HANDLES_KIV_DETACH_HANDLE_HPP

#include <zarn/error.h>

#include <cstdint>

#include "zarn/handles/kind_blocks.hpp"
#include "zarn/handles/kiv_attach_handle.hpp"
#include "zarn/handles/operation_handle.hpp"

namespace zarn {

class kiv_handle;

// Retries one detach run may spend, and the pause before each.
inline constexpr std::int32_t detach_retry_budget = 10;
inline constexpr unsigned detach_retry_pause_us = 200000;

// Detach progress: the driver's percentage kept within 0..99 (the framework reports 100
// once the run is done).
std::uint8_t detach_progress_from_status(std::int32_t percent);

class kiv_detach_handle : public kind_class<ZARN_HANDLE_TYPE_KIV_DETACH, operation_handle> {
  public:
    explicit kiv_detach_handle(kiv_handle &device);
    ~kiv_detach_handle() override = default;

    // Stores 136; 137: error 19 "The immediate detach feature is not supported by the
    // hardware, ..." and the value stays; other ids: error 5.
    qim_error_code_t set_bool_attribute(std::uint32_t id, std::uint8_t value,
                                        qim_error_t *err) override;
    // Group 1: marks it loaded; other groups: nothing. Answers 0.
    qim_error_code_t load_attribute_group(std::uint16_t group, qim_error_t *err) override;

    qim_error_code_t prepare(qim_error_t *result) override;
    qim_error_code_t begin(qim_error_t *result) override;
    qim_error_code_t execute(qim_error_t *result) override;
    qim_error_code_t end(qim_error_t *result) override;
    qim_error_code_t cleanup(qim_error_t *result) override;
    std::uint8_t progress_percent() override;

    kiv_handle &device() const { return devices_.device(); }
    const kiv_run_devices &devices() const { return devices_; }
    // Retries spent in the current run.
    std::int32_t retries() const { return retries_; }

  private:
    // One retry from the budget, after the pause; false when the budget is spent.
    bool take_retry();

    kiv_run_devices devices_;
    std::int32_t retries_ = 0;
};

// Null for null and for any other class.
kiv_detach_handle *as_kiv_detach_handle(handle_base *handle);

}  // namespace zarn

#endif
