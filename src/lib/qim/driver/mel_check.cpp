// Whether a saved media event log may be played into the selected card (see mel_playback.hpp).
#include <tinyxml.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "qim/driver/mel_playback.hpp"
#include "qim/driver/mel_vocabulary.hpp"
#include "qim/driver/uzcd_requests.hpp"

namespace {

// Compares the attributes of a log's root element with the selected card, in the order version,
// serial number, then geometry of channel 0. An absent attribute skips its comparison, so a log is
// judged by what it states. The first difference or error prints a line on standard error and ends
// the check with a non-zero result; 0 means that nothing stated disagreed.
constexpr const char *where = "uzcd_mel_compatability_check";
// Kept apart from `malformed` so a caller can tell a log that does not fit from one that cannot be
// read.
constexpr int mismatch = -9;
constexpr int malformed = -22;

// 'h'27 as this check reads it: the serial number text at +166.
struct device_info_bytes {
    // The serial field ends at byte 294, well inside this buffer.
    uint8_t bytes[904];
};
constexpr std::size_t device_serial_at = 166;
constexpr std::size_t device_serial_max = 128;

// 1 when the attribute is absent, 0 with the value, -22 after the line for a malformed one.
int attribute(const TiXmlElement *root, mel_word name, uint32_t *out) {
    // When the attribute is absent `out` is not written, so callers must test for 0 before using
    // the value.
    const char *text = root->Attribute(mel_text(name));
    if (text == nullptr) {
        return 1;
    }
    if (!mel_read_decimal32(text, out)) {
        std::fprintf(stderr, "Malformed '%s' attribute '%s' in %s.\n", mel_text(name), text, where);
        return malformed;
    }
    return 0;
}

// `line` is used as a printf format and must take exactly two %u, the log's value first and the
// card's second; the compiler cannot check this through the table.
struct geometry_rule {
    mel_word name;
    const char *line;
    uint32_t (*card_value)(const uzcd_channel_geometry &);
};

// The order decides which difference is reported when several exist. For blocks just the low 16
// bits of the card's number count: 0x20400 is compared as 1024.
const geometry_rule geometry_rules[] = {
    {mel_word::pads,
     "This Media Event Log was retrieved from a card with %u pads; the selected card has %u "
     "pads.\n",
     [](const uzcd_channel_geometry &g) { return g.total_pads; }},
    {mel_word::planes,
     "This Media Event Log was retrieved from a card with %u planes; the selected card has %u "
     "planes.\n",
     [](const uzcd_channel_geometry &g) { return g.planes; }},
    {mel_word::banks,
     "This Media Event Log was retrieved from a card with %u banks; the selected card has %u "
     "banks.\n",
     [](const uzcd_channel_geometry &g) { return g.banks; }},
    {mel_word::blocks,
     "This Media Event Log was retrieved from a card with %u erase blocks; the selected card "
     "has %u erase blocks.\n",
     [](const uzcd_channel_geometry &g) { return g.erase_blocks & 0xFFFFu; }},
};

}  // namespace

int uzcd_mel_compatability_check(int fd, const TiXmlElement *root) {
    if (root == nullptr) {
        std::fprintf(stderr, "No root element in %s.\n", where);
        return malformed;
    }
    uint32_t version = 0;
    int found = attribute(root, mel_word::version, &version);
    if (found < 0) {
        return found;
    }
    if (found == 0 && version > mel_supported_version) {
        std::fprintf(stderr,
                     "This Media Event Log has version %u; this tool supports version %u or "
                     "less.\n",
                     version, mel_supported_version);
        return mismatch;
    }
    // The device is asked for its serial number only if the log states one.
    if (const char *serial = root->Attribute(mel_text(mel_word::serial))) {
        device_info_bytes info{};
        const int result = uzcd_device_info_raw(fd, &info);
        if (!uzcd_succeeded(result)) {
            std::fprintf(stderr, "Unable to retrieve serial number from device in %s.\n", where);
            return result;
        }
        // The extra zero byte terminates a serial number that fills all 128 bytes, which strcmp
        // below depends on.
        char card_serial[device_serial_max + 1] = {};
        std::memcpy(card_serial, info.bytes + device_serial_at, device_serial_max);
        if (std::strcmp(serial, card_serial) != 0) {
            std::fprintf(stderr,
                         "This Media Event Log was retrieved from the card with serial number "
                         "%s; the selected card has serial number %s.\n",
                         serial, card_serial);
            return mismatch;
        }
    }
    uzcd_channel_info_record channel{};
    const int result = uzcd_channel_info(fd, 0, &channel);
    // The channel is read even if the log has no geometry attributes, so a failure here fails the
    // check for such a log too.
    if (result != 0) {
        std::fprintf(stderr, "Unable to determine channel geometry in %s.\n", where);
        return result;
    }
    for (const geometry_rule &rule : geometry_rules) {
        uint32_t value = 0;
        found = attribute(root, rule.name, &value);
        // A malformed number stops the check at once, with its line already printed by
        // attribute().
        if (found < 0) {
            return found;
        }
        const uint32_t card = rule.card_value(channel.geometry);
        if (found == 0 && value != card) {
            std::fprintf(stderr, rule.line, value, card);
            return mismatch;
        }
    }
    return 0;
}
