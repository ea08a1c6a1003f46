// The loaders of the device's derived groups (selected LEB bad, erase count, current errors,
// reserve, current information, LEB map, current warnings: groups/kiv.def) and
// kiv_reserve_space. They run inside the dispatcher's open of the handle.
#include <zarn/fields.h>
#include <zarn/kiv.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <set>
#include <string>

#include "qim/driver/uzcd_requests.hpp"
#include "zarn/core/error.hpp"
#include "zarn/handles/kiv_group_loaders.hpp"
#include "zarn/handles/kiv_group_records.hpp"
#include "zarn/handles/kiv_groups.hpp"
#include "zarn/handles/kiv_handle.hpp"
#include "zarn/handles/kiv_health.hpp"

namespace zarn {

namespace {

// ---- sources of the health lists ----------------------------------------------------------

// The value of a source attribute, loading its group first; empty when it is not available.
// No error record: a failing source only leaves its bits clear.
template <typename Value>
std::optional<Value> source(kiv_handle &h, std::uint32_t id,
                            bool (handle_base::*read)(std::uint32_t, Value *) const) {
    Value value{};
    // require_attribute runs first and the `||` skips the read when it fails, so the store is read
    // after its group has loaded. A load that succeeds but leaves no readable value ends in the
    // same empty answer.
    if (h.require_attribute(id, nullptr) != 0 || !(h.*read)(id, &value)) {
        return std::nullopt;
    }
    return value;
}

std::optional<std::uint64_t> source_u64(kiv_handle &h, std::uint32_t id) {
    return source(h, id, &handle_base::read_u64_value);
}

std::optional<std::uint32_t> source_u32(kiv_handle &h, std::uint32_t id) {
    return source(h, id, &handle_base::read_u32_value);
}

// Flags are held in the store as bytes, and any nonzero byte counts as true. An unavailable flag
// stays empty rather than turning into false, so the bit functions can tell "no" from "not known".
std::optional<bool> source_flag(kiv_handle &h, std::uint32_t id) {
    const std::optional<std::uint8_t> value = source(h, id, &handle_base::read_bool_value);
    if (!value.has_value()) {
        return std::nullopt;
    }
    return *value != 0;
}

std::optional<float> source_float(kiv_handle &h, std::uint32_t id) {
    return source(h, id, &handle_base::read_float_value);
}

}  // namespace

// Gathers the sources one by one, loading their groups as needed, and leaves the choice of bits to
// current_errors_bits. A source that fails stays empty in `s` and the rest still count, so the
// group itself succeeds with code 0 even when no source could be read.
qim_error_code_t load_current_errors_group(kiv_handle &h, std::uint16_t group, qim_error_t *err) {
    health_sources s;
    s.kiv_state = source_u64(h, ZARN_FIELD_KIV_STATE);
    s.pcie_bandwidth_compatibility = source_u64(h, ZARN_FIELD_PCIE_BANDWIDTH_COMPATIBILITY);
    s.write_throttling_state = source_u64(h, ZARN_FIELD_WRITE_THROTTLING_STATE);
    s.sysmon_alert_type = source_u32(h, ZARN_FIELD_CURRENT_SYSMON_ALERT_TYPE);
    s.pcie_fatal_errors = source_flag(h, ZARN_FIELD_HAS_PCIE_FATAL_ERRORS);
    s.pcie_nonfatal_errors = source_flag(h, ZARN_FIELD_HAS_PCIE_NONFATAL_ERRORS);
    s.pcie_unrecognized_reqs = source_flag(h, ZARN_FIELD_HAS_PCIE_UNRECOGNIZED_REQS);
    h.write_u64_value(ZARN_FIELD_CURRENT_ERRORS, current_errors_bits(s));
    return h.record_group_code(group, 0, err);
}

namespace {

// A fresh alert query, apart from the cached alert group: warning bit 9 wants the card's
// present answer.
std::optional<std::uint32_t> fresh_alert_type(kiv_handle &h) {
    kiv_sensor_record record{};
    // The selector works both ways: it goes in naming the alert query, and after a successful
    // request the same field holds the driver's answer, which is what is returned below.
    record.selector = kiv_sensor_alert;
    if (!uzcd_succeeded(uzcd_sensor_query(h.device_fd(), &record))) {
        return std::nullopt;
    }
    return record.selector;
}

}  // namespace

// Works like load_current_errors_group with a longer list of sources. One of them, the reserve
// status, is itself produced by load_reserve_group, so asking for warnings can set off further
// loaders and their driver requests. That loader must therefore not come to depend on the warnings
// group, or the two would call each other.
qim_error_code_t load_current_warnings_group(kiv_handle &h, std::uint16_t group, qim_error_t *err) {
    health_sources s;
    s.temp_internal_deg_c = source_float(h, ZARN_FIELD_TEMP_INTERNAL_DEG_C);
    s.temp_internal_warn_deg_c = source_float(h, ZARN_FIELD_TEMP_INTERNAL_WARN_DEG_C);
    s.thermal_throttle_reason = source_u64(h, ZARN_FIELD_THERMAL_THROTTLE_REASON);
    s.reserve_status = source_u64(h, ZARN_FIELD_RESERVE_STATUS);
    s.pcie_bandwidth_compatibility = source_u64(h, ZARN_FIELD_PCIE_BANDWIDTH_COMPATIBILITY);
    s.powerloss_protect_avail = source_flag(h, ZARN_FIELD_POWERLOSS_PROTECT_AVAIL);
    s.powerloss_protect_enabled = source_flag(h, ZARN_FIELD_POWERLOSS_PROTECT_ENABLED);
    s.write_reg_thermal_avg_pct = source_float(h, ZARN_FIELD_WRITE_REG_THERMAL_AVG_PCT);
    s.write_reg_lifespan_avg_pct = source_float(h, ZARN_FIELD_WRITE_REG_LIFESPAN_AVG_PCT);
    s.kiv_state = source_u64(h, ZARN_FIELD_KIV_STATE);
    // The one source here that bypasses the attribute store. It talks to the driver through
    // device_fd(), so the handle has to be open at this point. A failed query leaves the field
    // empty, like the other sources.
    s.power_alert_type = fresh_alert_type(h);
    s.leb_map_present = source_flag(h, ZARN_FIELD_LEB_MAP_PRESENT);
    s.upgrade_in_progress = source_flag(h, ZARN_FIELD_UPGRADE_IN_PROGRESS);
    s.write_throttling_state = source_u64(h, ZARN_FIELD_WRITE_THROTTLING_STATE);
    s.write_throttling_reason = source_u64(h, ZARN_FIELD_WRITE_THROTTLING_REASON);
    h.write_u64_value(ZARN_FIELD_CURRENT_WARNINGS, current_warnings_bits(s));
    return h.record_group_code(group, 0, err);
}

// current_info fails only when both of its sources fail.
qim_error_code_t load_current_info_group(kiv_handle &h, std::uint16_t group, qim_error_t *err) {
    // The record starts out empty because this loader, unlike the other two health lists, passes
    // the caller's `err` on to a step that can fail.
    clear_error_record(err);
    health_sources s;
    s.write_reg_power_avg_pct = source_float(h, ZARN_FIELD_WRITE_REG_POWER_AVG_PCT);
    bool pending = false;
    const qim_error_code_t code = unactivated_fpga_pending(h, &pending, err);
    if (code != 0) {
        // The FPGA question failed, so it counts as "not pending" and the bits come from the power
        // average alone. With an average of, say, 80 the group goes on to succeed. Without one,
        // nothing is known, and the failure code becomes the group's result although a value has
        // been written.
        h.write_u64_value(ZARN_FIELD_CURRENT_INFO, current_info_bits(s, false));
        if (!s.write_reg_power_avg_pct.has_value()) {
            return h.record_group_result(group, code, err);
        }
    } else {
        h.write_u64_value(ZARN_FIELD_CURRENT_INFO, current_info_bits(s, pending));
    }
    // When the FPGA question failed but the power average was there, `err` may still hold that
    // failure. It is reset here so that the record agrees with the success returned.
    set_error_plain(0, err);
    return h.record_group_code(group, 0, err);
}

// ---- selected LEB -------------------------------------------------------------------------

qim_error_code_t load_selected_leb_bad_group(kiv_handle &h, std::uint16_t group, qim_error_t *err) {
    // The set of removed LEBs is worked out from the whole media event log and then kept on the
    // handle. While it is held, selecting another LEB costs a set lookup and no second fetch of
    // the log.
    if (h.removed_lebs() == nullptr) {
        std::unique_ptr<mel_log, decltype(&mel_free_log)> log(uzcd_mel_get_log(h.device_fd()),
                                                              &mel_free_log);
        const int failure = errno;  // the fetch's, before anything else can change it
        if (log == nullptr) {
            return h.record_group_errno_value(group, failure, err);
        }
        // The set is filled while a unique_ptr owns it, so an exception from the collecting step
        // frees it and the handle is not left with a half-filled set. Ownership passes to the
        // handle only once the set is complete.
        auto removed = std::make_unique<std::set<std::uint32_t>>();
        collect_removed_lebs(log->bytes.data(), log->bytes.size(), *removed);
        h.set_removed_lebs(removed.release());
    }
    // With removed LEBs {7, 12}, a selected LEB of 12 gives a count of 1 and the flag true, while
    // 8 gives 0 and false. A number beyond the card's last LEB is not refused here; it simply
    // counts as not removed.
    const bool bad = h.removed_lebs()->count(h.selected_leb_number()) != 0;
    h.write_bool_value(ZARN_FIELD_SELECTED_LEB_BAD, bad ? 1 : 0);
    return 0;
}

// The erase-count table: {0, n, 8 zero bytes} and n counts, fetched once for all LEBs.
constexpr std::size_t erase_table_header_words = 4;

qim_error_code_t load_selected_leb_erase_count_group(kiv_handle &h, std::uint16_t group,
                                                     qim_error_t *err) {
    // Without the LEB count the table cannot be sized. The code is returned as it came, with no
    // result recorded for this group.
    const qim_error_code_t missing = h.require_attribute(ZARN_FIELD_TOTAL_LEB_COUNT, err);
    if (missing != 0) {
        return missing;
    }
    std::uint32_t n = 0;
    h.read_u32_value(ZARN_FIELD_TOTAL_LEB_COUNT, &n);
    if (h.leb_erase_counts() == nullptr) {
        // Header and counts are both 32-bit words: for n = 1000 this is (4 + 1000) * 4 = 4016
        // bytes. Widening n to size_t first keeps the sum from wrapping in 32 bits where size_t is
        // wider.
        const std::size_t bytes = (erase_table_header_words + std::size_t{n}) * 4;
        auto *table = static_cast<std::uint32_t *>(std::calloc(1, bytes));
        if (table == nullptr) {
            return set_error_plain(err::out_of_memory, err);
        }
        // Word 1 tells the driver how many counts the buffer has room for, so it must match the
        // allocation above. The other words are already zero from calloc.
        table[1] = n;
        if (!uzcd_succeeded(uzcd_leb_erase_count(
                h.device_fd(), reinterpret_cast<uzcd_leb_erase_count_header *>(table)))) {
            // Saved before free(), which is allowed to change errno.
            const int failure = errno;
            std::free(table);
            return h.record_group_errno_value(group, failure, err);
        }
        // The handle holds the table from here on, and this function no longer frees it. Later
        // calls skip the fetch and read the same counts, whichever LEB is selected.
        h.set_leb_erase_counts(table);
    }
    const std::uint32_t *table = h.leb_erase_counts();
    const std::uint32_t leb = h.selected_leb_number();
    // The number is held against both the count in the store and the one in the table's own
    // header, since a table kept from an earlier call is not sized again. With both at 1000, LEB
    // 999 reads word 4 + 999 = 1003, the last one, and LEB 1000 is refused as invalid_leb.
    if (leb >= n || leb >= table[1]) {
        return h.record_group_code(group, static_cast<std::uint32_t>(err::invalid_leb), err);
    }
    h.write_u32_value(ZARN_FIELD_SELECTED_LEB_ERASE_COUNT, table[erase_table_header_words + leb]);
    return 0;
}

// ---- reserve ------------------------------------------------------------------------------

qim_error_code_t load_reserve_group(kiv_handle &h, std::uint16_t group, qim_error_t *err) {
    static constexpr std::uint32_t format_values[] = {
        ZARN_FIELD_SECTOR_COUNT,  ZARN_FIELD_SECTOR_SIZE_BYTES, ZARN_FIELD_PHYSICAL_SIZE_BYTES,
        ZARN_FIELD_EB_INDEX_TYPE, ZARN_FIELD_PTRIM_AVAILABLE,   ZARN_FIELD_ATOMIC_WRITES_AVAILABLE,
    };
    // The first value that cannot be had ends the load, and its code is recorded as the result of
    // the reserve group. Once the loop is through, the reads below find their groups loaded, which
    // is why their return values are not looked at.
    for (const std::uint32_t id : format_values) {
        const qim_error_code_t code = h.require_attribute(id, err);
        if (code != 0) {
            return h.record_group_result(group, code, err);
        }
    }
    std::uint32_t sector_size = 0;
    std::uint64_t sector_count = 0, index_type = 0;
    std::uint8_t trim = 0, atomic = 0;
    h.read_u32_value(ZARN_FIELD_SECTOR_SIZE_BYTES, &sector_size);
    h.read_u64_value(ZARN_FIELD_SECTOR_COUNT, &sector_count);
    h.read_u64_value(ZARN_FIELD_EB_INDEX_TYPE, &index_type);
    h.read_bool_value(ZARN_FIELD_PTRIM_AVAILABLE, &trim);
    h.read_bool_value(ZARN_FIELD_ATOMIC_WRITES_AVAILABLE, &atomic);

    reserve_figures f;
    // The figures land in a local record first. If the calculation fails, none of the reserve
    // attributes is written, so the store does not end up with a mix of figures.
    const qim_error_code_t code = kiv_reserve_space(
        h, sector_size, sector_count, index_type, trim != 0, atomic != 0, &f.active_media_valid,
        &f.active_media_pct, &f.reserve_pct, &f.reserve_status, &f.packets_max_physical,
        &f.packets_available, &f.packets_mfr_required, &f.packets_write_reduced_threshold,
        &f.packets_read_only_threshold, err);
    if (code != 0) {
        return h.record_group_result(group, code, err);
    }
    h.write_u64_value(ZARN_FIELD_PACKETS_MAX_PHYSICAL, f.packets_max_physical);
    h.write_u64_value(ZARN_FIELD_PACKETS_MFR_REQUIRED, f.packets_mfr_required);
    h.write_u64_value(ZARN_FIELD_PACKETS_WRITE_REDUCED_THRESHOLD,
                      f.packets_write_reduced_threshold);
    h.write_u64_value(ZARN_FIELD_PACKETS_READ_ONLY_THRESHOLD, f.packets_read_only_threshold);
    h.write_u64_value(ZARN_FIELD_PACKETS_AVAILABLE, f.packets_available);
    h.write_float_value(ZARN_FIELD_RESERVE_SPACE_PCT, f.reserve_pct);
    h.write_u64_value(ZARN_FIELD_RESERVE_STATUS, f.reserve_status);
    // The percentage has a validity flag of its own. When it is not valid the attribute is left
    // unwritten, while the group still succeeds with the other figures.
    if (f.active_media_valid) {
        h.write_float_value(ZARN_FIELD_ACTIVE_MEDIA_PCT, f.active_media_pct);
    }
    return h.record_group_code(group, 0, err);
}

// ---- LEB map ------------------------------------------------------------------------------

qim_error_code_t load_leb_map_group(kiv_handle &h, std::uint16_t, qim_error_t *err) {
    // This loader opens the handle for itself, so each return below this check has to close it
    // again.
    const qim_error_code_t opened = h.open(err);
    if (opened != 0) {
        return opened;
    }
    // The checks report their reason through the error record, and its code is what this function
    // returns. A local record stands in when the caller passed null, so the code can still be
    // read.
    qim_error_t own{};
    qim_error_t *checks = err != nullptr ? err : &own;
    zarn_handle_t *opaque = to_opaque(&h);
    using availability = bool (*)(zarn_handle_t *, qim_error_t *);
    static constexpr availability needed[] = {zarn_has_total_leb_count, zarn_has_geom_num_banks,
                                              zarn_has_geom_num_planes,
                                              zarn_has_geom_num_total_pads};
    for (const availability has : needed) {
        if (!has(opaque, checks)) {
            // Closing with a null record keeps the reason the check has just written.
            h.close(nullptr);
            return checks->code;
        }
    }
    std::uint32_t n = 0, banks = 0, planes = 0, pads = 0;
    h.read_u32_value(ZARN_FIELD_TOTAL_LEB_COUNT, &n);
    h.read_u32_value(ZARN_FIELD_GEOM_NUM_BANKS, &banks);
    h.read_u32_value(ZARN_FIELD_GEOM_NUM_PLANES, &planes);
    h.read_u32_value(ZARN_FIELD_GEOM_NUM_TOTAL_PADS, &pads);
    // Tested before any text is built, so a geometry too large for the map is refused without a
    // single LEB being queried.
    if (!leb_map_fits(n, banks, planes, pads)) {
        h.close(nullptr);
        return set_error_plain(err::out_of_memory, err);
    }

    std::string text = leb_map_header(banks, planes, pads);
    const std::size_t header_size = text.size();
    for (std::uint32_t leb = 0; leb < n; ++leb) {
        // A new zeroed record for each LEB, so that a failed query cannot show the figures of the
        // LEB before it.
        uzcd_leb_record record{};
        // One LEB that cannot be read does not end the map: its error number is handed to
        // append_leb_map_line, and the loop goes on. EIO stands in for an errno of 0, because an
        // error of 0 means success there.
        const int error =
            !uzcd_succeeded(uzcd_leb_info(h.device_fd(), 0, static_cast<std::uint16_t>(leb), &record))
                ? (errno != 0 ? errno : EIO)
                : 0;
        append_leb_map_line(text, leb, error, record, banks, planes, pads);
    }
    // The text is rebuilt at every read and a stored text keeps its first buffer size, so the
    // buffer is sized for the longest text this geometry can give.
    const std::size_t line_room =
        header_size / 5 > failed_leb_line_room ? header_size / 5 : failed_leb_line_room;
    const std::size_t capacity = header_size + std::size_t{n} * line_room + 1;
    // Should the text outgrow the estimate after all, its own length plus the terminator is used,
    // so the stated size is not smaller than the text.
    h.write_string_value(
        ZARN_FIELD_LEB_MAPPING, text.c_str(),
        static_cast<std::uint32_t>(capacity < text.size() + 1 ? text.size() + 1 : capacity));
    h.close(nullptr);
    return 0;
}

// Opens the device, takes the channel's geometry and the reserve record from the driver, and lets
// compute_reserve turn them into figures. The outputs are filled after everything has succeeded
// and are left untouched on failure. They are written without a null check, so a caller must pass
// all of them. The two unnamed flags have no influence on the result.
qim_error_code_t kiv_reserve_space(kiv_handle &handle, std::uint32_t sector_size,
                                   std::uint64_t sector_count, std::uint64_t eb_index_type, bool,
                                   bool, bool *active_media_valid, float *active_media_pct,
                                   float *reserve_pct, std::uint32_t *reserve_status,
                                   std::uint64_t *packets_max_physical,
                                   std::uint64_t *packets_available,
                                   std::uint64_t *packets_mfr_required,
                                   std::uint64_t *packets_write_reduced_threshold,
                                   std::uint64_t *packets_read_only_threshold, qim_error_t *err) {
    const qim_error_code_t opened = handle.open(err);
    if (opened != 0) {
        return opened;
    }
    uzcd_channel_info_record info{};
    reserve_query_record reserve{};
    // The second request is not sent when the first fails, so errno belongs to the request that
    // went wrong.
    if (!uzcd_succeeded(uzcd_channel_info(handle.device_fd(), 0, &info)) ||
        !uzcd_succeeded(uzcd_reserve_query(handle.device_fd(), &reserve))) {
        // Must come before the close, which could overwrite errno.
        const qim_error_code_t code = error_from_errno_if_failed(false, err);
        handle.close(nullptr);
        return code;
    }
    reserve_figures f;
    const qim_error_code_t computed =
        compute_reserve(info.geometry, reserve, sector_size, sector_count, eb_index_type, &f);
    // compute_reserve works on the two records already copied from the driver, so the device can
    // be closed before its result is judged.
    handle.close(nullptr);
    if (computed != 0) {
        return set_error_plain(computed, err);
    }
    *active_media_valid = f.active_media_valid;
    *active_media_pct = f.active_media_pct;
    *reserve_pct = f.reserve_pct;
    *reserve_status = f.reserve_status;
    *packets_max_physical = f.packets_max_physical;
    *packets_available = f.packets_available;
    *packets_mfr_required = f.packets_mfr_required;
    *packets_write_reduced_threshold = f.packets_write_reduced_threshold;
    *packets_read_only_threshold = f.packets_read_only_threshold;
    return 0;
}

}  // namespace zarn
