// Identification areas of a card: 'h'63 answers the headers of its two areas, 'h'38 reads
// the identification blob of the area a header names, 'h'39 erases an area.
//
// Area 0 (header at +16 of the 'h'63 answer) holds the adapter's product and board records,
// area 1 (header at +48) the card's own product, board and media records. The blobs are
// built here, from the card state, with this file's own writer (independent of the
// library's codec, so that the two check each other).
//
// Card state read here (all optional): nodes.N.card.ident.areas = [area 0, area 1], each
//   { "header": "32 hex digits",     the area's opaque header (default "KVID" ...)
//     "errno": 5,                    'h'38 of this area fails with that errno
//     "erased": true,                set by 'h'39: the area reads as erased
//     "raw": "hex",                  the record area's bytes as they are (damaged blobs);
//                                    the rest of the 1024 bytes reads 0xFF
//     "records": [ { "kind": 1, "bad_checksum": false,
//                    "elements": [ {"tag": 1, "text": "..."}, {"tag": 3, "u16": 2},
//                                  {"tag": 7, "u8": 1}, {"tag": 6, "u32": 8000},
//                                  {"tag": 9, "hex": "01"} ] } ] }
// An area without "raw" and "records" gets the default records of the card (its serial,
// its adapter's serial and kind).
//
// Records: 'h'63 (128 bytes) headers at +16 and +48. 'h'38/'h'39 (1056 bytes) the header at
// +0; 'h'38 answers the 1032-byte blob at +24: u16 used length, 6 zero bytes, the 1024-byte
// record area (records {2, kind, u16 L, elements, CRC-16/CCITT-FALSE low byte first}, then
// one 0 byte, erased bytes 0xFF).
//
// 'h'38 also carries the change of the card's virtual controllers: a record that is all zero
// but byte 20 (the mode: 1 merge, 2 split) and bytes 22-23 (a u16 argument). Such a record is
// kept in the card's "vc_changes" and changes the card (card_vc_change.hpp); any other mode
// answers EINVAL.
//
// 'h'39 also takes the header A0 00 00 00 followed by zeros (the sure-erase's), which clears
// both areas; every accepted clear leaves its header as hex in ident.last_clear_header.
//
// Choices where the driver's behaviour is open: a header that names neither area (nor the
// whole card) answers EINVAL; an element that does not fit the area ends the record early.
#include <json/value.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "card_vc_change.hpp"
#include "request.hpp"

namespace {

constexpr size_t areas_first = 16, areas_second = 48;
constexpr size_t header_size = 16;
constexpr uint32_t whole_card_word = 160;
constexpr size_t ident_blob = 24;
constexpr size_t blob_header = 8;
constexpr size_t area_size = 1024;
constexpr size_t change_mode = 20, change_argument = 22;

using bytes = std::vector<uint8_t>;

uint16_t crc16(const uint8_t *data, size_t n) {
    uint16_t crc = 0xffff;
    for (size_t i = 0; i < n; ++i) {
        crc = static_cast<uint16_t>(crc ^ (data[i] << 8));
        for (int b = 0; b < 8; ++b) {
            crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
        }
    }
    return crc;
}

bool from_hex(const std::string &hex, bytes &out) {
    out.clear();
    if (hex.size() % 2 != 0) {
        return false;
    }
    for (size_t i = 0; i < hex.size(); i += 2) {
        try {
            out.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
        } catch (...) {
            return false;
        }
    }
    return true;
}

const Json::Value &member(const Json::Value &obj, const char *key) {
    static const Json::Value none;
    return obj.isObject() && obj.isMember(key) ? obj[key] : none;
}

// Data bytes of one element of the state's description.
bytes element_data(const Json::Value &e) {
    bytes d;
    auto le = [&d](uint64_t v, int n) {
        for (int i = 0; i < n; ++i) {
            d.push_back(static_cast<uint8_t>(v >> (8 * i)));
        }
    };
    if (e.isMember("text")) {
        const std::string t = e["text"].asString();
        d.assign(t.begin(), t.end());
    } else if (e.isMember("u8")) {
        le(e["u8"].asUInt(), 1);
    } else if (e.isMember("u16")) {
        le(e["u16"].asUInt(), 2);
    } else if (e.isMember("u32")) {
        le(e["u32"].asUInt(), 4);
    } else if (e.isMember("hex")) {
        from_hex(e["hex"].asString(), d);
    }
    if (d.size() > 253) {
        d.resize(253);
    }
    return d;
}

// One record of an area: its kind and its elements (tag, data), encoded by append_record.
struct IdentRecord {
    uint8_t kind = 0;
    std::vector<std::pair<uint8_t, bytes>> elements;
    bool bad_checksum = false;
};

// Appends REC to AREA; false (and nothing appended) when it does not fit.
bool append_record(const IdentRecord &rec, bytes &area) {
    bytes elements;
    for (const auto &[tag, d] : rec.elements) {
        elements.push_back(tag);
        elements.push_back(static_cast<uint8_t>(d.size()));
        elements.insert(elements.end(), d.begin(), d.end());
    }
    // Header, elements, checksum, and the byte that closes the area must fit.
    if (area.size() + 4 + elements.size() + 2 + 1 > area_size) {
        return false;
    }
    const auto length = static_cast<uint16_t>(elements.size() + 2);
    uint16_t crc = crc16(elements.data(), elements.size());
    if (rec.bad_checksum) {
        crc ^= 1;
    }
    area.push_back(2);
    area.push_back(rec.kind);
    area.push_back(static_cast<uint8_t>(length));
    area.push_back(static_cast<uint8_t>(length >> 8));
    area.insert(area.end(), elements.begin(), elements.end());
    area.push_back(static_cast<uint8_t>(crc));
    area.push_back(static_cast<uint8_t>(crc >> 8));
    return true;
}

// Appends the records of LIST (the state's description) to AREA; a record that does not fit
// is left out, as is everything after it.
void write_records(const Json::Value &list, bytes &area) {
    for (const Json::Value &r : list) {
        IdentRecord rec;
        rec.kind = static_cast<uint8_t>(r["kind"].asUInt());
        rec.bad_checksum = member(r, "bad_checksum").asBool();
        for (const Json::Value &e : member(r, "elements")) {
            rec.elements.emplace_back(static_cast<uint8_t>(e["tag"].asUInt()), element_data(e));
        }
        if (!append_record(rec, area)) {
            return;
        }
    }
}

std::pair<uint8_t, bytes> text_element(uint8_t tag, const std::string &text) {
    bytes d(text.begin(), text.end());
    if (d.size() > 253) {
        d.resize(253);
    }
    return {tag, std::move(d)};
}

// A little-endian number of WIDTH bytes.
std::pair<uint8_t, bytes> number_element(uint8_t tag, int width, uint32_t value) {
    bytes d;
    for (int i = 0; i < width; ++i) {
        d.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
    return {tag, std::move(d)};
}

const Json::Value &adapter_of(zcdsim::Request &req) {
    const Json::Value &adapters = req.sys.doc()["adapters"];
    const Json::Value &card = req.card();
    const unsigned id = member(card, "adapter").asUInt();
    for (const Json::Value &a : adapters) {
        if (a["id"].asUInt() == id) {
            return a;
        }
    }
    static const Json::Value none;
    return none;
}

// The default records of an area: the adapter's in area 0, the card's own in area 1. Made
// as bytes, not as a description to encode: every report reads both areas of every card.
std::vector<IdentRecord> default_records(zcdsim::Request &req, int area) {
    constexpr int u8 = 1, u16 = 2, u32 = 4;
    const Json::Value &card = req.card();
    if (area == 0) {
        const Json::Value &adapter = adapter_of(req);
        const bool dual = member(adapter, "kind").asString() == "dual";
        const std::string serial = member(adapter, "serial").asString();
        return {{1,
                 {text_element(1, dual ? "Kivara Duo Adapter" : "Kivara Adapter"),
                  text_element(2, dual ? "KA-2" : "KA-1"),
                  text_element(3, dual ? "KA2-SKU-01" : "KA1-SKU-01"),
                  text_element(4, dual ? "PA-2200_A" : "PA-2100_A"), text_element(10, serial)}},
                {2,
                 {text_element(1, serial),
                  text_element(2, dual ? "kivara-duo-carrier" : "kivara-carrier"),
                  number_element(3, u16, dual ? 2 : 1), number_element(9, u8, 1)}}};
    }
    const std::string serial = member(card, "serial").asString();
    return {{1,
             {text_element(1, "Kivara KV1200"), text_element(2, "KV1200"),
              text_element(3, "KV1200-SKU-01"), text_element(4, "PA-1200_B"),
              text_element(10, serial), text_element(11, "3.2.0")}},
            {2,
             {text_element(1, serial), text_element(2, "kivara-kv1200"), number_element(3, u16, 1),
              number_element(6, u32, 8000), number_element(7, u8, 1), number_element(8, u8, 0)}},
            {3,
             {number_element(1, u32, 1200000), number_element(2, u32, 512),
              number_element(3, u32, 17000), number_element(6, u8, 1), number_element(15, u8, 1)}}};
}

const Json::Value &area_state(zcdsim::Request &req, int area) {
    const Json::Value &areas = member(member(req.card(), "ident"), "areas");
    static const Json::Value none;
    return areas.isArray() && static_cast<Json::ArrayIndex>(area) < areas.size()
               ? areas[static_cast<Json::ArrayIndex>(area)]
               : none;
}

bytes area_header(zcdsim::Request &req, int area) {
    bytes h;
    if (from_hex(member(area_state(req, area), "header").asString(), h) &&
        h.size() == header_size) {
        return h;
    }
    h.assign(header_size, 0);
    h[0] = 'K';
    h[1] = 'V';
    h[2] = 'I';
    h[3] = 'D';
    h[4] = static_cast<uint8_t>(area);
    h[5] = static_cast<uint8_t>(req.node);
    h[15] = static_cast<uint8_t>(0xa0 + area);
    return h;
}

// Which area the header at +0 of an identification record names, or -1.
int area_named(zcdsim::Request &req) {
    for (int area = 0; area < 2; ++area) {
        const bytes h = area_header(req, area);
        bool same = true;
        for (size_t i = 0; i < header_size && same; ++i) {
            same = req.rec.u8(i) == h[i];
        }
        if (same) {
            return area;
        }
    }
    return -1;
}

// Whether the record is a virtual-controller change: nothing but the mode and the argument
// set.
bool change_record(const zcdsim::Record &r) {
    for (size_t i = 0; i < r.size(); ++i) {
        if (i != change_mode && i != change_argument && i != change_argument + 1 && r.u8(i) != 0) {
            return false;
        }
    }
    return true;
}

// The header the sure-erase sends to clear the card's identification: u32 words 160, 0, 0, 0.
bool names_whole_card(const zcdsim::Request &req) {
    if (req.rec.u32(0) != whole_card_word) {
        return false;
    }
    for (size_t i = 4; i < header_size; ++i) {
        if (req.rec.u8(i) != 0) {
            return false;
        }
    }
    return true;
}

std::string header_text(const zcdsim::Request &req) {
    std::string text;
    char digits[3];
    for (size_t i = 0; i < header_size; ++i) {
        std::snprintf(digits, sizeof digits, "%02x", req.rec.u8(i));
        text += digits;
    }
    return text;
}

}  // namespace

ZCDSIM_REQUEST(0x8080683f, identification_areas, zcdsim::Access::read_only) {
    req.rec.zero(0, req.rec.size());
    const bytes first = area_header(req, 0);
    const bytes second = area_header(req, 1);
    req.rec.put_bytes(areas_first, first.data(), first.size());
    req.rec.put_bytes(areas_second, second.data(), second.size());
    return 0;
}

namespace {
// Only a virtual-controller change record writes; a read of an area does not.
bool changes_controllers(const zcdsim::System &, int, const zcdsim::Record &rec) {
    return change_record(rec);
}
}  // namespace

ZCDSIM_REQUEST_WRITING_WHEN(0x44206826, read_identification, changes_controllers) {
    if (change_record(req.rec)) {
        const uint8_t mode = req.rec.u8(change_mode);
        if (mode != static_cast<uint8_t>(zcdsim::card::VcChange::merge) &&
            mode != static_cast<uint8_t>(zcdsim::card::VcChange::split)) {
            return EINVAL;
        }
        zcdsim::card::change_virtual_controllers(req.sys, req.node,
                                                 static_cast<zcdsim::card::VcChange>(mode),
                                                 req.rec.u16(change_argument));
        req.changed();
        return 0;
    }
    const int area = area_named(req);
    if (area < 0) {
        return EINVAL;
    }
    const Json::Value &state = area_state(req, area);
    if (const int err = member(state, "errno").asInt(); err != 0) {
        return err;
    }
    bytes used;
    if (!member(state, "erased").asBool()) {
        if (state.isObject() && state.isMember("raw")) {
            from_hex(state["raw"].asString(), used);
            if (used.size() > area_size) {
                used.resize(area_size);
            }
        } else {
            const Json::Value &records = member(state, "records");
            if (records.isArray()) {
                write_records(records, used);
            } else {
                for (const IdentRecord &rec : default_records(req, area)) {
                    if (!append_record(rec, used)) {
                        break;
                    }
                }
            }
            used.push_back(0);  // closes the area
        }
    }
    bytes blob(blob_header + area_size, 0xff);
    std::fill(blob.begin(), blob.begin() + blob_header, 0);
    blob[0] = static_cast<uint8_t>(used.size());
    blob[1] = static_cast<uint8_t>(used.size() >> 8);
    std::copy(used.begin(), used.end(), blob.begin() + blob_header);
    req.rec.put_bytes(ident_blob, blob.data(), blob.size());
    return 0;
}

ZCDSIM_REQUEST(0x44206827, clear_identification, zcdsim::Access::writes_state) {
    int first = area_named(req);
    int last = first;
    if (first < 0 && names_whole_card(req)) {
        first = 0;
        last = 1;
    }
    if (first < 0) {
        return EINVAL;
    }
    Json::Value &ident = req.card()["ident"];
    ident["last_clear_header"] = header_text(req);
    Json::Value &areas = ident["areas"];
    if (!areas.isArray()) {
        areas = Json::Value(Json::arrayValue);
    }
    while (areas.size() <= static_cast<Json::ArrayIndex>(last)) {
        areas.append(Json::Value(Json::objectValue));
    }
    for (int area = first; area <= last; ++area) {
        areas[static_cast<Json::ArrayIndex>(area)]["erased"] = true;
    }
    req.changed();
    return 0;
}
