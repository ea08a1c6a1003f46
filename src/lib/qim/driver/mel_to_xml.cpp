// Conversion of the binary media event log into its XML form (see mel_log.hpp).
#include <tinyxml.h>

#include <charconv>
#include <cstdio>
#include <string>

#include "qim/driver/mel_log.hpp"
#include "qim/driver/mel_vocabulary.hpp"

namespace {

// One entity's bytes. Reads beyond the entity give 0, so a payload shorter than its kind's
// fixed fields cannot reach the next entity or the end of the buffer.
class entity_view {
  public:
    entity_view(const uint8_t *at, std::size_t size) : at_(at), size_(size) {}

    std::size_t size() const { return size_; }

    uint16_t u16(std::size_t off) const { return static_cast<uint16_t>(get(off, 2)); }
    uint32_t u32(std::size_t off) const { return static_cast<uint32_t>(get(off, 4)); }
    uint64_t u64(std::size_t off) const { return get(off, 8); }

    // The text of the 8-byte field at `off`, ending at the first NUL.
    void text8(std::size_t off, char (&out)[9]) const {
        std::size_t i = 0;
        for (; i < 8 && off + i < size_ && at_[off + i] != 0; ++i) {
            out[i] = static_cast<char>(at_[off + i]);
        }
        out[i] = '\0';
    }

    // How many entries of `width` bytes from `first` lie wholly inside the entity, at most
    // `claimed`.
    uint32_t entries(std::size_t first, std::size_t width, uint32_t claimed) const {
        const std::size_t room = size_ > first ? (size_ - first) / width : 0;
        return claimed < room ? claimed : static_cast<uint32_t>(room);
    }

  private:
    uint64_t get(std::size_t off, std::size_t width) const {
        uint64_t value = 0;
        for (std::size_t i = 0; i < width && off + i < size_; ++i) {
            value |= uint64_t{at_[off + i]} << (8 * i);
        }
        return value;
    }

    const uint8_t *at_;
    std::size_t size_;
};

// Numbers are formatted here rather than by TinyXML's integer setter, which goes through
// snprintf and costs more than the rest of building the attribute; the text is the same
// plain decimal.
template <typename Number>
void set_number(TiXmlElement *element, const char *name, Number value) {
    char text[24];
    const auto end = std::to_chars(text, text + sizeof text - 1, value).ptr;
    *end = '\0';
    element->SetAttribute(name, text);
}

void set_signed(TiXmlElement *element, mel_word name, int32_t value) {
    set_number(element, mel_text(name), value);
}

void set_unsigned(TiXmlElement *element, mel_word name, uint32_t value) {
    set_number(element, mel_text(name), value);
}

void set_u64(TiXmlElement *element, mel_word name, uint64_t value) {
    set_number(element, mel_text(name), value);
}

TiXmlElement *add_child(TiXmlElement *parent, mel_word name) {
    return parent->LinkEndChild(new TiXmlElement(mel_text(name)))->ToElement();
}

const char *event_type_text(unsigned kind) {
    switch (kind) {
        case mel_event_ecc_correction:
            return mel_text(mel_word::ecc_correction);
        case mel_event_erase_failure:
            return mel_text(mel_word::erase_failure);
        case mel_event_program_failure:
            return mel_text(mel_word::program_failure);
        case mel_event_init_failure:
            return mel_text(mel_word::initialization_failure);
        case mel_event_retirement:
            return mel_text(mel_word::explicit_retirement);
        case mel_event_fpga_upset:
            return mel_text(mel_word::fpga_upset);
        default:
            return mel_text(mel_word::unknown);
    }
}

// {u16 chip, u16 PEB} entries from `first`, one "failure" element each.
void add_failures(TiXmlElement *event, const entity_view &e, std::size_t count_at,
                  std::size_t first) {
    const uint32_t n = e.entries(first, 4, e.u32(count_at));
    for (uint32_t i = 0; i < n; ++i) {
        TiXmlElement *failure = add_child(event, mel_word::failure);
        set_signed(failure, mel_word::chip, e.u16(first + 4 * i));
        set_signed(failure, mel_word::peb, e.u16(first + 4 * i + 2));
    }
}

TiXmlElement *make_event(TiXmlElement *root, unsigned kind, const entity_view &e) {
    TiXmlElement *event = add_child(root, mel_word::event);
    event->SetAttribute(mel_text(mel_word::type), event_type_text(kind));
    switch (kind) {
        case mel_event_ecc_correction: {
            set_signed(event, mel_word::leb, e.u16(4));
            const uint32_t n = e.entries(10, 8, e.u32(6));
            for (uint32_t i = 0; i < n; ++i) {
                const std::size_t at = 10 + 8 * std::size_t{i};
                TiXmlElement *correction = add_child(event, mel_word::correction);
                set_signed(correction, mel_word::count, static_cast<int32_t>(e.u32(at + 4)));
                set_signed(correction, mel_word::chip, e.u16(at));
                set_signed(correction, mel_word::peb, e.u16(at + 2));
            }
            break;
        }
        case mel_event_erase_failure:
        case mel_event_program_failure:
            set_signed(event, mel_word::leb, e.u16(4));
            add_failures(event, e, 6, 10);
            break;
        case mel_event_retirement: {
            if (e.u16(4) != 0xFFFF) {
                set_signed(event, mel_word::leb, e.u16(4));
            }
            char text[9];
            e.text8(6, text);
            event->SetAttribute(mel_text(mel_word::tool), text);
            e.text8(14, text);
            event->SetAttribute(mel_text(mel_word::reason), text);
            add_failures(event, e, 22, 26);
            break;
        }
        case mel_event_fpga_upset:
            set_signed(event, mel_word::fpga_timestamp, static_cast<int32_t>(e.u32(4)));
            set_signed(event, mel_word::sbeu_count, static_cast<int32_t>(e.u32(12)));
            set_signed(event, mel_word::sbeu_fatal_count, static_cast<int32_t>(e.u32(16)));
            set_signed(event, mel_word::mbeu_count, static_cast<int32_t>(e.u32(20)));
            break;
        default:
            break;
    }
    return event;
}

void add_action(TiXmlElement *event, unsigned kind, const entity_view &e) {
    TiXmlElement *action = add_child(event, mel_word::action);
    if (kind == mel_action_remove) {
        action->SetAttribute(mel_text(mel_word::type), mel_text(mel_word::remove));
        set_signed(action, mel_word::leb, e.u16(4));
    } else if (kind == mel_action_retire_chips) {
        action->SetAttribute(mel_text(mel_word::type), mel_text(mel_word::retire_chips));
        for (unsigned chip = 0; chip < mel_chip_count; ++chip) {
            if ((e.u32(6 + 4 * (chip / 32)) >> (chip % 32)) & 1u) {
                set_signed(add_child(action, mel_word::part), mel_word::chip,
                           static_cast<int32_t>(chip));
            }
        }
    }
}

void add_info(TiXmlElement *event, unsigned kind, const entity_view &e) {
    switch (kind) {
        case mel_info_erase_count:
            set_u64(event, mel_word::erase_count, e.u64(4));
            break;
        case mel_info_written_bytes:
            set_u64(event, mel_word::written_bytes, e.u64(4));
            break;
        case mel_info_timestamp:
            set_u64(event, mel_word::timestamp, e.u64(4));
            break;
        case mel_info_injected:
            event->SetAttribute(mel_text(mel_word::injected), "true");
            break;
        default:
            break;
    }
}

int no_event(const char *function) {
    std::fprintf(stderr, "No containing event in %s.\n", function);
    return -1;
}

// Prints a log's events as the walk finishes them, so that only the event being built is
// ever held. The printer is driven through the calls a document's Accept makes, in the same
// order. It tells an empty element from an open tag by whether the element has a first
// child, so the root keeps the event being printed linked under it. The root is a top-level
// element of its document.
class event_printer {
  public:
    explicit event_printer(TiXmlPrinter &printer) : printer_(printer) {}

    // Prints `event`, the root's only child, and drops it unless `keep` (the last one).
    void print(TiXmlElement *root, TiXmlElement *event, bool keep) {
        if (!root_open_) {
            open(root);
        }
        event->Accept(&printer_);
        if (!keep) {
            root->RemoveChild(event);
        }
    }

    // Ends the document: the root with its last event, or as an empty element.
    void close(TiXmlElement *root) {
        if (TiXmlElement *last = root->FirstChildElement()) {
            print(root, last, true);
        } else {
            open(root);
        }
        printer_.VisitExit(*root);
        printer_.VisitExit(*root->GetDocument());
    }

  private:
    // What comes before the root's children: the document's nodes before the root (its
    // declaration), then the root's own tag.
    void open(TiXmlElement *root) {
        const TiXmlDocument &document = *root->GetDocument();
        printer_.VisitEnter(document);
        for (const TiXmlNode *node = document.FirstChild(); node != root;
             node = node->NextSibling()) {
            node->Accept(&printer_);
        }
        printer_.VisitEnter(*root, root->FirstAttribute());
        root_open_ = true;
    }

    TiXmlPrinter &printer_;
    bool root_open_ = false;
};

// The log's root in `document` with the header's attributes, then every entity: 0, or -1
// after one line. With `printer`, each event is printed and dropped once the next one begins.
int convert_log(TiXmlDocument *document, const mel_log *log, event_printer *printer) {
    const uint8_t *bytes = log->bytes.data();
    const std::size_t fetched = log->bytes.size();
    const mel_log_header header = mel_read_header(bytes, fetched);
    TiXmlElement *root =
        mel_root_element(document, mel_text(mel_word::media_event_log), header.version);
    set_unsigned(root, mel_word::version, header.version);
    root->SetAttribute(mel_text(mel_word::serial), header.serial);
    set_unsigned(root, mel_word::pads, header.pads);
    set_unsigned(root, mel_word::planes, header.planes);
    set_unsigned(root, mel_word::banks, header.banks);
    set_unsigned(root, mel_word::blocks, header.erase_blocks);
    set_unsigned(root, mel_word::program_time, header.program_time);

    const std::size_t end = header.total_size < fetched ? header.total_size : fetched;
    TiXmlElement *event = nullptr;
    for (std::size_t at = mel_header_size; at < end;) {
        if (end - at < 4) {
            std::fprintf(stderr, "Truncated entity header of %zu bytes at offset %zu in %s.\n",
                         end - at, at, "uzcd_mel_parse_log");
            return -1;
        }
        const entity_view head(bytes + at, 4);
        const uint16_t tag = head.u16(0);
        const uint16_t size = head.u16(2);
        const unsigned entity_class = tag >> 8;
        const unsigned kind = tag & 0xFFu;
        if (entity_class > mel_class_skipped) {
            std::fprintf(stderr, "Unknown entity tag 0x%x in %s.\n", tag, "uzcd_mel_parse_log");
            return -1;
        }
        if (size < 4) {
            std::fprintf(stderr, "Invalid entity tag 0x%x size of %u bytes in %s.\n", tag,
                         static_cast<unsigned>(size), "uzcd_mel_parse_log");
            return -1;
        }
        if (size > end - at) {
            std::fprintf(stderr,
                         "Entity tag 0x%x of %u bytes at offset %zu runs past the end of the "
                         "log in %s.\n",
                         tag, static_cast<unsigned>(size), at, "uzcd_mel_parse_log");
            return -1;
        }
        const entity_view e(bytes + at, size);
        switch (entity_class) {
            case mel_class_event:
                if (printer != nullptr && event != nullptr) {
                    printer->print(root, event, false);
                }
                event = make_event(root, kind, e);
                break;
            case mel_class_action:
                if (event == nullptr) {
                    return no_event("parse_action");
                }
                add_action(event, kind, e);
                break;
            case mel_class_info:
                if (event == nullptr) {
                    return no_event("parse_info");
                }
                add_info(event, kind, e);
                break;
            default:
                break;
        }
        at += size;
    }
    return 0;
}

}  // namespace

TiXmlElement *mel_root_element(TiXmlDocument *document, const char *name, uint32_t version) {
    if (document->FirstChildElement() == nullptr) {
        document->LinkEndChild(new TiXmlDeclaration("1.0", "", ""));
    }
    if (TiXmlElement *outer = document->FirstChildElement()) {
        return outer->LinkEndChild(new TiXmlElement(name))->ToElement();
    }
    TiXmlElement *root = document->LinkEndChild(new TiXmlElement(name))->ToElement();
    set_signed(root, mel_word::version, static_cast<int32_t>(version));
    set_number(root, "major", version >> 24);
    set_number(root, "minor", (version >> 16) & 0xFF);
    set_number(root, "micro", (version >> 8) & 0xFF);
    return root;
}

int uzcd_mel_parse_log(TiXmlDocument *document, const mel_log *log) {
    return convert_log(document, log, nullptr);
}

int mel_log_to_text(const mel_log *log, bool indented, std::string *out) {
    out->clear();
    TiXmlDocument document;
    TiXmlPrinter printer;
    if (!indented) {
        printer.SetStreamPrinting();
    }
    event_printer events(printer);
    if (convert_log(&document, log, &events) != 0) {
        return -1;
    }
    events.close(document.RootElement());
    out->assign(printer.CStr(), printer.Size());
    return 0;
}

TiXmlElement *mel_find_root(TiXmlDocument *document) {
    TiXmlElement *root = document->FirstChildElement(mel_text(mel_word::media_event_log));
    if (root == nullptr) {
        return nullptr;
    }
    TiXmlElement *inner = root->FirstChildElement(mel_text(mel_word::media_event_log));
    return inner != nullptr ? inner : root;
}
