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
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "card_model.hpp"
#include "card_vc_change.hpp"
#include "hex_text.hpp"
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

// CRC-16/CCITT-FALSE, a byte at a time from a table made at compile time: every report
// reads both areas of every card.
struct CrcTable {
    uint16_t t[256];
    constexpr CrcTable() : t{} {
        for (unsigned i = 0; i < 256; ++i) {
            auto crc = static_cast<uint16_t>(i << 8);
            for (int b = 0; b < 8; ++b) {
                crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
            }
            t[i] = crc;
        }
    }
};
constexpr CrcTable crc_table;

uint16_t crc16(const uint8_t *data, size_t n) {
    uint16_t crc = 0xffff;
    for (size_t i = 0; i < n; ++i) {
        crc = static_cast<uint16_t>((crc << 8) ^ crc_table.t[((crc >> 8) ^ data[i]) & 0xff]);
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
    const Json::Value *v = zcdsim::card::member(obj, key);
    return v ? *v : Json::Value::nullSingleton();
}

// The text of V as asString gives it (a number as its digits), without a copy for a text.
std::string_view as_text(const Json::Value &v, std::string &spill) {
    const char *begin = nullptr;
    const char *end = nullptr;
    if (v.isString() && v.getString(&begin, &end)) {
        return {begin, static_cast<size_t>(end - begin)};
    }
    spill = v.asString();
    return spill;
}

// The byte of the two hex digits at P as std::stoul(pair, nullptr, 16) reads them (space or a
// sign before one digit, one digit followed by anything else), or -1 when it reads none.
int hex_pair(const char *p) {
    const int high = zcdsim::hex_digit(p[0]);
    const int low = zcdsim::hex_digit(p[1]);
    if (high >= 0) {
        return low >= 0 ? high * 16 + low : high;
    }
    const bool space =
        p[0] == ' ' || p[0] == '\t' || p[0] == '\n' || p[0] == '\v' || p[0] == '\f' || p[0] == '\r';
    if (low < 0 || !(space || p[0] == '+' || p[0] == '-')) {
        return -1;
    }
    return p[0] == '-' ? static_cast<uint8_t>(-low) : low;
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

// One element as it is encoded: its tag and data (at most 253 bytes).
struct Element {
    uint8_t tag;
    const uint8_t *data;
    size_t size;
};

// The record area being filled (AT: its bytes, room for area_size).
struct Area {
    uint8_t *at;
    size_t used = 0;
};

// Appends the record KIND of ELEMENTS to AREA; false (and nothing appended) when it does not
// fit.
bool append_record(uint8_t kind, const Element *elements, size_t count, bool bad_checksum,
                   Area &area) {
    size_t length = 0;
    for (size_t i = 0; i < count; ++i) {
        length += 2 + elements[i].size;
    }
    // Header, elements, checksum, and the byte that closes the area must fit.
    if (area.used + 4 + length + 2 + 1 > area_size) {
        return false;
    }
    uint8_t *r = area.at + area.used;
    r[0] = 2;
    r[1] = kind;
    r[2] = static_cast<uint8_t>(length + 2);
    r[3] = static_cast<uint8_t>((length + 2) >> 8);
    uint8_t *e = r + 4;
    for (size_t i = 0; i < count; ++i) {
        *e++ = elements[i].tag;
        *e++ = static_cast<uint8_t>(elements[i].size);
        if (elements[i].size > 0) {
            std::memcpy(e, elements[i].data, elements[i].size);
        }
        e += elements[i].size;
    }
    uint16_t crc = crc16(r + 4, length);
    if (bad_checksum) {
        crc ^= 1;
    }
    e[0] = static_cast<uint8_t>(crc);
    e[1] = static_cast<uint8_t>(crc >> 8);
    area.used += 4 + length + 2;
    return true;
}

bool append_record(const IdentRecord &rec, Area &area) {
    std::vector<Element> elements;
    elements.reserve(rec.elements.size());
    for (const auto &[tag, d] : rec.elements) {
        elements.push_back({tag, d.data(), d.size()});
    }
    return append_record(rec.kind, elements.data(), elements.size(), rec.bad_checksum, area);
}

// Appends the records of LIST (the state's description) to AREA; a record that does not fit
// is left out, as is everything after it.
void write_records(const Json::Value &list, Area &area) {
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

Element text_element(uint8_t tag, std::string_view text) {
    return {tag, reinterpret_cast<const uint8_t *>(text.data()),
            std::min<size_t>(text.size(), 253)};
}

// A little-endian number of WIDTH bytes, kept in BYTES.
Element number_element(uint8_t tag, int width, uint32_t value, uint8_t (&bytes)[4]) {
    for (int i = 0; i < width; ++i) {
        bytes[i] = static_cast<uint8_t>(value >> (8 * i));
    }
    return {tag, bytes, static_cast<size_t>(width)};
}

const Json::Value &adapter_of(zcdsim::Request &req, const Json::Value &card) {
    const Json::Value &adapters = req.sys.doc()["adapters"];
    const unsigned id = member(card, "adapter").asUInt();
    for (const Json::Value &a : adapters) {
        if (a["id"].asUInt() == id) {
            return a;
        }
    }
    static const Json::Value none;
    return none;
}

// Appends the default records of an area to AREA: the adapter's in area 0, the card's own in
// area 1, as far as they fit. Encoded from the values in place: every report reads both areas
// of every card.
void append_default_records(zcdsim::Request &req, const Json::Value &card, int area, Area &out) {
    constexpr int u8 = 1, u16 = 2, u32 = 4;
    uint8_t n[6][4];
    std::string spill_kind, spill_serial;
    if (area == 0) {
        const Json::Value &adapter = adapter_of(req, card);
        const bool dual = as_text(member(adapter, "kind"), spill_kind) == "dual";
        const std::string_view serial = as_text(member(adapter, "serial"), spill_serial);
        const Element product[] = {text_element(1, dual ? "Kivara Duo Adapter" : "Kivara Adapter"),
                                   text_element(2, dual ? "KA-2" : "KA-1"),
                                   text_element(3, dual ? "KA2-SKU-01" : "KA1-SKU-01"),
                                   text_element(4, dual ? "PA-2200_A" : "PA-2100_A"),
                                   text_element(10, serial)};
        const Element board[] = {text_element(1, serial),
                                 text_element(2, dual ? "kivara-duo-carrier" : "kivara-carrier"),
                                 number_element(3, u16, dual ? 2 : 1, n[0]),
                                 number_element(9, u8, 1, n[1])};
        if (append_record(1, product, std::size(product), false, out)) {
            append_record(2, board, std::size(board), false, out);
        }
        return;
    }
    const std::string_view serial = as_text(member(card, "serial"), spill_serial);
    const Element product[] = {text_element(1, "Kivara KV1200"), text_element(2, "KV1200"),
                               text_element(3, "KV1200-SKU-01"), text_element(4, "PA-1200_B"),
                               text_element(10, serial),         text_element(11, "3.2.0")};
    const Element board[] = {text_element(1, serial),         text_element(2, "kivara-kv1200"),
                             number_element(3, u16, 1, n[0]), number_element(6, u32, 8000, n[1]),
                             number_element(7, u8, 1, n[2]),  number_element(8, u8, 0, n[3])};
    uint8_t m[5][4];
    const Element media[] = {number_element(1, u32, 1200000, m[0]),
                             number_element(2, u32, 512, m[1]), number_element(3, u32, 17000, m[2]),
                             number_element(6, u8, 1, m[3]), number_element(15, u8, 1, m[4])};
    if (append_record(1, product, std::size(product), false, out) &&
        append_record(2, board, std::size(board), false, out)) {
        append_record(3, media, std::size(media), false, out);
    }
}

const Json::Value &area_state(const Json::Value &card, int area) {
    const Json::Value &areas = member(member(card, "ident"), "areas");
    static const Json::Value none;
    return areas.isArray() && static_cast<Json::ArrayIndex>(area) < areas.size()
               ? areas[static_cast<Json::ArrayIndex>(area)]
               : none;
}

// The header of AREA as the state gives it (32 hex digits), else the default.
void area_header(const Json::Value &card, int node, int area, uint8_t (&h)[header_size]) {
    const Json::Value &given = member(area_state(card, area), "header");
    const char *begin = nullptr;
    const char *end = nullptr;
    if (given.isString() && given.getString(&begin, &end) &&
        static_cast<size_t>(end - begin) == 2 * header_size) {
        size_t i = 0;
        for (int byte = 0; i < header_size && (byte = hex_pair(begin + 2 * i)) >= 0; ++i) {
            h[i] = static_cast<uint8_t>(byte);
        }
        if (i == header_size) {
            return;
        }
    } else if (!given.isString() && !given.isNull()) {
        (void)given.asString();  // a header that is no text at all fails the request
    }
    std::memset(h, 0, header_size);
    h[0] = 'K';
    h[1] = 'V';
    h[2] = 'I';
    h[3] = 'D';
    h[4] = static_cast<uint8_t>(area);
    h[5] = static_cast<uint8_t>(node);
    h[15] = static_cast<uint8_t>(0xa0 + area);
}

// Which area the header at +0 of an identification record names, or -1.
int area_named(const zcdsim::Request &req, const Json::Value &card) {
    for (int area = 0; area < 2; ++area) {
        uint8_t h[header_size];
        area_header(card, req.node, area, h);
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
    const uint8_t *p = r.data();
    const size_t n = r.size();
    uint8_t other = 0;
    for (size_t i = 0; i < n && i < change_mode; ++i) {
        other |= p[i];
    }
    for (size_t i = change_mode + 1; i < n && i < change_argument; ++i) {
        other |= p[i];
    }
    for (size_t i = change_argument + 2; i < n; ++i) {
        other |= p[i];
    }
    return other == 0;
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
    uint8_t h[header_size];
    const Json::Value &card = zcdsim::card::card_of(req);
    area_header(card, req.node, 0, h);
    req.rec.put_bytes(areas_first, h, header_size);
    area_header(card, req.node, 1, h);
    req.rec.put_bytes(areas_second, h, header_size);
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
    const Json::Value &card = zcdsim::card::card_of(req);
    const int area = area_named(req, card);
    if (area < 0) {
        return EINVAL;
    }
    const Json::Value &state = area_state(card, area);
    if (const int err = member(state, "errno").asInt(); err != 0) {
        return err;
    }
    uint8_t blob[blob_header + area_size];
    std::memset(blob, 0, blob_header);
    std::memset(blob + blob_header, 0xff, area_size);
    Area used{blob + blob_header};
    if (!member(state, "erased").asBool()) {
        if (state.isObject() && state.isMember("raw")) {
            bytes raw;
            from_hex(state["raw"].asString(), raw);
            used.used = std::min(raw.size(), area_size);
            if (used.used > 0) {
                std::memcpy(used.at, raw.data(), used.used);
            }
        } else {
            const Json::Value &records = member(state, "records");
            if (records.isArray()) {
                write_records(records, used);
            } else {
                append_default_records(req, card, area, used);
            }
            used.at[used.used++] = 0;  // closes the area
        }
    }
    blob[0] = static_cast<uint8_t>(used.used);
    blob[1] = static_cast<uint8_t>(used.used >> 8);
    req.rec.put_bytes(ident_blob, blob, sizeof blob);
    return 0;
}

ZCDSIM_REQUEST(0x44206827, clear_identification, zcdsim::Access::writes_state) {
    int first = area_named(req, req.card());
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
