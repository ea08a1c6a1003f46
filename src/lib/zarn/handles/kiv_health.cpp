// The computations behind the device's derived values (see kiv_health.hpp): health bits,
// reserve figures, the removed-LEB walk over the media event log and the LEB map text.
#include "zarn/handles/kiv_health.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "zarn/core/error.hpp"

namespace zarn {

namespace {

bool is(const std::optional<bool> &flag) {
    return flag.has_value() && *flag;
}

// The type is deduced from both arguments, so a plain literal such as 6 would clash with a 64-bit
// attribute; that is why the calls name the type.
template <typename T>
bool equals(const std::optional<T> &value, T wanted) {
    return value.has_value() && *value == wanted;
}

bool above_zero(const std::optional<float> &value) {
    return value.has_value() && *value > 0.0f;
}

// The one is 64 bits wide, so bits above 31 would work too; n must stay below 64.
constexpr std::uint64_t bit(unsigned n) {
    return std::uint64_t{1} << n;
}

// Throttling reason that keeps a reserve-status-2 warning quiet: the card already limits
// writes for its reserve.
constexpr std::uint64_t throttle_reason_reserve = 5;

}  // namespace

std::uint64_t current_errors_bits(const health_sources &s) {
    std::uint64_t bits = 0;
    // An unavailable alert reads as no alert. The alert's flags do not map to result bits in
    // order: 0x1, 0x8, 0x2 and 0x4 give bits 4, 5, 6 and 7, so an alert of 0x9 sets bits 4 and 5.
    const std::uint32_t alert = s.sysmon_alert_type.value_or(0);
    if (equals<std::uint64_t>(s.kiv_state, 6))
        bits |= bit(0);
    // A present value of 0 is the error, so an absent value must not default to 0 here. A value of
    // 1 is only a warning, bit 2 of current_warnings_bits.
    if (equals<std::uint64_t>(s.pcie_bandwidth_compatibility, 0))
        bits |= bit(1);
    if (equals<std::uint64_t>(s.write_throttling_state, 1))
        bits |= bit(2);
    if (equals<std::uint64_t>(s.write_throttling_state, 2))
        bits |= bit(3);
    if ((alert & 0x1u) != 0)
        bits |= bit(4);
    if ((alert & 0x8u) != 0)
        bits |= bit(5);
    if ((alert & 0x2u) != 0)
        bits |= bit(6);
    if ((alert & 0x4u) != 0)
        bits |= bit(7);
    // Three causes share one bit, and bit 8 is never set by this function.
    if (is(s.pcie_fatal_errors) || is(s.pcie_nonfatal_errors) || is(s.pcie_unrecognized_reqs)) {
        bits |= bit(9);
    }
    return bits;
}

std::uint64_t current_warnings_bits(const health_sources &s) {
    std::uint64_t bits = 0;
    // Both temperatures must be known, and reaching the warning limit exactly already counts.
    const bool too_hot = s.temp_internal_deg_c.has_value() &&
                         s.temp_internal_warn_deg_c.has_value() &&
                         *s.temp_internal_deg_c >= *s.temp_internal_warn_deg_c;
    const bool thermal_throttle =
        s.thermal_throttle_reason.has_value() && *s.thermal_throttle_reason != 0;
    if (too_hot || thermal_throttle)
        bits |= bit(0);
    if (equals<std::uint64_t>(s.reserve_status, 1))
        bits |= bit(1);
    if (equals<std::uint64_t>(s.pcie_bandwidth_compatibility, 1))
        bits |= bit(2);
    // A card without the protection gives no warning; only protection that is available and known
    // to be off does.
    if (s.powerloss_protect_avail.has_value() && s.powerloss_protect_enabled.has_value() &&
        *s.powerloss_protect_avail && !*s.powerloss_protect_enabled) {
        bits |= bit(4);
    }
    if (above_zero(s.write_reg_thermal_avg_pct))
        bits |= bit(6);
    if (above_zero(s.write_reg_lifespan_avg_pct))
        bits |= bit(7);
    if (equals<std::uint64_t>(s.kiv_state, 5))
        bits |= bit(8);
    if (s.power_alert_type.has_value() && (*s.power_alert_type & 0x10u) != 0)
        bits |= bit(9);
    // Only a map known to be absent warns; an unavailable attribute leaves the bit clear.
    if (s.leb_map_present.has_value() && !*s.leb_map_present)
        bits |= bit(10);
    if (is(s.upgrade_in_progress))
        bits |= bit(11);
    if (equals<std::uint64_t>(s.reserve_status, 2)) {
        // The warning stays quiet only if writes are being throttled now and the reason is the
        // reserve. A reason of 5 with a throttling state of 0, or with no known state, still sets
        // bit 12.
        const bool throttling_for_reserve =
            s.write_throttling_state.has_value() && *s.write_throttling_state != 0 &&
            equals(s.write_throttling_reason, throttle_reason_reserve);
        if (!throttling_for_reserve)
            bits |= bit(12);
    }
    return bits;
}

std::uint64_t current_info_bits(const health_sources &s, bool fpga_pending) {
    std::uint64_t bits = 0;
    if (above_zero(s.write_reg_power_avg_pct))
        bits |= bit(0);
    if (fpga_pending)
        bits |= bit(1);
    return bits;
}

qim_error_code_t compute_reserve(const uzcd_channel_geometry &g,
                                 const reserve_query_record &reserve, std::uint32_t sector_size,
                                 std::uint64_t sector_count, std::uint64_t eb_index_type,
                                 reserve_figures *out) {
    // From here on s is the effective sector size, and u is that size plus the geometry's field,
    // which is added and not multiplied.
    const std::uint32_t s = sector_size != 0 ? sector_size : g.default_sector_size;
    const std::uint32_t u = s + g.sector_size_multiplier;
    const std::uint32_t v = g.ecc_chunk_data_bytes;
    const std::uint32_t w = g.block_bytes;
    // Types 0 and 2 need no index space. For the others s becomes a divisor below, which is why it
    // is tested for zero only then.
    const bool indexed = eb_index_type != 0 && eb_index_type != 2;
    // The card gives these divisors; a zero would end the process, so it ends the
    // computation instead.
    if (v == 0 || u == 0 || (indexed && s == 0)) {
        return err::internal_failure;
    }

    // Packets per erase block: the block less its ECC chunks and the sector headers, in
    // units of one sector with its header, less three.
    const std::uint32_t a = (w - v - v * ((v + 16583u) / v) - u * ((u + 10015u) / u)) / u;
    // With 512-byte sectors, a field of 8, 1024-byte chunks and a block of 16777216 bytes, u is
    // 520 and a is (16777216 - 1024 - 17408 - 10400) / 520 = 32208, so p is 32205. The cast comes
    // before the subtraction so that a small a gives a negative p instead of wrapping.
    const std::int64_t p = static_cast<std::int64_t>(a) - 3;
    // Only the low 16 bits of the block count are used. With 1000 blocks the example above gives
    // 32205000 packets.
    const std::uint64_t total = static_cast<std::uint64_t>(p * (g.erase_blocks & 0xffffu));

    std::uint64_t k = sector_count;
    if (indexed) {
        // The index takes 8 bytes per sector, rounded up to whole sectors. For 1000 sectors of 512
        // bytes, 8000 bytes need 16 sectors, so k becomes 1016.
        const std::uint64_t index_bytes = sector_count * 8;
        k += index_bytes / s + (index_bytes % s != 0 ? 1 : 0);
    }
    // The maker's reserve and both thresholds are in hundredths of a percent, and multiplying
    // before dividing keeps the precision. A total of 32205000 with a reserve of 1000 leaves
    // 28984500, less two erase blocks' worth of packets (64410), which is 28920090.
    const std::uint64_t required = total * (std::uint64_t{10000} - g.maker_reserve) / 10000 -
                                   2 * static_cast<std::uint64_t>(p);
    // The thresholds lie above the formatted size: k of 1000000 with a threshold of 200 gives
    // 1020000.
    const std::uint64_t reduced = k * (std::uint64_t{10000} + g.reduced_write_threshold) / 10000;
    const std::uint64_t read_only = k * (std::uint64_t{10000} + g.read_only_threshold) / 10000;
    const std::uint64_t available = reserve.packets_available;

    // The unsigned difference wraps when fewer packets are available than the threshold; the cast
    // turns it back into a negative number, which ends as 0 percent.
    const std::int64_t numerator = static_cast<std::int64_t>(available - reduced);
    const float denominator = static_cast<float>(required - reduced);
    long double pct;
    if (denominator == 0.0f) {
        // Nothing between the thresholds: either all of the reserve is there or none is.
        pct = numerator > 0 ? 100.0L : 0.0L;
    } else {
        // The percentage places the available packets between the reduced-write threshold and the
        // required amount: 60 available, 50 reduced and 100 required give 10 / 50, or 20 percent.
        pct = static_cast<long double>(numerator) / static_cast<long double>(denominator) * 100.0L;
    }
    if (pct < 0.0L)
        pct = 0.0L;
    if (pct > 100.0L)
        pct = 100.0L;
    const float reserve_pct = static_cast<float>(pct);

    out->reserve_pct = reserve_pct;
    // Judged on the clamped percentage, so everything at or below the reduced-write threshold
    // gives status 2. The warning threshold is in hundredths of a percent: 1000 means that 9.9
    // percent gives 1 and 10 percent gives 0.
    if (reserve_pct <= 0.0f) {
        out->reserve_status = 2;
    } else if (reserve_pct < static_cast<float>(g.reserve_warning_threshold) / 100.0f) {
        out->reserve_status = 1;
    } else {
        out->reserve_status = 0;
    }
    out->packets_max_physical = total;
    out->packets_available = available;
    out->packets_mfr_required = required;
    out->packets_write_reduced_threshold = reduced;
    out->packets_read_only_threshold = read_only;
    // The percentage below is copied even when this flag is false, so readers must test the flag
    // first.
    out->active_media_valid = (reserve.flags & 0x1u) != 0;
    out->active_media_pct = static_cast<float>(reserve.active_media_pct);
    return 0;
}

void collect_removed_lebs(const std::uint8_t *log, std::size_t fetched,
                          std::set<std::uint32_t> &removed) {
    // Copies the bytes because an element may start at an unaligned offset; the value is taken in
    // the machine's byte order.
    auto u16_at = [log](std::size_t at) {
        std::uint16_t value;
        std::memcpy(&value, log + at, sizeof value);
        return value;
    };
    if (log == nullptr || fetched < sizeof(std::uint32_t)) {
        return;
    }
    std::uint32_t total;
    std::memcpy(&total, log, sizeof total);
    // The log states its own size, which can exceed what was fetched; the smaller number bounds
    // every later read.
    const std::size_t limit = total < fetched ? total : fetched;
    if (limit <= media_log_header_size) {
        return;
    }
    std::optional<std::uint32_t> pending;  // LEB of a remove action awaiting its outcome
    std::size_t at = media_log_header_size;
    // Ensures that tag and length can be read, and keeps limit - at from wrapping in the check
    // below. The minimum length of 4 guarantees that each round moves forward.
    while (at + 4 <= limit) {
        const std::uint16_t tag = u16_at(at);
        const std::uint16_t length = u16_at(at + 2);
        if (length < 4 || length > limit - at) {
            break;
        }
        const unsigned element_class = tag >> 8;
        const unsigned element_kind = tag & 0xffu;
        if (pending.has_value()) {
            // Tags 0x0101 naming LEB 7 and then 0x0201 add 7 to the set. With a class 0 element
            // between them, the pending LEB is dropped and the outcome adds nothing.
            if (element_class == 2 && element_kind == 1) {
                removed.insert(*pending);
                pending.reset();
            } else if (element_class == 0) {
                pending.reset();
            }
            // Anything else in between, a further remove action included, is passed over.
        } else if (element_class == 1 && element_kind == 1 && length >= 6) {
            // The LEB number occupies bytes 4 and 5 of the element, hence the minimum length of 6
            // in the condition.
            pending = u16_at(at + 4);
        }
        at += length;
    }
}

namespace {

// Right-aligned in three characters after a space, as every column of the map.
void append_column(std::string &text, unsigned value) {
    // Values above 999 widen the cell. The longest, a blank and ten digits, still fits the buffer
    // with its terminator.
    char cell[16];
    std::snprintf(cell, sizeof cell, " %3u", value);
    text += cell;
}

void append_label(std::string &text, const char *label) {
    // Labels of up to eight characters make a head of ten, the same width as the dashes of the
    // rule and the head of a LEB line with up to six digits.
    char cell[16];
    std::snprintf(cell, sizeof cell, "%8s |", label);
    text += cell;
}

// Whether the 'h'5 record holds the bitmap bit of this column.
bool column_in_record(std::uint32_t bank, std::uint32_t plane, std::uint32_t pad) {
    // The first two tests keep the array indexes inside the record; the third keeps the shift
    // within the 32 bits of a bitmap.
    return bank < uzcd_leb_record_banks && plane < uzcd_leb_record_planes && pad < 32;
}

template <typename Column>
void for_each_column(std::uint32_t banks, std::uint32_t planes, std::uint32_t pads,
                     Column &&column) {
    // Pads vary fastest and banks slowest. The header lines and the LEB lines all use this walk,
    // so their columns correspond; a zero dimension gives no columns.
    for (std::uint32_t b = 0; b < banks; ++b) {
        for (std::uint32_t p = 0; p < planes; ++p) {
            for (std::uint32_t d = 0; d < pads; ++d) {
                column(b, p, d);
            }
        }
    }
}

}  // namespace

bool leb_map_fits(std::uint32_t leb_count, std::uint32_t banks, std::uint32_t planes,
                  std::uint32_t pads) {
    constexpr std::uint64_t limit = UINT32_MAX;
    std::uint64_t columns = 1;
    for (const std::uint32_t factor : {banks, planes, pads}) {
        // Dividing first shows whether the product would pass the limit before it is formed. A
        // factor of zero is kept out of the division and simply makes the column count zero.
        if (factor != 0 && columns > limit / factor) {
            return false;
        }
        columns *= factor;
    }
    // Every line has a head of ten characters and a newline; a cell takes four characters in
    // a LEB's line and at most eleven (a blank and ten digits) in a header line. The stored
    // text is sized for five header lines and as many LEB lines of header length.
    const std::uint64_t line = std::max<std::uint64_t>(10 + 11 * columns + 1, failed_leb_line_room);
    // Compares by division so that the total size is never multiplied out. With 4 banks, 1 plane
    // and 16 pads there are 64 columns and a line of 715 characters, so up to 6006942 LEBs fit.
    return (limit - 1) / line >= std::uint64_t{leb_count} + 5;
}

std::string leb_map_header(std::uint32_t banks, std::uint32_t planes, std::uint32_t pads) {
    std::string text;
    append_label(text, "Bank");
    for_each_column(banks, planes, pads,
                    [&](std::uint32_t b, std::uint32_t, std::uint32_t) { append_column(text, b); });
    text += '\n';
    append_label(text, "Plane");
    for_each_column(banks, planes, pads,
                    [&](std::uint32_t, std::uint32_t p, std::uint32_t) { append_column(text, p); });
    text += '\n';
    append_label(text, "Pad");
    for_each_column(banks, planes, pads,
                    [&](std::uint32_t, std::uint32_t, std::uint32_t d) { append_column(text, d); });
    text += '\n';
    append_label(text, "Chip");
    // Counts on across banks and planes, so each column gets its own number, until the 16-bit mask
    // brings column 65536 back to 0.
    std::uint32_t chip = 0;
    for_each_column(banks, planes, pads, [&](std::uint32_t, std::uint32_t, std::uint32_t) {
        append_column(text, chip++ & 0xffffu);
    });
    text += '\n';
    text += "----------";
    for_each_column(banks, planes, pads,
                    [&](std::uint32_t, std::uint32_t, std::uint32_t) { text += "----"; });
    text += '\n';
    return text;
}

void append_leb_map_line(std::string &text, std::uint32_t leb, int error,
                         const uzcd_leb_record &record, std::uint32_t banks, std::uint32_t planes,
                         std::uint32_t pads) {
    char head[32];
    std::snprintf(head, sizeof head, "%6u", leb);
    text += head;
    // The record is not read for a failed request; the line carries the error text in place of the
    // state mark and the columns.
    if (error != 0) {
        text += " unavailable (";
        text += std::strerror(error);
        text += ")\n";
        return;
    }
    static constexpr char state_marks[] = {' ', '*', '!'};
    text += ' ';
    // States 0, 1 and 2 show a blank, '*' and '!', and a higher state shows '?'. The array has no
    // terminator, so its size is exactly the number of marks.
    text += record.state < sizeof state_marks ? state_marks[record.state] : '?';
    text += " |";
    for_each_column(banks, planes, pads, [&](std::uint32_t b, std::uint32_t p, std::uint32_t d) {
        // Tested before the bitmap is indexed. The substitute is four characters wide, like a
        // normal cell, so later columns stay aligned.
        if (!column_in_record(b, p, d)) {
            text += "   ?";
            return;
        }
        // Shows 1 when bit d of the word for this bank and plane is set, else 0: a word of 0x5
        // gives 1, 0, 1 for pads 0 to 2.
        append_column(text, (record.pad_bitmaps[b][p] >> d) & 1u);
    });
    text += '\n';
}

}  // namespace zarn
