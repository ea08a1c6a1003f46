// The media event log handle (see kiv_mel_handle.hpp).
#include "zarn/handles/kiv_mel_handle.hpp"

#include <tinyxml.h>
#include <zarn/fields.h>
#include <zarn/handle_types.h>

#include <cerrno>

#include "qim/driver/mel_playback.hpp"
#include "qim/driver/uzcd_requests.hpp"
#include "zarn/core/error.hpp"
#include "zarn/handles/kind_blocks.hpp"
#include "zarn/handles/kiv_handle.hpp"

namespace zarn {

kiv_mel_handle::~kiv_mel_handle() {
    release_data();
}

qim_error_code_t kiv_mel_handle::set_bool_attribute(std::uint32_t id, std::uint8_t value,
                                                    qim_error_t *err) {
    switch (id) {
        case ZARN_FIELD_KIV_MEL_IGNORE_INCOMPATIBILITY:
            ignore_incompatibility_ = value != 0;
            return 0;
        case ZARN_FIELD_KIV_MEL_PERSIST_TO_DEVICE:
            persist_to_device_ = value != 0;
            return 0;
        case ZARN_FIELD_KIV_MEL_PRETTY_PRINT:
            // Used when a binary log is converted. Once write_to_xml has produced a text, changing
            // this flag has no effect on it until the next read.
            pretty_print_ = value != 0;
            return 0;
        default:
            return handle_base::set_bool_attribute(id, value, err);
    }
}

qim_error_code_t kiv_mel_handle::load_attribute_group(std::uint16_t, qim_error_t *) {
    return 0;
}

void kiv_mel_handle::release_data() {
    xml_.reset();
    binary_.reset();
}

qim_error_code_t kiv_mel_handle::read_from_xml(const char *text, qim_error_t *err) {
    release_data();
    try {
        // A null text still makes xml_ present, which is different from holding nothing:
        // write_to_xml then answers 0 with a null text, and write_to_kiv empties the card's log.
        xml_.emplace(text != nullptr ? std::make_unique<std::string>(text) : nullptr);
    } catch (const std::bad_alloc &) {
        xml_.reset();
        return set_error_plain(err::out_of_memory, err);
    }
    return 0;
}

qim_error_code_t kiv_mel_handle::read_from_kiv(kiv_handle &device, qim_error_t *err) {
    release_data();
    const qim_error_code_t opened = device.open(err);
    if (opened != 0) {
        return opened;
    }
    // release_data has already emptied binary_, so this reset frees nothing, and errno is still
    // the fetch's when the next line maps it.
    binary_.reset(uzcd_mel_get_log(device.device_fd()));
    return error_from_errno_if_failed(binary_ != nullptr, err);
}

qim_error_code_t kiv_mel_handle::write_to_xml(const char **out, qim_error_t *err) {
    // A text already held is handed out again without a new conversion, so repeated calls return
    // the same pointer.
    if (xml_.has_value()) {
        *out = *xml_ != nullptr ? (*xml_)->c_str() : nullptr;
        return 0;
    }
    *out = nullptr;
    if (binary_ == nullptr) {
        return set_error_plain(err::invalid_input, err);
    }
    // The conversion sets no errno: a log that does not convert is bad input from the card.
    try {
        // The text is built apart and moved into xml_ once it is whole, so a failed conversion
        // leaves the binary log held and no XML.
        auto text = std::make_unique<std::string>();
        if (mel_log_to_text(binary_.get(), pretty_print_, text.get()) != 0) {
            return set_error_plain(err::invalid_input, err);
        }
        xml_.emplace(std::move(text));
    } catch (const std::bad_alloc &) {
        xml_.reset();
        return set_error_plain(err::out_of_memory, err);
    }
    *out = (*xml_)->c_str();
    return 0;
}

qim_error_code_t kiv_mel_handle::write_to_kiv(kiv_handle &device, qim_error_t *err) {
    // A log fetched by read_from_kiv is not enough: write_to_xml must have turned it into XML
    // first.
    if (!xml_.has_value()) {
        return set_error_plain(err::invalid_input, err);
    }
    const qim_error_code_t locked = device.lock_channel(err);
    if (locked != 0) {
        return locked;
    }
    // The steps under the lock live in a method of their own, so that each of its early error
    // returns still passes the unlock below. The unlock gets a null record and leaves the write's
    // error in place.
    const qim_error_code_t result = write_locked(device, err);
    device.unlock_channel(nullptr);
    return result;
}

qim_error_code_t kiv_mel_handle::write_locked(kiv_handle &device, qim_error_t *err) {
    const int fd = device.device_fd();
    // The document owns the elements that `root` points into, so it has to live until the playback
    // is done.
    TiXmlDocument document;
    const TiXmlElement *root = nullptr;
    // For a null text `root` stays null: the checks and the playback are skipped, and what remains
    // is the clear and, if asked for, the persist.
    if (*xml_ != nullptr) {
        document.Parse((*xml_)->c_str());
        if (document.Error()) {
            return set_error_plain(err::invalid_input, err);
        }
        root = mel_find_root(&document);
        // ignore_incompatibility_ skips this comparison with the card, but not the check of the
        // events below.
        if (!ignore_incompatibility_ && uzcd_mel_compatability_check(fd, root) != 0) {
            return set_error_plain(err::mel_incompatible, err);
        }
        // The card's log is about to be cleared: a text that cannot be played back whole
        // must be refused while the log is still there.
        if (mel_validate_events(root) != 0) {
            return set_error_plain(err::eb_map_transfer_failed, err);
        }
    }
    uzcd_mel_clear(fd);  // a card whose clear fails still takes the events
    // From here on a failure finds the old log already cleared. The code is the same as for a text
    // refused earlier, so it does not tell the caller whether the card's log was touched.
    if (root != nullptr && uzcd_mel_playback_events(fd, root) != 0) {
        return set_error_plain(err::eb_map_transfer_failed, err);
    }
    // Comes last so that what is persisted is the log after playback.
    if (persist_to_device_ && !uzcd_succeeded(uzcd_channel_mel_persist(device.channel()))) {
        return set_error_plain(err::eb_map_transfer_failed, err);
    }
    return 0;
}

kiv_mel_handle *as_kiv_mel_handle(handle_base *handle) {
    return dynamic_cast<kiv_mel_handle *>(handle);
}

}  // namespace zarn
