// The run of the format operation: prepare, the format request and its progress on the
// worker, cleanup (see kiv_format_handle.hpp).
#include <unistd.h>
#include <uuid/uuid.h>
#include <zarn/fields.h>
#include <zarn/util.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "qim/driver/uzcd_records.hpp"
#include "qim/driver/uzcd_requests.hpp"
#include "zarn/core/error.hpp"
#include "zarn/handles/kiv_format_handle.hpp"
#include "zarn/handles/kiv_handle.hpp"
#include "zarn/handles/update/vc_stats.hpp"

namespace zarn {

namespace {

// The op_state value that keeps the poll loop in execute going. Every other value ends the loop,
// and op_errno then tells success from failure.
constexpr std::uint32_t low_level_operation_running = 2;
// The reserve status that turns a format the driver finished without error into
// insufficient_reserve_space at the end of execute.
constexpr std::uint64_t reserve_exhausted = 2;

}  // namespace

// The sign is dropped first, so an errno and a driver's negative code share one mapping: EBUSY and
// -EBUSY both answer device_not_detached. Codes without a format meaning of their own fall through
// to the general errno mapping.
qim_error_code_t format_error_from_errno(int errnum, qim_error_t *result) {
    switch (std::abs(errnum)) {
        case EAGAIN:
            return set_error_plain(err::no_persistent_leb_map, result);
        case EBUSY:
            return set_error_plain(err::device_not_detached, result);
        default:
            return error_from_errno(std::abs(errnum), result);
    }
}

// Starts from a zeroed record, so with a sector size of 0 both sector counts stay 0 instead of
// dividing by zero.
format_request_record kiv_format_handle::request_record(const std::uint8_t uuid[16]) const {
    const format_choices c = choices();
    format_request_record r{};
    r.sector_size = c.sector_size;
    r.target = format_target_word(c.target);
    if (c.sector_size != 0) {
        // Rounds up so that the reserved area holds at least the requested bytes: 4097 bytes in
        // 4096-byte sectors give 2.
        r.pstore_sectors =
            static_cast<std::uint32_t>((c.pstore_bytes + c.sector_size - 1) / c.sector_size);
        // Rounds down, so the formatted size does not exceed the request: 10000 bytes in 4096-byte
        // sectors give 2, and the remainder is dropped.
        r.sector_count = c.size_bytes / c.sector_size;
    }
    std::memcpy(r.uuid, uuid, sizeof r.uuid);
    r.internal_149 = c.internal_149;
    r.eb_index_type = format_index_type_byte(c.eb_index_type);
    r.force = c.force;
    r.size_mode = c.size_mode == format_size_sparse ? 2 : 1;
    r.ptrim = c.ptrim;
    r.atomic_writes = c.atomic_writes;
    return r;
}

// The device is opened last, so a rejected choice or a missing attribute returns with nothing to
// close.
qim_error_code_t kiv_format_handle::prepare(qim_error_t *result) {
    const qim_error_code_t valid = validate(result);
    if (valid != 0) {
        return valid;
    }
    const std::uint8_t create = choices().create_pstore;
    for (const std::uint32_t id :
         {ZARN_FIELD_KIV_FORMAT_SECTOR_SIZE_BYTES, ZARN_FIELD_KIV_FORMAT_SIZE_BYTES,
          ZARN_FIELD_KIV_FORMAT_PSTORE_RESERVED_BYTES, ZARN_FIELD_KIV_FORMAT_TARGET,
          ZARN_FIELD_KIV_FORMAT_FORCE}) {
        // The reserved size is demanded just when a pstore is to be created; without one its
        // absence must not block the format.
        if (id == ZARN_FIELD_KIV_FORMAT_PSTORE_RESERVED_BYTES && create == 0) {
            continue;
        }
        const qim_error_code_t code = require_attribute(id, result);
        if (code != 0) {
            return code;
        }
    }
    return device_->open(result);
}

// The && chain stops at the first load or read that fails, and the error in scratch is dropped: a
// card whose state cannot be learned counts as carrying no statistics. A generation of 1 or 0
// answers false even during an upgrade.
bool kiv_format_handle::carries_statistics() {
    std::uint8_t upgrading = 0;
    std::uint16_t generation = 0;
    qim_error_t scratch{};
    return device_->ensure_attribute_loaded(ZARN_FIELD_UPGRADE_IN_PROGRESS, &scratch) == 0 &&
           device_->read_bool_value(ZARN_FIELD_UPGRADE_IN_PROGRESS, &upgrading) && upgrading != 0 &&
           device_->ensure_attribute_loaded(ZARN_FIELD_HARDWARE_GENERATION, &scratch) == 0 &&
           device_->read_u16_value(ZARN_FIELD_HARDWARE_GENERATION, &generation) && generation > 1;
}

qim_error_code_t kiv_format_handle::restore_carried_statistics(qim_error_t *result) {
    return vc_stats_restore_from_nor(*device_, result);
}

qim_error_code_t kiv_format_handle::execute(qim_error_t *result) {
    uuid_t uuid;
    uuid_generate(uuid);
    format_request_record request = request_record(uuid);

    // Runs before the format request goes out, so a failed restore returns while the format has
    // not been started.
    if (carries_statistics()) {
        const qim_error_code_t restored = restore_carried_statistics(result);
        if (restored != 0) {
            return restored;
        }
    }

    set_progress_message("Formatting");
    progress_.store(0);
    const int fd = device_->device_fd();
    // errno has to be read directly after the failed request, because a further library call in
    // between could overwrite it.
    if (!uzcd_succeeded(uzcd_format(fd, &request))) {
        return format_error_from_errno(errno, result);
    }
    uzcd_status_record status{};
    for (;;) {
        // Cleared on each round so that no value from the previous answer survives into the next
        // test.
        status = uzcd_status_record{};
        if (!uzcd_succeeded(uzcd_status(fd, 0, &status))) {
            return format_error_from_errno(errno, result);
        }
        if (status.op_state != low_level_operation_running) {
            break;
        }
        // Values outside 1 to 99 are not published. An early 0 leaves the last percentage in
        // place, and 100 is kept back until polling has ended.
        if (status.progress >= 1 && status.progress <= 99) {
            progress_.store(static_cast<std::uint8_t>(status.progress));
        }
        usleep(format_poll_interval_us);
    }
    progress_.store(100);
    // The status request succeeding says just that the query worked; the outcome of the format
    // itself is in op_errno. By now progress is 100 in either case.
    if (status.op_errno != 0) {
        return format_error_from_errno(status.op_errno, result);
    }
    // Values cached before the format describe the old state, so they are dropped before the
    // reserve status is loaded below.
    device_->clear_cache(nullptr);
    std::uint64_t reserve = 0;
    qim_error_t scratch{};
    // A reserve status that cannot be loaded or read does not fail the run, since the format has
    // already completed.
    if (device_->ensure_attribute_loaded(ZARN_FIELD_RESERVE_STATUS, &scratch) == 0 &&
        device_->read_u64_value(ZARN_FIELD_RESERVE_STATUS, &reserve) &&
        reserve == reserve_exhausted) {
        return set_error_plain(err::insufficient_reserve_space, result);
    }
    return 0;
}

qim_error_code_t kiv_format_handle::cleanup(qim_error_t *result) {
    return device_->close(result);
}

// Reads what execute stores, so a caller can poll it while the worker is still formatting.
std::uint8_t kiv_format_handle::progress_percent() {
    return progress_.load();
}

}  // namespace zarn
