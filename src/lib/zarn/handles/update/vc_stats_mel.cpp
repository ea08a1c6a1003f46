// The event log's XML form as the carry-over reshapes it: a merge gives the two devices'
// chips alternating groups of four in one numbering (the device 0-3, 8-11, ...; its partner
// 4-7, 12-15, ...), a split takes such a numbering apart again. Actions are dropped on every
// path: they describe what the old configuration did with its blocks.
#include <tinyxml.h>

#include <cstdio>

#include "qim/driver/mel_vocabulary.hpp"
#include "zarn/handles/update/vc_stats.hpp"

namespace zarn {

namespace {

const char *word(mel_word w) {
    return mel_text(w);
}

// Each top-level "media_event_log" element of DOCUMENT.
template <typename Fn>
void for_each_log(TiXmlDocument *document, Fn fn) {
    for (TiXmlElement *log = document->FirstChildElement(word(mel_word::media_event_log));
         log != nullptr; log = log->NextSiblingElement(word(mel_word::media_event_log))) {
        fn(log);
    }
}

void remove_all(TiXmlElement *parent, const char *name) {
    TiXmlElement *child = nullptr;
    while ((child = xml_next_child_removing(parent, name, child, true)) != nullptr) {
    }
}

// Chip C of one side in the merged numbering: its group of four at every second group,
// starting at group SIDE (0 device, 1 partner).
int merged_chip(int c, int side) {
    return (c / 4) * 8 + (c % 4) + 4 * side;
}

// Renumbers the chips of every failure and correction of EVENT into the merged numbering.
void renumber_for_merge(TiXmlElement *event, int side) {
    for (const mel_word kind : {mel_word::failure, mel_word::correction}) {
        for (TiXmlElement *e = event->FirstChildElement(word(kind)); e != nullptr;
             e = e->NextSiblingElement(word(kind))) {
            int c = 0;
            if (e->QueryIntAttribute(word(mel_word::chip), &c) == TIXML_SUCCESS) {
                e->SetAttribute(word(mel_word::chip), merged_chip(c, side));
            }
        }
    }
}

void prepare_for_merge(TiXmlElement *event, int side) {
    renumber_for_merge(event, side);
    remove_all(event, word(mel_word::action));
}

}  // namespace

TiXmlElement *xml_next_child_removing(TiXmlElement *parent, const char *name,
                                      TiXmlElement *previous, bool remove) {
    if (previous == nullptr) {
        return parent->FirstChildElement(name);
    }
    TiXmlElement *next = previous->NextSiblingElement(name);
    if (remove) {
        parent->RemoveChild(previous);
    }
    return next;
}

void vc_stats_strip_actions(TiXmlDocument *document) {
    for_each_log(document, [](TiXmlElement *log) {
        for (TiXmlElement *event = log->FirstChildElement(word(mel_word::event)); event != nullptr;
             event = event->NextSiblingElement(word(mel_word::event))) {
            remove_all(event, word(mel_word::action));
        }
    });
}

void vc_stats_merge_logs(TiXmlDocument *device, const TiXmlDocument &partner) {
    for_each_log(device, [&partner](TiXmlElement *log) {
        int pads = 0;
        if (log->QueryIntAttribute(word(mel_word::pads), &pads) == TIXML_SUCCESS) {
            log->SetAttribute(word(mel_word::pads), 2 * pads);
        }
        for (TiXmlElement *event = log->FirstChildElement(word(mel_word::event)); event != nullptr;
             event = event->NextSiblingElement(word(mel_word::event))) {
            prepare_for_merge(event, 0);
        }
        for (const TiXmlElement *other = partner.FirstChildElement(word(mel_word::media_event_log));
             other != nullptr; other = other->NextSiblingElement(word(mel_word::media_event_log))) {
            for (const TiXmlElement *event = other->FirstChildElement(word(mel_word::event));
                 event != nullptr; event = event->NextSiblingElement(word(mel_word::event))) {
                TiXmlElement copy(*event);
                prepare_for_merge(&copy, 1);
                log->InsertEndChild(copy);
            }
        }
    });
}

void vc_stats_split_log(TiXmlDocument *document, std::uint16_t vc) {
    const int mine = vc;
    for_each_log(document, [mine](TiXmlElement *log) {
        const char *serial = log->Attribute(word(mel_word::serial));
        if (mine != 0 && serial != nullptr) {
            char suffixed[256];
            std::snprintf(suffixed, sizeof suffixed, "%sP%d", serial, mine);
            log->SetAttribute(word(mel_word::serial), suffixed);
        }
        int pads = 0;
        if (log->QueryIntAttribute(word(mel_word::pads), &pads) == TIXML_SUCCESS) {
            log->SetAttribute(word(mel_word::pads), pads / 2);
        }
        TiXmlElement *event = nullptr;
        bool drop_event = false;
        while ((event = xml_next_child_removing(log, word(mel_word::event), event, drop_event)) !=
               nullptr) {
            bool kept_any = false;
            for (const mel_word kind : {mel_word::failure, mel_word::correction}) {
                TiXmlElement *e = nullptr;
                bool drop = false;
                while ((e = xml_next_child_removing(event, word(kind), e, drop)) != nullptr) {
                    // An element without a chip number belongs to no controller: it stays,
                    // but does not keep its event.
                    int c = 0;
                    const bool numbered =
                        e->QueryIntAttribute(word(mel_word::chip), &c) == TIXML_SUCCESS;
                    drop = numbered && (c / 4) % 2 != mine;
                    if (numbered && !drop) {
                        e->SetAttribute(word(mel_word::chip), (c % 4) + (c / 8) * 4);
                        kept_any = true;
                    }
                }
            }
            remove_all(event, word(mel_word::action));
            drop_event = !kept_any;
        }
    });
}

std::string vc_stats_print(const TiXmlDocument &document) {
    TiXmlPrinter printer;
    printer.SetStreamPrinting();
    document.Accept(&printer);
    return std::string(printer.CStr(), printer.Size());
}

}  // namespace zarn
