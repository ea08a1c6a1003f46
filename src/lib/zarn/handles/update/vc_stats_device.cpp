// Reading one device's history for the carry-over, and writing its event log back (see
// vc_stats.hpp).
#include <zarn/kiv_accessors.h>

#include <new>

#include "qim/driver/uzcd_requests.hpp"
#include "zarn/core/error.hpp"
#include "zarn/handles/kiv_handle.hpp"
#include "zarn/handles/kiv_mel_handle.hpp"
#include "zarn/handles/update/vc_stats.hpp"

namespace zarn {

int read_device_statistics(device_stats_record *record, kiv_handle &device) {
    const int fd = device.device_fd();
    if (fd < 0) {
        return 1;
    }
    return uzcd_get_statistics(fd, record);
}

qim_error_code_t collect_leb_erase_counts(std::vector<std::uint32_t> *counts, kiv_handle &device,
                                          qim_error_t *err) {
    counts->clear();
    zarn_handle_t *h = to_opaque(&device);
    qim_error_t scratch{};
    const std::uint32_t n = zarn_total_leb_count(h, &scratch);
    if (scratch.code != 0) {
        return error_record_copy(err, &scratch);
    }
    if (n > vc_stats_max_lebs) {
        return set_error_plain(err::unsuitable_for_vc_change, err);
    }
    counts->assign(n, vc_stats_unknown_count);
    // A LEB whose count or state cannot be read keeps the unknown count: one unreadable LEB
    // must not cost the history of all the others.
    for (std::uint32_t leb = 0; leb < n; ++leb) {
        qim_error_t select{}, count{}, bad{};
        if (zarn_set_selected_leb(h, leb, &select) != 0) {
            continue;
        }
        const std::uint32_t erased = zarn_selected_leb_erase_count(h, &count);
        const std::uint8_t is_bad = zarn_selected_leb_bad(h, &bad);
        if (count.code == 0 && bad.code == 0 && is_bad == 0) {
            (*counts)[leb] = erased;
        }
    }
    return 0;
}

std::unique_ptr<std::string> read_mel_xml_text(kiv_handle &device, qim_error_t *err) {
    kiv_mel_handle log;
    // The log handle opens the device and leaves it open; the caller's open count is kept.
    const std::uint16_t opened_before = device.open_count();
    const qim_error_code_t read = log.read_from_kiv(device, err);
    if (device.open_count() > opened_before) {
        device.close(nullptr);
    }
    if (read != 0) {
        return nullptr;
    }
    const char *text = nullptr;
    if (log.write_to_xml(&text, err) != 0 || text == nullptr) {
        return nullptr;
    }
    auto copy = std::unique_ptr<std::string>(new (std::nothrow) std::string);
    if (copy == nullptr) {
        set_error_plain(err::out_of_memory, err);
        return nullptr;
    }
    copy->assign(text);
    return copy;
}

qim_error_code_t write_mel_xml_to_device(kiv_handle &device, qim_error_t *err, const char *text) {
    kiv_mel_handle log;
    const qim_error_code_t read = log.read_from_xml(text, err);
    if (read != 0) {
        return read;
    }
    return log.write_to_kiv(device, err);
}

}  // namespace zarn
