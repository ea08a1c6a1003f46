// Writing the carried history into a device after the change (see vc_stats.hpp).
#include <tinyxml.h>
#include <zarn/kiv_accessors.h>

#include <new>

#include "qim/driver/uzcd_requests.hpp"
#include "zarn/core/error.hpp"
#include "zarn/handles/kiv_handle.hpp"
#include "zarn/handles/update/vc_stats.hpp"

namespace zarn {

namespace {

// A refusal here is reported as vc_change_failed, the one code that makes
// vc_stats_restore_from_nor try again.
qim_error_code_t write_statistics(kiv_handle &device, device_stats_record *record,
                                  qim_error_t *err) {
    const int fd = device.device_fd();
    if (fd < 0 || uzcd_set_statistics(fd, record) != 0) {
        return set_error_plain(err::vc_change_failed, err);
    }
    return 0;
}

// The device must have exactly as many LEBs as there are carried counts, since a count's index is
// its LEB number. A failure part way leaves the earlier LEBs with their new counts.
qim_error_code_t write_erase_counts(kiv_handle &device, const std::vector<std::uint32_t> &counts,
                                    qim_error_t *err) {
    qim_error_t scratch{};
    const std::uint32_t n = zarn_total_leb_count(to_opaque(&device), &scratch);
    if (scratch.code != 0) {
        return error_record_copy(err, &scratch);
    }
    if (n != counts.size()) {
        return set_error_plain(err::internal_failure, err);
    }
    for (std::uint32_t leb = 0; leb < n; ++leb) {
        if (counts[leb] == vc_stats_unknown_count) {
            continue;  // never known, or bad: the driver keeps what it has
        }
        uzcd_leb_erase_count_record r{};
        // First and last are the same LEB, as each has its own count; the number must fit in 16
        // bits.
        r.first_leb = static_cast<std::uint16_t>(leb);
        r.last_leb = static_cast<std::uint16_t>(leb);
        r.count = counts[leb];
        if (uzcd_set_leb_erase_count(device.device_fd(), &r) != 0) {
            return set_error_plain(err::internal_failure, err);
        }
    }
    return 0;
}

// The text is written unchanged unless this is a split, where only the failures and corrections of
// controller vc are kept and renumbered. For vc 1, chip 13 is in group 3, which is odd, so it
// stays and becomes 1 + 4 = 5; chip 9 is in group 2 and is dropped.
qim_error_code_t write_event_log(kiv_handle &device, const std::string &text, bool split,
                                 std::uint16_t vc, qim_error_t *err) {
    if (!split) {
        return write_mel_xml_to_device(device, err, text.c_str());
    }
    TiXmlDocument document;
    document.Parse(text.c_str());
    if (document.Error()) {
        return set_error_plain(err::internal_failure, err);
    }
    vc_stats_split_log(&document, vc);
    // The printed string is a temporary that lives until the call returns, so the pointer stays
    // valid for the write.
    return write_mel_xml_to_device(device, err, vc_stats_print(document).c_str());
}

// Unpacks before the first write, so a damaged block changes nothing on the device. A later
// failure does not undo the steps already written.
qim_error_code_t restore(kiv_handle &device, qim_error_t *err, const std::uint8_t *block,
                         bool split, std::uint16_t vc) {
    auto payload = std::unique_ptr<vc_stats_payload>(new (std::nothrow) vc_stats_payload);
    if (payload == nullptr) {
        return set_error_plain(err::out_of_memory, err);
    }
    if (const qim_error_code_t c = vc_stats_unpack(block, payload.get(), err); c != 0) {
        return c;
    }
    // Only the totals are halved; the erase counts go to the device as carried.
    if (split) {
        vc_stats_halve_record(&payload->record);
    }
    if (const qim_error_code_t c = write_statistics(device, &payload->record, err); c != 0) {
        return c;
    }
    if (const qim_error_code_t c = write_erase_counts(device, payload->counts, err); c != 0) {
        return c;
    }
    return write_event_log(device, payload->mel_text, split, vc, err);
}

}  // namespace

// Turns an allocation failure in the strings and vectors below into an error code.
qim_error_code_t vc_stats_restore(kiv_handle &device, qim_error_t *err, const std::uint8_t *block,
                                  bool split, std::uint16_t vc) {
    try {
        return restore(device, err, block, split, vc);
    } catch (const std::bad_alloc &) {
        return set_error_plain(err::out_of_memory, err);
    }
}

}  // namespace zarn
