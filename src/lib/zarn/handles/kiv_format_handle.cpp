// The format operation's options, its attribute groups and its validation (see
// kiv_format_handle.hpp); the run itself is in kiv_format_run.cpp.
#include "zarn/handles/kiv_format_handle.hpp"

#include <zarn/fields.h>
#include <zarn/handle_types.h>
#include <zarn/lifecycle.h>

#include <iterator>

#include "qim/driver/uzcd_records.hpp"
#include "qim/driver/uzcd_requests.hpp"
#include "zarn/core/error.hpp"
#include "zarn/handles/kind_blocks.hpp"
#include "zarn/handles/kiv_attach_handle.hpp"
#include "zarn/handles/kiv_handle.hpp"
#include "zarn/handles/kiv_health.hpp"
#include "zarn/handles/update/vc_stats.hpp"

namespace zarn {

namespace {

// Stored below as both the minimum and the maximum, so the range check in run_checks lets through
// a sector size of exactly 512 and nothing else.
constexpr std::uint32_t sector_size_limit = 512;
// A decimal gigabyte, 10^9 bytes and not 2^30. The lower limit on size_bytes and the figures in
// the size error both count in it.
constexpr float bytes_per_gb = 1.0e9f;

// The single-precision value of a byte count; kept in a variable so that a 32-bit build's
// wider floating-point registers cannot carry more digits into the comparison.
float single(std::uint64_t bytes) {
    volatile float value = static_cast<float>(bytes);
    return value;
}

// The byte count is rounded to single precision before the division, and the quotient is rounded
// again by the volatile store. Near 10^9 neighbouring floats lie 64 apart, so 999,999,999 bytes
// becomes 1.0e9 and reads as exactly 1.0 GB.
float gigabytes(std::uint64_t bytes) {
    volatile float value = single(bytes) / bytes_per_gb;
    return value;
}

// size × 100 / max in whole percent, for the 8-bit size_pct. The product is never formed
// (it overflows for sizes above 2^64 / 100), and a size beyond 255 % of the largest reads
// as 255 instead of wrapping to a small percentage. A card that allows no size at all gets
// 0 %, which the size check then refuses.
std::uint8_t percent_of(std::uint64_t size, std::uint64_t max) {
    constexpr std::uint64_t saturated = 255;
    if (max == 0) {
        return 0;
    }
    // Whole multiples and the remainder are scaled separately, which keeps the large product out
    // of the sum. With size 1,500 and max 1,000, whole is 1 and rest is 500, giving 100 + 50 =
    // 150.
    const std::uint64_t whole = size / max;
    // 255 / 100 is 2 in integers, so three times the maximum or more ends here. Beyond this point
    // whole * 100 is at most 200 and cannot overflow.
    if (whole > saturated / 100) {
        return static_cast<std::uint8_t>(saturated);
    }
    const std::uint64_t rest = size % max;
    // rest < max, so rest × 100 fits unless max itself is above 2^64 / 100 bytes.
    const std::uint64_t part = rest <= UINT64_MAX / 100 ? rest * 100 / max : rest / (max / 100);
    // Still needs the cap below: size 2,700 with max 1,000 gives 200 + 70 = 270, which would wrap
    // in eight bits and is returned as 255. Fractions are dropped, so 999 of 1,000 is 99 percent.
    const std::uint64_t pct = whole * 100 + part;
    return static_cast<std::uint8_t>(pct > saturated ? saturated : pct);
}

// The order in which validation makes sure every value it compares can be had; it loads
// the groups as it goes.
constexpr std::uint32_t validation_requirements[] = {
    ZARN_FIELD_KIV_FORMAT_MIN_SECTOR_SIZE_BYTES,
    ZARN_FIELD_KIV_FORMAT_MAX_SECTOR_SIZE_BYTES,
    ZARN_FIELD_KIV_FORMAT_SECTOR_SIZE_BYTES,
    ZARN_FIELD_KIV_FORMAT_POWER_OF_TWO_SECTOR_SIZE,
    ZARN_FIELD_KIV_FORMAT_SECTOR_SIZE_MULTIPLIER,
    ZARN_FIELD_KIV_FORMAT_SIZE_MODE,
    ZARN_FIELD_KIV_FORMAT_DISALLOW_OVERFORMAT,
    ZARN_FIELD_KIV_FORMAT_MAX_SIZE_BYTES,
    ZARN_FIELD_KIV_FORMAT_SIZE_BYTES,
    ZARN_FIELD_KIV_FORMAT_FORCE,
    ZARN_FIELD_KIV_FORMAT_RESULTING_RESERVE_SPACE,
    ZARN_FIELD_KIV_FORMAT_ATOMIC_WRITES_AVAILABLE,
    ZARN_FIELD_KIV_FORMAT_PTRIM_AVAILABLE,
    ZARN_FIELD_KIV_FORMAT_EB_INDEX_TYPE,
};

// A device flag the device offers: its group loads and holds the value.
bool device_flag(kiv_handle &device, std::uint32_t id, std::uint8_t *value) {
    // A failure to load goes into a scratch record, so a flag the device lacks leaves the caller's
    // error untouched. The value means something only when this returns true; callers test the
    // result first.
    qim_error_t scratch{};
    return device.ensure_attribute_loaded(id, &scratch) == 0 && device.read_bool_value(id, value);
}

}  // namespace

kiv_format_handle::kiv_format_handle(kiv_handle *device) : device_(device) {
    ensure_nor_read_sema();
    device_->set_internal_access(true);
    // These defaults are written straight to the store and not through the setters, so no derived
    // group is forgotten and the handle begins in percent mode, the initial value of
    // percent_mode_.
    write_bool_value(ZARN_FIELD_KIV_FORMAT_ATOMIC_WRITES_AVAILABLE, 0);
    write_bool_value(ZARN_FIELD_KIV_FORMAT_CREATE_PSTORE, 0);
    // Index type 1 satisfies the last validation check even when the caller later turns on ptrim
    // or atomic writes; 0 would be refused with either.
    write_u64_value(ZARN_FIELD_KIV_FORMAT_EB_INDEX_TYPE, 1);
    write_bool_value(ZARN_FIELD_KIV_FORMAT_FORCE, 0);
    write_u64_value(ZARN_FIELD_KIV_FORMAT_PSTORE_RESERVED_BYTES, 0);
    write_bool_value(ZARN_FIELD_KIV_FORMAT_PTRIM_AVAILABLE, 0);
    write_bool_value(ZARN_FIELD_INTERNAL_149, 0);
    // Zero asks the driver for its default. load_format_query later replaces it with the sector
    // size the driver really used.
    write_u32_value(ZARN_FIELD_KIV_FORMAT_SECTOR_SIZE_BYTES, 0);
    write_u64_value(ZARN_FIELD_KIV_FORMAT_SIZE_MODE, format_size_default);
    // The bool store carries a whole byte, which is why a percentage can live in it. 100 means the
    // largest size the driver allows.
    write_bool_value(ZARN_FIELD_KIV_FORMAT_SIZE_PCT, 100);
    write_u64_value(ZARN_FIELD_KIV_FORMAT_TARGET, 0);
    // The percentage is an input here, not a derived value. load_size_from_percent refuses to work
    // unless this group counts as loaded.
    set_group_loaded(kiv_format_group_size_pct, true);
}

kiv_format_handle::~kiv_format_handle() {
    // zarn_destroy takes the address of a handle pointer, so it is given a local variable. A
    // destructor has no way to report an error, hence the null.
    zarn_handle_t *copy = to_opaque(device_);
    zarn_destroy(&copy, nullptr);
}

void kiv_format_handle::forget(std::uint16_t group) {
    kiv_format_invalidate_group(to_opaque(this), group, nullptr);
}

void kiv_format_handle::forget_size_dependents() {
    forget(kiv_format_group_limits);
    forget(kiv_format_group_reserve);
    // Only the derived unit is dropped. Forgetting the one the caller chose would make the
    // conversion fail with internal_failure, because each conversion needs its source group
    // loaded.
    forget(percent_mode_ ? kiv_format_group_size_bytes : kiv_format_group_size_pct);
}

// ---- Setters --------------------------------------------------------------------------------

qim_error_code_t kiv_format_handle::set_bool_attribute(std::uint32_t id, std::uint8_t value,
                                                       qim_error_t *err) {
    switch (id) {
        case ZARN_FIELD_KIV_FORMAT_ATOMIC_WRITES_AVAILABLE:
        case ZARN_FIELD_KIV_FORMAT_CREATE_PSTORE:
        case ZARN_FIELD_KIV_FORMAT_FORCE:
        case ZARN_FIELD_KIV_FORMAT_PTRIM_AVAILABLE:
        case ZARN_FIELD_INTERNAL_149:
            write_bool_value(id, value);
            break;
        case ZARN_FIELD_KIV_FORMAT_SIZE_PCT:
            // The whole byte is kept: a percentage above 100 is the validation's to refuse.
            percent_mode_ = true;
            write_bool_value(id, value);
            forget(kiv_format_group_size_bytes);
            // The setter has just supplied the value, so the group counts as loaded and nothing is
            // derived over it.
            set_group_loaded(kiv_format_group_size_pct, true);
            break;
        default:
            // Leaves before validated_ is cleared, so an id that is not handled here does not
            // discard an earlier successful validation.
            return operation_handle::set_bool_attribute(id, value, err);
    }
    validated_ = false;
    return 0;
}

qim_error_code_t kiv_format_handle::set_u32_attribute(std::uint32_t id, std::uint32_t value,
                                                      qim_error_t *err) {
    if (id != ZARN_FIELD_KIV_FORMAT_SECTOR_SIZE_BYTES) {
        return operation_handle::set_u32_attribute(id, value, err);
    }
    write_u32_value(id, value);
    // The sector size is part of the format query, so the driver's limits, and the size and
    // reserve worked out from them, may no longer hold.
    forget_size_dependents();
    validated_ = false;
    return 0;
}

qim_error_code_t kiv_format_handle::set_u64_attribute(std::uint32_t id, std::uint64_t value,
                                                      qim_error_t *err) {
    switch (id) {
        case ZARN_FIELD_KIV_FORMAT_EB_INDEX_TYPE:
        case ZARN_FIELD_KIV_FORMAT_PSTORE_RESERVED_BYTES:
            write_u64_value(id, value);
            break;
        case ZARN_FIELD_KIV_FORMAT_SIZE_BYTES:
            // Tested before anything is written: a refused size leaves the mode, the stored size
            // and the validation result as they were.
            if (gigabytes(value) < 1.0f) {
                return set_error_formatted(err::format_size_too_small, err, 1, "GB");
            }
            percent_mode_ = false;
            write_u64_value(id, value);
            // The percentage is now the derived unit and must be worked out anew. The limits stay
            // loaded, because the query record does not carry the size.
            forget(kiv_format_group_size_pct);
            forget(kiv_format_group_reserve);
            set_group_loaded(kiv_format_group_size_bytes, true);
            break;
        case ZARN_FIELD_KIV_FORMAT_SIZE_MODE:
        case ZARN_FIELD_KIV_FORMAT_TARGET:
            write_u64_value(id, value);
            // The target goes to the driver in the query, and the size mode decides which of its
            // two maxima is used, so either one can change the limit.
            forget_size_dependents();
            break;
        default:
            return operation_handle::set_u64_attribute(id, value, err);
    }
    validated_ = false;
    return 0;
}

// ---- Groups ---------------------------------------------------------------------------------

qim_error_code_t kiv_format_handle::load_attribute_group(std::uint16_t group, qim_error_t *err) {
    // Plain functions over the members, one per row; each loader records its own group.
    using loader = qim_error_code_t (*)(kiv_format_handle &, std::uint16_t, qim_error_t *);
#define ZARN_GROUP(number, name, requests, load) \
    [](kiv_format_handle &self, std::uint16_t g, qim_error_t *e) { return self.load(g, e); },
    // Each row of the included file expands to one captureless lambda, which converts to a plain
    // function pointer. The rows' order is therefore the order of this table; the assertion below
    // compares only the number of entries.
    static constexpr loader loaders[] = {
#include "zarn/handles/groups/kiv_format.def"
    };
#undef ZARN_GROUP
    static_assert(std::size(loaders) == std::size(kiv_format_group_rows));
    return run_group_loader(loaders, group, *this, group, err);
}

qim_error_code_t kiv_format_handle::load_nothing(std::uint16_t, qim_error_t *) {
    return 0;
}

qim_error_code_t kiv_format_handle::load_sector_limits(std::uint16_t group, qim_error_t *err) {
    write_u32_value(ZARN_FIELD_KIV_FORMAT_MAX_SECTOR_SIZE_BYTES, sector_size_limit);
    write_u32_value(ZARN_FIELD_KIV_FORMAT_MIN_SECTOR_SIZE_BYTES, sector_size_limit);
    write_bool_value(ZARN_FIELD_KIV_FORMAT_POWER_OF_TWO_SECTOR_SIZE, 1);
    return record_group_code(group, 0, err);
}

qim_error_code_t kiv_format_handle::load_options(std::uint16_t group, qim_error_t *err) {
    // The constructor and the setters have already stored these values, so there is nothing to
    // fetch and success is simply recorded.
    return record_group_code(group, 0, err);
}

qim_error_code_t kiv_format_handle::load_size_bytes(std::uint16_t, qim_error_t *err) {
    // In byte mode the setter stored the size itself. Size and percent are each derived only in
    // the other's mode, which keeps the two loaders from calling for each other in a circle.
    return percent_mode_ ? load_size_from_percent(err) : 0;
}

qim_error_code_t kiv_format_handle::load_size_pct(std::uint16_t, qim_error_t *err) {
    return percent_mode_ ? 0 : load_percent_from_size(err);
}

qim_error_code_t kiv_format_handle::load_size_from_percent(qim_error_t *err) {
    if (!group_loaded(kiv_format_group_size_pct)) {
        return set_error_plain(err::internal_failure, err);
    }
    // Asking for the maximum loads the limits first, which can send the format query to the
    // driver.
    const qim_error_code_t limits =
        ensure_attribute_loaded(ZARN_FIELD_KIV_FORMAT_MAX_SIZE_BYTES, err);
    if (limits != 0) {
        return limits;
    }
    std::uint64_t max = 0;
    std::uint8_t pct = 0;
    if (!read_u64_value(ZARN_FIELD_KIV_FORMAT_MAX_SIZE_BYTES, &max) ||
        !read_bool_value(ZARN_FIELD_KIV_FORMAT_SIZE_PCT, &pct)) {
        return check_attribute_available(ZARN_FIELD_KIV_FORMAT_MAX_SIZE_BYTES, err);
    }
    // At 100 percent the maximum is taken unchanged, without arithmetic. At 80 percent of
    // 1,000,000,000,000 the size is 800,000,000,000, with any fraction of a byte dropped. A
    // percentage of 150 gives a size above the maximum, which run_checks refuses.
    write_u64_value(ZARN_FIELD_KIV_FORMAT_SIZE_BYTES, pct == 100 ? max : max * pct / 100);
    return record_group_code(kiv_format_group_size_bytes, 0, err);
}

qim_error_code_t kiv_format_handle::load_percent_from_size(qim_error_t *err) {
    if (!group_loaded(kiv_format_group_size_bytes)) {
        return set_error_plain(err::internal_failure, err);
    }
    const qim_error_code_t limits =
        ensure_attribute_loaded(ZARN_FIELD_KIV_FORMAT_MAX_SIZE_BYTES, err);
    if (limits != 0) {
        return limits;
    }
    std::uint64_t max = 0, size = 0;
    if (!read_u64_value(ZARN_FIELD_KIV_FORMAT_MAX_SIZE_BYTES, &max) ||
        !read_u64_value(ZARN_FIELD_KIV_FORMAT_SIZE_BYTES, &size)) {
        return check_attribute_available(ZARN_FIELD_KIV_FORMAT_MAX_SIZE_BYTES, err);
    }
    // A size above the maximum is not an error here: it yields more than 100 percent and is left
    // for validation to refuse.
    write_bool_value(ZARN_FIELD_KIV_FORMAT_SIZE_PCT, percent_of(size, max));
    return record_group_code(kiv_format_group_size_pct, 0, err);
}

// Returns a snapshot by value that does not follow later writes. The loaders therefore call it
// only after the attributes they depend on have been loaded or stored.
format_choices kiv_format_handle::choices() const {
    format_choices c;
    read_u32_value(ZARN_FIELD_KIV_FORMAT_SECTOR_SIZE_BYTES, &c.sector_size);
    read_u64_value(ZARN_FIELD_KIV_FORMAT_SIZE_BYTES, &c.size_bytes);
    read_u64_value(ZARN_FIELD_KIV_FORMAT_SIZE_MODE, &c.size_mode);
    read_u64_value(ZARN_FIELD_KIV_FORMAT_TARGET, &c.target);
    read_u64_value(ZARN_FIELD_KIV_FORMAT_EB_INDEX_TYPE, &c.eb_index_type);
    read_bool_value(ZARN_FIELD_KIV_FORMAT_CREATE_PSTORE, &c.create_pstore);
    read_u64_value(ZARN_FIELD_KIV_FORMAT_PSTORE_RESERVED_BYTES, &c.pstore_bytes);
    read_bool_value(ZARN_FIELD_KIV_FORMAT_FORCE, &c.force);
    read_bool_value(ZARN_FIELD_KIV_FORMAT_PTRIM_AVAILABLE, &c.ptrim);
    read_bool_value(ZARN_FIELD_KIV_FORMAT_ATOMIC_WRITES_AVAILABLE, &c.atomic_writes);
    read_bool_value(ZARN_FIELD_INTERNAL_149, &c.internal_149);
    return c;
}

format_query_record kiv_format_handle::query_record() const {
    const format_choices c = choices();
    // Zero-filled first, so the reserved bytes and the fields the driver answers in go out as
    // zero.
    format_query_record q{};
    q.sector_size = c.sector_size;
    q.target = format_target_word(c.target);
    q.eb_index_type = format_index_type_byte(c.eb_index_type);
    q.create_pstore = c.create_pstore;
    // An amount left over from an earlier setter call is not sent when no parameter store is asked
    // for.
    q.pstore_bytes = c.create_pstore != 0 ? c.pstore_bytes : 0;
    q.ptrim = c.ptrim;
    return q;
}

qim_error_code_t kiv_format_handle::load_format_query(std::uint16_t group, qim_error_t *err) {
    // Marked before the device is opened, so the stored sector size counts as loaded even when the
    // open fails. The pstore group is marked only once a query has been tried.
    set_group_loaded(kiv_format_group_sector_size, true);
    const qim_error_code_t opened = device_->open(err);
    if (opened != 0) {
        return opened;
    }
    // The driver answers in this same record, so after the call q.sector_size holds the size used
    // and no longer the size asked for.
    format_query_record q = query_record();
    const bool sent = uzcd_succeeded(uzcd_format_query(device_->device_fd(), &q));
    // Recorded straight after the request, before the writes below and the close can change errno.
    const qim_error_code_t code = record_group_errno(group, sent, err);
    if (sent) {
        write_bool_value(ZARN_FIELD_KIV_FORMAT_DISALLOW_OVERFORMAT, q.overformat_disallowed);
        // Turns a requested 0 into the driver's real choice. Later queries then ask for this size
        // until a setter changes it.
        write_u32_value(ZARN_FIELD_KIV_FORMAT_SECTOR_SIZE_BYTES, q.sector_size);
        const format_choices c = choices();
        // Without a parameter store the stored amount is left alone, so the caller's option
        // survives the query.
        if (c.create_pstore != 0) {
            write_u64_value(ZARN_FIELD_KIV_FORMAT_PSTORE_RESERVED_BYTES, q.pstore_bytes);
        }
        std::uint64_t max = q.default_max_bytes;
        // The larger overformat limit applies only in that mode. With a default of 1,000 GB and an
        // overformat limit of 1,200 GB, mode 11 gives 1,200 and modes 10 and 12 give 1,000. An
        // overformat limit below the default is ignored.
        if (c.size_mode == format_size_overformat && q.overformat_max_bytes > max) {
            max = q.overformat_max_bytes;
        }
        write_u64_value(ZARN_FIELD_KIV_FORMAT_MAX_SIZE_BYTES, max);
    }
    // Balances the open above. The null keeps a close error from replacing the query's own result
    // in err.
    device_->close(nullptr);
    // Whatever the answer, the query stands for the parameter store and the sector size:
    // their stored options answer from now on.
    set_group_loaded(kiv_format_group_pstore, true);
    return code;
}

qim_error_code_t kiv_format_handle::load_multiplier(std::uint16_t group, qim_error_t *err) {
    const qim_error_code_t opened = device_->open(err);
    if (opened != 0) {
        return opened;
    }
    uzcd_channel_info_record info{};
    const bool read = uzcd_succeeded(uzcd_channel_info(device_->device_fd(), 0, &info));
    // A failed read stores nothing, so validation reports the multiplier as missing.
    const qim_error_code_t code = record_group_errno(group, read, err);
    if (read) {
        write_u32_value(ZARN_FIELD_KIV_FORMAT_SECTOR_SIZE_MULTIPLIER,
                        info.geometry.sector_size_multiplier);
    }
    device_->close(nullptr);
    return code;
}

qim_error_code_t kiv_format_handle::load_reserve(std::uint16_t group, qim_error_t *err) {
    // Loads the inputs first, sector size before size. In percent mode the size in turn pulls in
    // the driver's limits.
    for (const std::uint32_t id :
         {ZARN_FIELD_KIV_FORMAT_SECTOR_SIZE_BYTES, ZARN_FIELD_KIV_FORMAT_SIZE_BYTES}) {
        const qim_error_code_t code = require_attribute(id, err);
        if (code != 0) {
            return record_group_result(group, code, err);
        }
    }
    // Must follow the loop above, since the query run there may have replaced the stored sector
    // size.
    const format_choices c = choices();
    const std::uint32_t sector = c.sector_size;

    for (const std::uint32_t id : {ZARN_FIELD_SECTOR_SIZE_BYTES, ZARN_FIELD_PHYSICAL_SIZE_BYTES}) {
        const qim_error_code_t code = device_->require_attribute(id, err);
        if (code != 0) {
            return record_group_result(group, code, err);
        }
    }
    std::uint32_t current = 0;
    device_->read_u32_value(ZARN_FIELD_SECTOR_SIZE_BYTES, &current);
    // Both sector sizes come from the driver; neither may divide when it answered 0.
    if (sector == 0 || current == 0) {
        // The code is recorded without an error record, leaving err to the more exact message of
        // the next line.
        record_group_result(group, err::internal_failure, nullptr);
        return set_error_formatted(err::internal_failure, err,
                                   "The driver reported a sector size of 0.");
    }
    // Computed in single precision, so the count is approximate: 1,000,000,000,000 bytes becomes
    // 999,999,995,904, and at 512 bytes a sector that is 1,953,124,992 sectors.
    auto sectors = static_cast<std::uint64_t>(single(c.size_bytes) / static_cast<float>(sector));
    // Continuing that example with a device now at 4096 bytes a sector, 1,953,124,992 × 512 / 4096
    // gives 244,140,624.
    if (current != sector) {
        // Counted in the device's present sectors, as the reserve computation expects; the
        // count is passed whole, however large.
        sectors = static_cast<std::uint64_t>(single(sectors) * static_cast<float>(sector) /
                                             static_cast<float>(current));
    }
    reserve_figures f;
    const qim_error_code_t code = kiv_reserve_space(
        *device_, current, sectors, c.eb_index_type, c.ptrim != 0, c.atomic_writes != 0,
        &f.active_media_valid, &f.active_media_pct, &f.reserve_pct, &f.reserve_status,
        &f.packets_max_physical, &f.packets_available, &f.packets_mfr_required,
        &f.packets_write_reduced_threshold, &f.packets_read_only_threshold, err);
    // Of all the figures returned only the reserve percentage is kept. A failed computation stores
    // none, so validation stops at this attribute instead of comparing an old value.
    if (code == 0) {
        write_float_value(ZARN_FIELD_KIV_FORMAT_RESULTING_RESERVE_SPACE, f.reserve_pct);
    }
    return record_group_result(group, code, err);
}

// ---- Validation -----------------------------------------------------------------------------

qim_error_code_t kiv_format_handle::validate(qim_error_t *err) {
    if (validated_) {
        return 0;
    }
    const qim_error_code_t code = run_checks(err);
    // Only a pass is remembered; after a failure the next call goes through all the checks again.
    if (code == 0) {
        validated_ = true;
    }
    return code;
}

qim_error_code_t kiv_format_handle::run_checks(qim_error_t *err) {
    // The state comes first, so a device that is not ready for a format is refused before any
    // requirement sends a request to the driver.
    std::uint64_t state = 0;
    const qim_error_code_t read = read_device_state(*device_, &state, err);
    if (read != 0) {
        return read;
    }
    switch (state) {
        case kiv_state_detached:
            break;
        case kiv_state_minimal:
        case kiv_state_failed:
        case kiv_state_shutdown:
            return set_error_plain(err::invalid_device_state, err);
        default:
            return set_error_plain(err::device_not_detached, err);
    }

    // Stops at the first value that cannot be had. The values read after the loop are all in this
    // list, which is why their read results are not tested.
    for (const std::uint32_t id : validation_requirements) {
        const qim_error_code_t code = require_attribute(id, err);
        if (code != 0) {
            return code;
        }
    }
    std::uint32_t s = 0, min = 0, max = 0, m = 0;
    std::uint8_t power_of_two = 0, force = 0, trim = 0, atomic = 0;
    std::uint64_t size = 0, max_size = 0, index = 0;
    float reserve = 0.0f;
    read_u32_value(ZARN_FIELD_KIV_FORMAT_SECTOR_SIZE_BYTES, &s);
    read_u32_value(ZARN_FIELD_KIV_FORMAT_MIN_SECTOR_SIZE_BYTES, &min);
    read_u32_value(ZARN_FIELD_KIV_FORMAT_MAX_SECTOR_SIZE_BYTES, &max);
    read_u32_value(ZARN_FIELD_KIV_FORMAT_SECTOR_SIZE_MULTIPLIER, &m);
    read_bool_value(ZARN_FIELD_KIV_FORMAT_POWER_OF_TWO_SECTOR_SIZE, &power_of_two);
    read_bool_value(ZARN_FIELD_KIV_FORMAT_FORCE, &force);
    read_bool_value(ZARN_FIELD_KIV_FORMAT_PTRIM_AVAILABLE, &trim);
    read_bool_value(ZARN_FIELD_KIV_FORMAT_ATOMIC_WRITES_AVAILABLE, &atomic);
    read_u64_value(ZARN_FIELD_KIV_FORMAT_SIZE_BYTES, &size);
    read_u64_value(ZARN_FIELD_KIV_FORMAT_MAX_SIZE_BYTES, &max_size);
    read_u64_value(ZARN_FIELD_KIV_FORMAT_EB_INDEX_TYPE, &index);
    read_float_value(ZARN_FIELD_KIV_FORMAT_RESULTING_RESERVE_SPACE, &reserve);

    if (s < min || s > max) {
        return set_error_formatted(err::sector_size_out_of_range, err, s, min, max);
    }
    // A power of two shares no bit with the number below it: 512 & 511 is 0, while 520 & 519 is
    // 512. Zero would pass that test too, so it is excluded by name.
    if (power_of_two != 0 && (s == 0 || (s & (s - 1)) != 0)) {
        return set_error_formatted(err::sector_size_not_power_of_two, err, s);
    }
    // A multiplier of 0 from the card matches no sector size.
    if (m == 0 || s % m != 0) {
        return set_error_formatted(err::sector_size_multiplier_mismatch, err, s, m);
    }
    // Compared in exact bytes; gigabytes serve only the message. A size one byte too large is
    // refused although both printed figures may look the same.
    if (size > max_size) {
        return set_error_formatted(err::format_size_too_large, err,
                                   static_cast<double>(gigabytes(size)), "GB",
                                   static_cast<double>(gigabytes(max_size)), "GB");
    }
    // The byte setter refuses anything this small, so a zero comes from percent mode: either 0
    // percent or a maximum of 0.
    if (size == 0) {
        return set_error_plain(err::zero_format_size, err);
    }
    std::uint8_t flag = 0;
    // Refuses only when the map flag is offered and reads 0, and no upgrade is known to be in
    // progress. A device without the map flag passes. Both calls share one variable, which works
    // because the first result is used before the second call overwrites it.
    if (!(device_flag(*device_, ZARN_FIELD_UPGRADE_IN_PROGRESS, &flag) && flag != 0) &&
        device_flag(*device_, ZARN_FIELD_LEB_MAP_PRESENT, &flag) && flag == 0) {
        return set_error_plain(err::no_persistent_leb_map, err);
    }
    // Of the checks in this function, this is the only one that the force option overrides.
    if (device_flag(*device_, ZARN_FIELD_NV_DATA_SCAN_SKIPPED, &flag) && flag != 0 && force == 0) {
        return set_error_plain(err::nv_data_scan_skipped, err);
    }
    // An exact comparison: a reserve of precisely 0 percent is refused, while a small positive one
    // passes.
    if (reserve == 0.0f) {
        return set_error_plain(err::insufficient_reserve_space, err);
    }
    // Index type 0 is acceptable only with both ptrim and atomic writes off.
    if ((trim != 0 || atomic != 0) && index == 0) {
        return set_error_plain(err::fast_rescan_required, err);
    }
    return 0;
}

kiv_format_handle *as_kiv_format_handle(handle_base *handle) {
    return dynamic_cast<kiv_format_handle *>(handle);
}

}  // namespace zarn
