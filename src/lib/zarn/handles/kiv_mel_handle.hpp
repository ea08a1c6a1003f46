/*
 * zarn::kiv_mel_handle: a card's media event log carried between the card and an XML text
 * (type id 16, type name "kiv_mel").
 *
 * The handle holds at most one XML text and one binary log, both its own:
 *   empty --read_from_xml--> XML (the text may be null: an empty log)
 *   empty --read_from_kiv--> binary --write_to_xml--> binary and XML
 * and every read first releases what is held. The XML text handed out by write_to_xml stays
 * valid until the next read or the handle's destruction.
 *
 * Writing to a card holds the card's channel lock for the whole run and never clears the
 * card's log for a text that would not play back: the text is parsed, held against the card
 * and checked event by event first. Only then is the log cleared, the events played back and
 * (with persist_to_device) the result persisted.
 *
 * Options 161 ignore_incompatibility, 162 persist_to_device, 163 pretty_print are flags of
 * the handle (group 1), not values in the attribute store: settable, never read back.
 */
#ifndef ZARN_HANDLES_KIV_MEL_HANDLE_HPP
#define ZARN_HANDLES_KIV_MEL_HANDLE_HPP

#include <zarn/error.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "qim/driver/mel_log.hpp"
#include "zarn/handles/handle_base.hpp"
#include "zarn/handles/kind_blocks.hpp"

namespace zarn {

class kiv_handle;

class kiv_mel_handle : public kind_class<ZARN_HANDLE_TYPE_KIV_MEL, handle_base> {
  public:
    kiv_mel_handle() = default;
    ~kiv_mel_handle() override;

    // 161, 162, 163: stored as 0 or 1; other ids: error 5.
    qim_error_code_t set_bool_attribute(std::uint32_t id, std::uint8_t value,
                                        qim_error_t *err) override;
    // The options have no device source: nothing to load.
    qim_error_code_t load_attribute_group(std::uint16_t group, qim_error_t *err) override;

    // Holds a copy of `text` (null: an empty log); 6 leaves the handle empty.
    qim_error_code_t read_from_xml(const char *text, qim_error_t *err);
    // Opens the device (left open) and holds its binary log; the open's failure, or the
    // fetch's errno mapped, with the handle empty.
    qim_error_code_t read_from_kiv(kiv_handle &device, qim_error_t *err);
    // The held XML text, or the binary log converted and printed: 36 with nothing held or a
    // log that does not convert (then no XML is held and a later call tries again).
    qim_error_code_t write_to_xml(const char **out, qim_error_t *err);
    // Replaces the card's log by the events of the held XML: 36 without XML or for a text
    // that does not parse, 63 when the log does not fit the card, 64 when an event would
    // not play back (checked before the card's log is touched), a playback request or the
    // persist request fails; the lock's own failure (9, 10) unchanged.
    qim_error_code_t write_to_kiv(kiv_handle &device, qim_error_t *err);

    // Releases the held XML text and binary log.
    void release_data();

    bool holds_xml() const { return xml_.has_value(); }
    bool holds_binary() const { return binary_ != nullptr; }
    bool pretty_print() const { return pretty_print_; }
    bool persist_to_device() const { return persist_to_device_; }
    bool ignore_incompatibility() const { return ignore_incompatibility_; }

  private:
    // Steps 3-6 of the write, under the channel lock.
    qim_error_code_t write_locked(kiv_handle &device, qim_error_t *err);

    // The XML content: absent, or a text that may itself be null.
    std::optional<std::unique_ptr<std::string>> xml_;
    std::unique_ptr<mel_log, decltype(&mel_free_log)> binary_{nullptr, &mel_free_log};
    bool pretty_print_ = false;
    bool persist_to_device_ = true;
    bool ignore_incompatibility_ = false;
};

// Null for null and for any other class.
kiv_mel_handle *as_kiv_mel_handle(handle_base *handle);

}  // namespace zarn

#endif
