/*
 * zarn::kiv_format_handle: the low-level format operation (type id 14, type name
 * "kiv_format").
 *
 * The operation works on its own copy of the caller's device handle, with internal access
 * (restricted device attributes such as nv_data_scan_skipped are readable through it); the
 * copy is owned and destroyed with the operation.
 *
 * Options and limits are attributes of the handle, in ten groups (groups/kiv_format.def):
 *   2  143 max / 145 min sector size, 146 power of two   constants 512, 512, 1
 *   3  the switches and enumerations                      the stored options
 *   4  153 size_bytes        in percent mode derived from the percent and the maximum
 *   5  155 size_pct          in byte mode derived from the size and the maximum
 *   6  140, 144, 158 / 7  139, 147 / 9  151              one format query ('h'74)
 *   8  150 resulting_reserve_space                        the device's reserve computation
 *   10 152 sector_size_multiplier                         channel information ('h'1)
 * A setter forgets exactly the derived groups that depend on what it changed, and every
 * accepted setter call makes the next validation run its checks again.
 *
 * Run:
 *   prepare  (caller)  validation, the options the request needs, the device copy opened
 *   execute  (worker)  the format request ('h'75), then the status ('h'21) every 200 ms
 *                      while the low-level operation runs, then the driver's verdict
 *   cleanup  (wait)    the device copy closed
 */
#ifndef ZARN_HANDLES_KIV_FORMAT_HANDLE_HPP
#define ZARN_HANDLES_KIV_FORMAT_HANDLE_HPP

#include <zarn/error.h>
#include <zarn/handle.h>
#include <zarn/handle_types.h>

#include <atomic>
#include <cstdint>

#include "zarn/handles/kind_blocks.hpp"
#include "zarn/handles/kind_groups.hpp"
#include "zarn/handles/kiv_format_records.hpp"
#include "zarn/handles/operation_handle.hpp"

namespace zarn {

class kiv_handle;

// Size modes.
inline constexpr std::uint64_t format_size_default = 10;
inline constexpr std::uint64_t format_size_overformat = 11;
inline constexpr std::uint64_t format_size_sparse = 12;

// The interval at which the run asks the driver how far the format is.
inline constexpr unsigned format_poll_interval_us = 200000;

// The error of a failed format or status request, or of the driver's verdict: EAGAIN 31,
// EBUSY 24, anything else through the errno map (the sign is ignored).
qim_error_code_t format_error_from_errno(int errnum, qim_error_t *result);

// The options as they are stored now (no group is loaded to read them).
struct format_choices {
    std::uint32_t sector_size = 0;
    std::uint64_t size_bytes = 0;
    std::uint64_t size_mode = format_size_default;
    std::uint64_t target = 0;
    std::uint64_t eb_index_type = 1;
    std::uint8_t create_pstore = 0;
    std::uint64_t pstore_bytes = 0;
    std::uint8_t force = 0;
    std::uint8_t ptrim = 0;
    std::uint8_t atomic_writes = 0;
    std::uint8_t internal_149 = 0;
};

class kiv_format_handle : public kind_class<ZARN_HANDLE_TYPE_KIV_FORMAT, operation_handle> {
  public:
    // Takes ownership of `device` (the operation's own copy) and gives it internal access.
    explicit kiv_format_handle(kiv_handle *device);
    // Destroys the device copy.
    ~kiv_format_handle() override;
    kiv_format_handle(const kiv_format_handle &) = delete;
    kiv_format_handle &operator=(const kiv_format_handle &) = delete;

    // 138, 139, 142, 148, 149 stored; 155 selects percent mode; other ids: error 5.
    qim_error_code_t set_bool_attribute(std::uint32_t id, std::uint8_t value,
                                        qim_error_t *err) override;
    // 151 stored; other ids: error 5.
    qim_error_code_t set_u32_attribute(std::uint32_t id, std::uint32_t value,
                                       qim_error_t *err) override;
    // 141, 147, 154, 159 stored; 153 selects byte mode (40 below 1 GB); other ids: error 5.
    qim_error_code_t set_u64_attribute(std::uint32_t id, std::uint64_t value,
                                       qim_error_t *err) override;
    // Runs the group's loader from the group table (groups/kiv_format.def).
    qim_error_code_t load_attribute_group(std::uint16_t group, qim_error_t *err) override;

    // The checks of a format, in their fixed order; 0 at once when the last validation
    // passed and no option changed since.
    qim_error_code_t validate(qim_error_t *err);

    qim_error_code_t prepare(qim_error_t *result) override;
    qim_error_code_t execute(qim_error_t *result) override;
    qim_error_code_t cleanup(qim_error_t *result) override;
    std::uint8_t progress_percent() override;

    format_choices choices() const;
    // The records built from the current options (stored values; nothing is loaded).
    format_query_record query_record() const;
    format_request_record request_record(const std::uint8_t uuid[16]) const;

    kiv_handle &device() const { return *device_; }
    bool validated() const { return validated_; }
    bool percent_mode() const { return percent_mode_; }

  private:
    void forget(std::uint16_t group);
    // After a change of sector size, size mode or target: the limits and the reserve, and
    // the size in the unit that is derived.
    void forget_size_dependents();
    // The loaders of the group table.
    qim_error_code_t load_nothing(std::uint16_t group, qim_error_t *err);
    qim_error_code_t load_sector_limits(std::uint16_t group, qim_error_t *err);
    qim_error_code_t load_options(std::uint16_t group, qim_error_t *err);
    qim_error_code_t load_size_bytes(std::uint16_t group, qim_error_t *err);
    qim_error_code_t load_size_pct(std::uint16_t group, qim_error_t *err);
    qim_error_code_t load_format_query(std::uint16_t group, qim_error_t *err);
    qim_error_code_t load_reserve(std::uint16_t group, qim_error_t *err);
    qim_error_code_t load_multiplier(std::uint16_t group, qim_error_t *err);
    qim_error_code_t load_size_from_percent(qim_error_t *err);
    qim_error_code_t load_percent_from_size(qim_error_t *err);
    qim_error_code_t run_checks(qim_error_t *err);
    // The step that brings back the statistics an update carried across a change of the
    // card's virtual controllers; runs only on a device in the middle of such an update.
    qim_error_code_t restore_carried_statistics(qim_error_t *result);
    bool carries_statistics();

    kiv_handle *device_;
    bool percent_mode_ = true;
    bool validated_ = false;
    // Written by the worker, read by whichever thread polls.
    std::atomic<std::uint8_t> progress_{0};
};

// Null for null and for any other class.
kiv_format_handle *as_kiv_format_handle(handle_base *handle);

}  // namespace zarn

#endif
