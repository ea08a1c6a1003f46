/*
 * The derived values of the device kind: the three health bit lists, the reserve-space
 * figures, the LEB map text and the set of LEBs the media event log names as removed.
 *
 * This header holds the computations on plain values, so that each rule can be checked on
 * hand-made inputs; kiv_health_loaders.cpp turns them into the loaders of the device's
 * derived groups (2, 12, 13, 19, 20, 21, 43), which it registers with the group table at
 * load, and defines kiv_reserve_space, which the format operation also calls.
 *
 * Every value that comes from the driver and divides something is checked first: a card
 * that answers zeros gets error 11 and no derived figures, never a division by zero; and no
 * bitmap or log byte is read outside the record or buffer that holds it.
 */
#ifndef ZARN_HANDLES_KIV_HEALTH_HPP
#define ZARN_HANDLES_KIV_HEALTH_HPP

#include <zarn/error.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "qim/driver/mel_log.hpp"
#include "qim/driver/uzcd_records.hpp"

namespace zarn {

class kiv_handle;

// ---- Health bit lists ---------------------------------------------------------------------

// The source attributes of the three lists, each empty when the attribute is not available
// (a condition on an unavailable attribute is false).
struct health_sources {
    std::optional<std::uint64_t> kiv_state;
    std::optional<std::uint64_t> pcie_bandwidth_compatibility;
    std::optional<std::uint64_t> write_throttling_state;
    std::optional<std::uint64_t> write_throttling_reason;
    std::optional<std::uint32_t> sysmon_alert_type;
    std::optional<bool> pcie_fatal_errors;
    std::optional<bool> pcie_nonfatal_errors;
    std::optional<bool> pcie_unrecognized_reqs;
    std::optional<float> temp_internal_deg_c;
    std::optional<float> temp_internal_warn_deg_c;
    std::optional<std::uint64_t> thermal_throttle_reason;
    std::optional<std::uint64_t> reserve_status;
    std::optional<bool> powerloss_protect_avail;
    std::optional<bool> powerloss_protect_enabled;
    std::optional<float> write_reg_thermal_avg_pct;
    std::optional<float> write_reg_lifespan_avg_pct;
    std::optional<float> write_reg_power_avg_pct;
    std::optional<bool> leb_map_present;
    std::optional<bool> upgrade_in_progress;
    // The type answered by the fresh alert query of warning bit 9 (empty when it failed).
    std::optional<std::uint32_t> power_alert_type;
};

// current_errors (group 13) and current_warnings (group 43) from their sources.
std::uint64_t current_errors_bits(const health_sources &sources);
std::uint64_t current_warnings_bits(const health_sources &sources);
// current_info bit 0; bit 1 is the pending FPGA image.
std::uint64_t current_info_bits(const health_sources &sources, bool fpga_pending);

// ---- Reserve space ------------------------------------------------------------------------

// 'h'110 reserve query, 16 bytes.
struct reserve_query_record {
    std::uint64_t packets_available;  // +0
    std::uint8_t flags;               // +8, bit 0: the active media percentage is valid
    std::uint8_t reserved9;           // +9
    std::uint8_t active_media_pct;    // +10
    std::uint8_t reserved11[5];       // +11
};
static_assert(sizeof(reserve_query_record) == 16);
static_assert(offsetof(reserve_query_record, flags) == 8);
static_assert(offsetof(reserve_query_record, active_media_pct) == 10);

struct reserve_figures {
    bool active_media_valid = false;
    float active_media_pct = 0.0f;
    float reserve_pct = 0.0f;
    std::uint32_t reserve_status = 0;
    std::uint64_t packets_max_physical = 0;
    std::uint64_t packets_available = 0;
    std::uint64_t packets_mfr_required = 0;
    std::uint64_t packets_write_reduced_threshold = 0;
    std::uint64_t packets_read_only_threshold = 0;
};

// The reserve figures of a format of `sector_count` sectors of `sector_size` bytes (0: the
// channel's default) from the channel geometry and the reserve answer. 0, or error 11
// (nothing set in any record) when a divisor from the driver is 0.
qim_error_code_t compute_reserve(const uzcd_channel_geometry &geometry,
                                 const reserve_query_record &reserve, std::uint32_t sector_size,
                                 std::uint64_t sector_count, std::uint64_t eb_index_type,
                                 reserve_figures *out);

// Opens the device, asks the driver for channel 0's information and the reserve answer and
// computes the figures (compute_reserve) for the given format; closes again. The trim and
// atomic-write flags are accepted and not used. 0 or the failing step's code, set in `err`.
qim_error_code_t kiv_reserve_space(
    kiv_handle &handle, std::uint32_t sector_size, std::uint64_t sector_count,
    std::uint64_t eb_index_type, bool trim, bool atomic_writes, bool *active_media_valid,
    float *active_media_pct, float *reserve_pct, std::uint32_t *reserve_status,
    std::uint64_t *packets_max_physical, std::uint64_t *packets_available,
    std::uint64_t *packets_mfr_required, std::uint64_t *packets_write_reduced_threshold,
    std::uint64_t *packets_read_only_threshold, qim_error_t *err);

// ---- Media event log ----------------------------------------------------------------------

// Size of the log's header; elements start right behind it.
inline constexpr std::size_t media_log_header_size = mel_header_size;

// Adds to `removed` every LEB that a remove action (class 1, kind 1) names and whose outcome
// (class 2, kind 1) follows before the next event (class 0). Only the first
// min(total size, fetched) bytes are walked; an element length below 4 ends the walk, and an
// element that does not lie wholly inside the walked bytes is not read.
void collect_removed_lebs(const std::uint8_t *log, std::size_t fetched,
                          std::set<std::uint32_t> &removed);

// ---- LEB map ------------------------------------------------------------------------------

// Room for the longest line a failed LEB can give in the LEB map (its errno text included).
inline constexpr std::size_t failed_leb_line_room = 6 + 14 + 128 + 2;

// Whether the LEB map of `leb_count` LEBs and this geometry fits a stored text (sizes are
// 32-bit), with the room the map is stored with: five header lines and `leb_count` lines,
// each as long as a header line can be or a failed LEB's line. A device answering an absurd
// geometry would otherwise make the map grow without bound.
bool leb_map_fits(std::uint32_t leb_count, std::uint32_t banks, std::uint32_t planes,
                  std::uint32_t pads);

// The five header lines of the LEB map (each ending in a newline).
std::string leb_map_header(std::uint32_t banks, std::uint32_t planes, std::uint32_t pads);

// Appends the line of one LEB: `error` 0 with its 'h'5 answer, else the request's errno.
// A column whose bank, plane or pad the record cannot hold shows '?'.
void append_leb_map_line(std::string &text, std::uint32_t leb, int error,
                         const uzcd_leb_record &record, std::uint32_t banks, std::uint32_t planes,
                         std::uint32_t pads);

}  // namespace zarn

#endif
