// Playback of a saved media event log into the driver (see mel_playback.hpp).
#include <tinyxml.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "qim/driver/mel_playback.hpp"
#include "qim/driver/mel_vocabulary.hpp"

namespace {

// Names the public playback function in each diagnostic, and is printed by mel_validate_events
// too, so both runs give identical lines.
constexpr const char *where = "uzcd_mel_playback_events";
constexpr int xml_error = -22;

// The cast to unsigned char is required: isspace is undefined for negative values, which a plain
// char can hold for non-ASCII text.
const char *skip_space(const char *text) {
    while (std::isspace(static_cast<unsigned char>(*text))) {
        ++text;
    }
    return text;
}

// Several attributes of one element, found in one walk over its attribute list: a parsed
// log holds hundreds of thousands of elements, and one walk per name would visit each
// attribute node several times.
template <std::size_t N>
class attributes {
  public:
    // Fills one slot per wanted name in a single pass; attributes with other names are ignored.
    // The slots point at text owned by the element, so they are usable only while the element
    // exists and is not modified.
    attributes(const TiXmlElement *element, const mel_word (&names)[N]) {
        for (const TiXmlAttribute *a = element->FirstAttribute(); a != nullptr; a = a->Next()) {
            for (std::size_t i = 0; i < N; ++i) {
                // The first of a name counts, as for TiXmlElement::Attribute.
                if (values_[i] == nullptr && std::strcmp(a->Name(), mel_text(names[i])) == 0) {
                    values_[i] = a->Value();
                    break;
                }
            }
        }
    }

    // The value of names[i], or null when the element has no such attribute.
    const char *operator[](std::size_t i) const { return values_[i]; }

    // names[i] as a signed 32-bit decimal. False when absent or not a number.
    bool s32(std::size_t i, int32_t *out) const {
        // `*out` is written only on success, so a caller's initial value survives a missing or
        // malformed attribute. The conversion to signed turns "4294967295" into -1.
        uint32_t value = 0;
        if (values_[i] == nullptr || !mel_read_decimal32(values_[i], &value)) {
            return false;
        }
        *out = static_cast<int32_t>(value);
        return true;
    }

  private:
    const char *values_[N] = {};
};

// The attributes an event may carry, in one list: each event is read in one walk.
enum event_attribute : std::size_t {
    // The enumerators index event_attribute_names, so both lists must keep the same order. A new
    // attribute goes into both at the same position.
    event_type,
    event_erase_count,
    event_written_bytes,
    event_timestamp,
    event_injected,
    event_leb,
    event_tool,
    event_reason,
    event_sbeu_count,
    event_sbeu_fatal_count,
    event_mbeu_count,
};
constexpr mel_word event_attribute_names[] = {
    mel_word::type,          mel_word::erase_count,
    mel_word::written_bytes, mel_word::timestamp,
    mel_word::injected,      mel_word::leb,
    mel_word::tool,          mel_word::reason,
    mel_word::sbeu_count,    mel_word::sbeu_fatal_count,
    mel_word::mbeu_count,
};
// Catches a list that is longer or shorter than the enum, but not two entries that have been
// swapped.
static_assert(std::size(event_attribute_names) == event_mbeu_count + 1);
using event_attributes = attributes<std::size(event_attribute_names)>;

// The attributes of an event's entries.
enum entry_attribute : std::size_t { entry_chip, entry_peb, entry_count };
// One list serves all entry kinds: corrections use chip and count, erase and program failures chip
// alone, retirements chip and peb. The order must match entry_attribute.
constexpr mel_word entry_attribute_names[] = {mel_word::chip, mel_word::peb, mel_word::count};
using entry_attributes = attributes<std::size(entry_attribute_names)>;

// Must pass before a chip number is used as an index or shift. Numbers are read as signed, so both
// ends need checking: -1 and 480 are refused, 0 and 479 accepted.
bool valid_chip(int32_t chip) {
    return chip >= 0 && chip < static_cast<int32_t>(mel_chip_count);
}

// What every event carries besides its type.
struct common_attributes {
    // Points into the XML document, like the attribute slots it is taken from.
    const char *type;
    mel_event_info info;
    bool injected;
};

// Only the type is mandatory. A missing erase count becomes all ones, while missing written bytes
// or a missing timestamp become 0, so an event without any of them can still be played.
int read_common(const TiXmlElement *event, const event_attributes &values, common_attributes *out) {
    out->type = values[event_type];
    if (out->type == nullptr) {
        std::fprintf(stderr, "No type attribute on Event element at line %d in %s.\n", event->Row(),
                     where);
        return xml_error;
    }
    out->info.erase_count = mel_parse_erase_count(values[event_erase_count]);
    out->info.written_bytes = mel_parse_u64(values[event_written_bytes]);
    out->info.timestamp = mel_parse_u64(values[event_timestamp]);
    const char *injected = values[event_injected];
    // Only the exact text "true" marks an event as injected; "True" or "1" counts as false.
    out->injected = injected != nullptr && std::strcmp(injected, "true") == 0;
    return 0;
}

// One event type's texts for its chip-failure lines.
struct chip_failure_texts {
    // The texts are used as printf formats, so their placeholders are fixed: the line number and
    // then the function name, with the chip number in front of them for invalid_chip only.
    mel_event_type type;
    const char *missing_leb;
    const char *missing_chip;
    const char *invalid_chip;
    const char *refused;
};

const chip_failure_texts erase_failure_texts = {
    mel_event_erase_failure, "Missing LEB attribute on erase failure event at line %d in %s.\n",
    "Erase failure element missing required 'chip' tag at line %d in %s.\n",
    "Invalid chip '%d' in erase failure element at line %d in %s.\n",
    "Error adding erase failure at line %d in %s.\n"};

const chip_failure_texts program_failure_texts = {
    mel_event_program_failure, "Missing LEB attribute on program failure event at line %d in %s.\n",
    "Program failure element missing required 'chip' tag at line %d in %s.\n",
    "Invalid chip '%d' in program failure element at line %d in %s.\n",
    "Error adding program failure at line %d in %s.\n"};

// Turns one event element at a time into add-event records: the common attributes are read first,
// then the type selects a method that checks the rest, fills the record and sends it. Since the
// XML checks of a method come before its first send, a malformed event sends nothing. The same
// record is reused throughout, which works because each builder zeroes it.
class player {
  public:
    explicit player(const mel_event_sink &sink) : sink_(sink) {}

    int play(const TiXmlElement *event) {
        // One walk collects the attributes for every event type; the type-specific methods pick
        // their slots from it.
        const event_attributes values(event, event_attribute_names);
        common_attributes common{};
        const int result = read_common(event, values, &common);
        if (result != 0) {
            return result;
        }
        const char *type = common.type;
        if (is(type, mel_word::ecc_correction)) {
            return ecc_correction(event, values, common);
        }
        if (is(type, mel_word::erase_failure)) {
            return chip_failure(event, values, common, erase_failure_texts);
        }
        if (is(type, mel_word::program_failure)) {
            return chip_failure(event, values, common, program_failure_texts);
        }
        // Both type names lead to the same retirement record, so the distinction between them does
        // not reach the driver.
        if (is(type, mel_word::explicit_retirement) || is(type, mel_word::user_failure)) {
            return retirement(event, values, common);
        }
        // Accepted without sending a record, so a log holding such events still plays to its end.
        if (is(type, mel_word::resuscitation)) {
            return 0;
        }
        if (is(type, mel_word::initialization_failure)) {
            return init_failure(event, common);
        }
        if (is(type, mel_word::fpga_upset)) {
            return fpga_upset(event, values);
        }
        // An unknown type ends the playback instead of being skipped.
        std::fprintf(stderr, "Unknown Event type '%s' at line %d in %s.\n", type, event->Row(),
                     where);
        return xml_error;
    }

  private:
    static bool is(const char *type, mel_word word) {
        return std::strcmp(type, mel_text(word)) == 0;
    }

    // Sends the record; a refusal prints `line` with the event's line.
    int send(const TiXmlElement *event, const char *line) {
        // The result goes back unchanged, and any nonzero value stops the playback. A sink must
        // therefore return 0 for success.
        const int result = sink_.send(sink_.context, &record_);
        if (result != 0) {
            std::fprintf(stderr, line, event->Row(), where);
        }
        return result;
    }

    int ecc_correction(const TiXmlElement *event, const event_attributes &values,
                       const common_attributes &common) {
        int32_t leb = 0;
        if (!values.s32(event_leb, &leb)) {
            std::fprintf(stderr, "Missing LEB attribute on ECC event at line %d in %s.\n",
                         event->Row(), where);
            return xml_error;
        }
        // Chips without a correction element keep a count of 0, and an event with no such elements
        // is still sent.
        uint8_t counts[mel_chip_count] = {};
        for (const TiXmlElement *c = event->FirstChildElement(mel_text(mel_word::correction));
             c != nullptr; c = c->NextSiblingElement(mel_text(mel_word::correction))) {
            const entry_attributes entry(c, entry_attribute_names);
            int32_t count = 0, chip = 0;
            if (!entry.s32(entry_count, &count) || !entry.s32(entry_chip, &chip)) {
                std::fprintf(stderr,
                             "ECC event correction element missing required 'count' or 'chip' "
                             "tag at line %d in %s.\n",
                             c->Row(), where);
                return xml_error;
            }
            if (!valid_chip(chip)) {
                std::fprintf(stderr,
                             "Invalid chip '%d' in ECC event correction element at line %d in "
                             "%s.\n",
                             chip, c->Row(), where);
                return xml_error;
            }
            // If a chip is listed twice, the last count replaces the earlier one; they are not
            // added.
            counts[chip] = static_cast<uint8_t>(count);
        }
        mel_fill_ecc_correction(&record_, static_cast<uint32_t>(leb), counts, &common.info,
                                common.injected);
        return send(event, "Error adding ecc failure at line %d in %s.\n");
    }

    // Serves erase and program failures alike; `texts` supplies both the record type and the
    // wording of the messages.
    int chip_failure(const TiXmlElement *event, const event_attributes &values,
                     const common_attributes &common, const chip_failure_texts &texts) {
        int32_t leb = 0;
        if (!values.s32(event_leb, &leb)) {
            std::fprintf(stderr, texts.missing_leb, event->Row(), where);
            return xml_error;
        }
        uint32_t map[mel_chip_map_words] = {};
        for (const TiXmlElement *f = event->FirstChildElement(mel_text(mel_word::failure));
             f != nullptr; f = f->NextSiblingElement(mel_text(mel_word::failure))) {
            const entry_attributes entry(f, entry_attribute_names);
            int32_t chip = 0;
            if (!entry.s32(entry_chip, &chip)) {
                std::fprintf(stderr, texts.missing_chip, f->Row(), where);
                return xml_error;
            }
            if (!valid_chip(chip)) {
                std::fprintf(stderr, texts.invalid_chip, chip, f->Row(), where);
                return xml_error;
            }
            // Chip 37 sets bit 5 of word 1, chip 479 bit 31 of word 14. Listing a chip twice has
            // no further effect, since the bit is only set again.
            map[chip / 32] |= 1u << (chip % 32);
        }
        mel_fill_chip_failure(&record_, texts.type, static_cast<uint32_t>(leb), map, &common.info,
                              common.injected);
        return send(event, texts.refused);
    }

    int retirement(const TiXmlElement *event, const event_attributes &values,
                   const common_attributes &common) {
        // Unlike the other events with a LEB, a retirement may lack one and is then sent with
        // 0xFFFF.
        int32_t leb = 0xFFFF;
        if (!values.s32(event_leb, &leb)) {
            leb = 0xFFFF;
        }
        const char *unknown = mel_text(mel_word::unknown);
        const char *tool = values[event_tool];
        const char *reason = values[event_reason];
        // Both texts end up non-null. With only reason="worn", the tool becomes "worn" and the
        // reason the unknown word; with only a tool, the tool is kept; with neither, both are the
        // unknown word.
        if (tool == nullptr) {
            // A lone reason names the tool; the reason itself is then not known.
            tool = reason != nullptr ? reason : unknown;
            reason = unknown;
        } else if (reason == nullptr) {
            reason = unknown;
        }
        uint16_t pebs[mel_chip_count];
        for (uint16_t &peb : pebs) {
            // 0xFFFF marks a chip that the event does not list, the same filler
            // uzcd_mel_add_retirement_by_map uses. Zero would not do, as it could be read as block
            // 0.
            peb = 0xFFFF;
        }
        for (const TiXmlElement *f = event->FirstChildElement(mel_text(mel_word::failure));
             f != nullptr; f = f->NextSiblingElement(mel_text(mel_word::failure))) {
            const entry_attributes entry(f, entry_attribute_names);
            int32_t chip = 0, peb = 0;
            // Chip and peb are both required, and the same message covers either one missing.
            if (!entry.s32(entry_chip, &chip) || !entry.s32(entry_peb, &peb)) {
                std::fprintf(stderr,
                             "User failure element missing required 'chip' tag at line %d in "
                             "%s.\n",
                             f->Row(), where);
                return xml_error;
            }
            if (!valid_chip(chip)) {
                std::fprintf(stderr,
                             "Invalid chip '%d' in user failure element at line %d in %s.\n", chip,
                             f->Row(), where);
                return xml_error;
            }
            pebs[chip] = static_cast<uint16_t>(peb);
        }
        mel_fill_retirement(&record_, tool, reason, static_cast<uint16_t>(leb), pebs, &common.info,
                            common.injected);
        return send(event, "Error adding user failure at line %d in %s.\n");
    }

    // The location is nested: the event's first action element must be a quarantine, and its first
    // part element holds pad, bank and slice. Later siblings of either are not looked at.
    int init_failure(const TiXmlElement *event, const common_attributes &common) {
        const TiXmlElement *action = event->FirstChildElement(mel_text(mel_word::action));
        if (action == nullptr) {
            std::fprintf(stderr, "Missing action in initalization error at line %d in %s.\n",
                         event->Row(), where);
            return xml_error;
        }
        const char *type = action->Attribute(mel_text(mel_word::type));
        if (type == nullptr || !is(type, mel_word::quarantine)) {
            std::fprintf(stderr,
                         "Unexpected action type in initalization error at line %d in %s.\n",
                         action->Row(), where);
            return xml_error;
        }
        const TiXmlElement *part = action->FirstChildElement(mel_text(mel_word::part));
        if (part == nullptr) {
            std::fprintf(stderr, "Missing part in initalization error at line %d in %s.\n",
                         event->Row(), where);
            return xml_error;
        }
        // The order fixes the meaning of values[0] to values[2] below: pad, bank mask, slice.
        static constexpr mel_word names[3] = {mel_word::pad, mel_word::bank, mel_word::slice};
        const attributes<3> given(part, names);
        int32_t values[3] = {};
        // All three attributes are checked before the first request, so a bad part sends nothing
        // for any bank.
        for (std::size_t i = 0; i < 3; ++i) {
            if (!given.s32(i, &values[i])) {
                std::fprintf(stderr,
                             "initialization failure part element missing required '%s' tag at "
                             "line %d in %s.\n",
                             mel_text(names[i]), part->Row(), where);
                return xml_error;
            }
        }
        // The bank attribute is a bit mask, while each record names a single bank. A value of 5
        // has bits 0 and 2 set and sends two records, for banks 0 and 2; a value of 0 sends none
        // and still succeeds.
        const uint32_t banks = static_cast<uint32_t>(values[1]);
        for (uint32_t bank = 0; bank < 32; ++bank) {
            if (((banks >> bank) & 1u) == 0) {
                continue;
            }
            mel_fill_init_failure(&record_, static_cast<uint32_t>(values[0]), bank,
                                  static_cast<uint32_t>(values[2]), &common.info, common.injected);
            const int result = send(event, "Error adding init failure at line %d in %s.\n");
            // A refusal skips the remaining banks; records already sent for lower banks stay with
            // the sink.
            if (result != 0) {
                return result;
            }
        }
        return 0;
    }

    int fpga_upset(const TiXmlElement *event, const event_attributes &values) {
        // The upset's own timestamp has the information block's name, so it is read from the
        // same slot.
        static constexpr event_attribute fields[4] = {event_timestamp, event_sbeu_count,
                                                      event_sbeu_fatal_count, event_mbeu_count};
        // All four attributes are required here, so a missing timestamp is refused, whereas
        // read_common lets it default to 0 for the other events.
        int32_t numbers[4] = {};
        for (int i = 0; i < 4; ++i) {
            if (!values.s32(fields[i], &numbers[i])) {
                std::fprintf(stderr,
                             "FPGA upset event missing required '%s' tag at line %d in %s.\n",
                             mel_text(event_attribute_names[fields[i]]), event->Row(), where);
                return xml_error;
            }
        }
        mel_fill_fpga_upset(&record_, static_cast<uint64_t>(int64_t{numbers[0]}),
                            static_cast<uint32_t>(numbers[1]), static_cast<uint32_t>(numbers[2]),
                            static_cast<uint32_t>(numbers[3]));
        return send(event, "Error adding FPGA upset at line %d in %s.\n");
    }

    // Held by reference, so the sink must outlive the player.
    const mel_event_sink &sink_;
    uzcd_mel_event_record record_{};
};

// `context` points to the descriptor. Whatever value the request returns on success is turned into
// 0, because the player takes any nonzero result as a refusal; a failure's result is passed on as
// it is.
int send_request(void *context, uzcd_mel_event_record *record) {
    const int result =
        uzcd_request(*static_cast<const int *>(context), uzcd_code::mel_add_event, record);
    return uzcd_succeeded(result) ? 0 : result;
}

// Standing in for the driver, it refuses nothing, so a validation run can fail only on the XML
// rules.
int accept_all(void *, uzcd_mel_event_record *) {
    return 0;
}

}  // namespace

int mel_playback_to_sink(const TiXmlElement *root, const mel_event_sink &sink) {
    if (root == nullptr) {
        return 0;
    }
    // One player for the whole log, so its record of about 1 KB is set up once.
    player p(sink);
    // Only direct children named as events are visited; other elements under the root are passed
    // over silently.
    for (const TiXmlElement *event = root->FirstChildElement(mel_text(mel_word::event));
         event != nullptr; event = event->NextSiblingElement(mel_text(mel_word::event))) {
        const int result = p.play(event);
        if (result != 0) {
            return result;
        }
    }
    return 0;
}

int uzcd_mel_playback_events(int fd, const TiXmlElement *root) {
    // The sink is a temporary and `fd` a parameter; both last until the call returns, which is as
    // long as the player needs them.
    return mel_playback_to_sink(root, mel_event_sink{&send_request, &fd});
}

int mel_validate_events(const TiXmlElement *root) {
    return mel_playback_to_sink(root, mel_event_sink{&accept_all, nullptr});
}

// `text` must not be null; attributes::s32 checks that before calling. Text after the digits is
// ignored, so "12x" reads as 12, while "-" or an empty text fails and leaves `*out` untouched.
bool mel_read_decimal32(const char *text, uint32_t *out) {
    const char *p = skip_space(text);
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+') {
        ++p;
    }
    if (!std::isdigit(static_cast<unsigned char>(*p))) {
        return false;
    }
    uint32_t value = 0;
    for (; std::isdigit(static_cast<unsigned char>(*p)); ++p) {
        // Unsigned arithmetic makes the wrap well defined: "4294967297" gives 1, and "-1" gives
        // 0xFFFFFFFF through the negation below.
        value = value * 10u + static_cast<uint32_t>(*p - '0');
    }
    *out = negative ? 0u - value : value;
    return true;
}

uint64_t mel_parse_u64(const char *text) {
    if (text == nullptr) {
        return 0;
    }
    const char *p = skip_space(text);
    // strtoull would accept a sign by itself and turn "-1" into a huge number. Requiring a digit
    // first makes signed text, even "+5", read as 0.
    if (!std::isdigit(static_cast<unsigned char>(*p))) {
        return 0;
    }
    return std::strtoull(p, nullptr, 10);
}

uint64_t mel_parse_erase_count(const char *text) {
    constexpr uint64_t unknown = ~uint64_t{0};
    if (text == nullptr) {
        return unknown;
    }
    const char *p = skip_space(text);
    // Looks past the sign only to see whether a number follows. The conversion still starts at
    // `p`, so that it sees the sign itself.
    const char *digits = (*p == '-' || *p == '+') ? p + 1 : p;
    if (!std::isdigit(static_cast<unsigned char>(*digits))) {
        return unknown;
    }
    const int saved = errno;
    // Cleared because the conversions set errno only on failure, and the maximum they return on
    // overflow is also a valid value. The caller's errno is put back afterwards.
    errno = 0;
    uint64_t value;
    if (*p == '-') {
        // Read as signed and widened, "-1" becomes all ones, the same value that stands for an
        // unknown count.
        value = static_cast<uint64_t>(std::strtoll(p, nullptr, 10));
    } else {
        value = std::strtoull(p, nullptr, 10);
    }
    const bool out_of_range = errno == ERANGE;
    errno = saved;
    return out_of_range ? unknown : value;
}
