// Collecting the history before the change: one device (save, before a split) or a device
// and its partner combined (merge), packed into the carry-over block (see vc_stats.hpp).
#include <tinyxml.h>
#include <zarn/fields.h>

#include <new>

#include "zarn/core/error.hpp"
#include "zarn/handles/kiv_handle.hpp"
#include "zarn/handles/update/vc_stats.hpp"

namespace zarn {

namespace {

// One device's history as the driver holds it.
struct device_history {
    device_stats_record record{};
    std::vector<std::uint32_t> counts;
    std::unique_ptr<std::string> mel_text;
};

// 0 when the device's kiv_state can be had and is detached; the requirement's error, or
// NOT_DETACHED (the partner's code names the device's path).
qim_error_code_t require_detached(kiv_handle &device, qim_error_code_t not_detached,
                                  qim_error_t *err) {
    const qim_error_code_t missing = device.require_attribute(ZARN_FIELD_KIV_STATE, err);
    if (missing != 0) {
        return missing;
    }
    std::uint64_t state = ~0ull;
    device.read_u64_value(ZARN_FIELD_KIV_STATE, &state);
    if (state != kiv_state_detached) {
        return not_detached == err::related_device_invalid_state
                   ? set_error_formatted(not_detached, err, device.device_locator())
                   : set_error_plain(not_detached, err);
    }
    return 0;
}

// The three parts of DEVICE's history, read in this order: a failure of any is 11, except
// the LEB count that the carry-over cannot hold (93).
qim_error_code_t read_statistics_part(kiv_handle &device, device_history *out, qim_error_t *err) {
    if (read_device_statistics(&out->record, device) != 0) {
        return set_error_plain(err::internal_failure, err);
    }
    return 0;
}

qim_error_code_t read_counts_part(kiv_handle &device, device_history *out, qim_error_t *err) {
    const qim_error_code_t counted = collect_leb_erase_counts(&out->counts, device, err);
    if (counted == err::unsuitable_for_vc_change) {
        return counted;
    }
    return counted != 0 ? set_error_plain(err::internal_failure, err) : 0;
}

qim_error_code_t read_log_part(kiv_handle &device, device_history *out, qim_error_t *err) {
    out->mel_text = read_mel_xml_text(device, err);
    return out->mel_text == nullptr ? set_error_plain(err::internal_failure, err) : 0;
}

using history_part = qim_error_code_t (*)(kiv_handle &, device_history *, qim_error_t *);
constexpr history_part history_parts[] = {read_statistics_part, read_counts_part, read_log_part};

// Closes the devices it was given, whatever way the scope is left.
class open_devices {
  public:
    ~open_devices() {
        for (kiv_handle *d : opened_) {
            if (d != nullptr) {
                d->close(nullptr);
            }
        }
    }
    // 9 when the device does not open.
    qim_error_code_t open(kiv_handle &device, qim_error_t *err) {
        if (device.open(err) != 0) {
            return set_error_plain(err::communication_failed, err);
        }
        opened_[count_++] = &device;
        return 0;
    }

  private:
    kiv_handle *opened_[2] = {nullptr, nullptr};
    int count_ = 0;
};

qim_error_code_t save(kiv_handle &device, qim_error_t *err, std::uint8_t *block) {
    open_devices open;
    if (const qim_error_code_t c = open.open(device, err); c != 0) {
        return c;
    }
    if (const qim_error_code_t c = require_detached(device, err::invalid_device_state, err);
        c != 0) {
        return c;
    }
    device_history history;
    for (const history_part read : history_parts) {
        if (const qim_error_code_t c = read(device, &history, err); c != 0) {
            return c;
        }
    }
    TiXmlDocument document;
    document.Parse(history.mel_text->c_str());
    if (document.Error()) {
        return set_error_plain(err::internal_failure, err);
    }
    vc_stats_strip_actions(&document);
    return vc_stats_pack(block, history.record, history.counts, vc_stats_print(document), err);
}

qim_error_code_t merge(kiv_handle &device, kiv_handle &partner, qim_error_t *err,
                       std::uint8_t *block) {
    open_devices open;
    if (const qim_error_code_t c = open.open(device, err); c != 0) {
        return c;
    }
    if (const qim_error_code_t c = open.open(partner, err); c != 0) {
        return c;
    }
    if (const qim_error_code_t c = require_detached(device, err::invalid_device_state, err);
        c != 0) {
        return c;
    }
    if (const qim_error_code_t c =
            require_detached(partner, err::related_device_invalid_state, err);
        c != 0) {
        return c;
    }
    // Part by part, each from both devices: both statistics records, both count lists,
    // then both logs.
    device_history mine, theirs;
    for (const history_part read : history_parts) {
        if (const qim_error_code_t c = read(device, &mine, err); c != 0) {
            return c;
        }
        if (const qim_error_code_t c = read(partner, &theirs, err); c != 0) {
            return c;
        }
    }
    device_stats_record record{};
    if (const qim_error_code_t c = vc_stats_merge_records(mine.record, theirs.record, &record, err);
        c != 0) {
        return c;
    }
    std::vector<std::uint32_t> counts;
    if (const qim_error_code_t c = vc_stats_merge_counts(mine.counts, theirs.counts, &counts, err);
        c != 0) {
        return c;
    }
    TiXmlDocument device_log, partner_log;
    device_log.Parse(mine.mel_text->c_str());
    partner_log.Parse(theirs.mel_text->c_str());
    if (device_log.Error() || partner_log.Error()) {
        // No merged text results; this is how the merge has always reported it.
        return set_error_plain(err::out_of_memory, err);
    }
    vc_stats_merge_logs(&device_log, partner_log);
    return vc_stats_pack(block, record, counts, vc_stats_print(device_log), err);
}

}  // namespace

qim_error_code_t vc_stats_save(kiv_handle &device, qim_error_t *err, std::uint8_t *block) {
    try {
        return save(device, err, block);
    } catch (const std::bad_alloc &) {
        return set_error_plain(err::out_of_memory, err);
    }
}

qim_error_code_t vc_stats_merge(kiv_handle &device, kiv_handle &partner, qim_error_t *err,
                                std::uint8_t *block) {
    try {
        return merge(device, partner, err, block);
    } catch (const std::bad_alloc &) {
        return set_error_plain(err::out_of_memory, err);
    }
}

}  // namespace zarn
