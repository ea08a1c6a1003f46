// The card's configuration store ("PPS"), requests 'h'224 to 'h'231: small entries under a
// key of a u16 type and two u16 ids, a walk over them, a table of numbers and UUIDs, and an
// information and a control request the store does not interpret.
//
// Card state (all optional):
//   nodes.N.card.pps = {
//     "missing": 0,          errno every store request answers (ENOENT or ENXIO: no store)
//     "info": [6 words],     answer of 'h'224 (default 1, 64, 16384, 0, 0, 0)
//     "max_entries": 64,     more entries give ENOSPC
//     "max_bytes": 16384,    more data in all entries together gives ENOSPC
//     "long_read": "length" | "efbig",  how a read with too little space is answered
//     "entries": [ { "type": T, "first_id": A, "second_id": B, "data": [bytes] } ],
//                            kept in key order (type, first id, second id)
//     "control": { "value8": V, "value_a": A, "value_b": B },   the last 'h'225 block
//     "uuids": [ { "number": N, "uuid": [16 bytes] } ] }        the query table
//
// Records (little-endian):
//   key (8 bytes): u16 type +0, u16 first id +2, zero +4, u16 second id +6.
//   'h'224 (24): six u32 words. 'h'225 (16): u8 +0, u32 +8, u32 +12.
//   'h'226/'h'227 (16 + data space): key +0, u32 capacity +8, u32 data length +12, data +16.
//   'h'228 (16): key +0. 'h'229/'h'230 (40): u32 mode +0 (1 all, 2 by type, 3 by type and
//   first id), u16 type filter +4, u16 first-id filter +6, key found +8, u32 length +16,
//   this driver's cursor +20..39. 'h'231 (24): u16 kind +0, u16 number +2, UUID +8..23.
//
// Choices where the driver's behaviour is open:
// - Every request reads the header from the caller's buffer, whatever the direction bits of
//   its code say; reads and writes reach data up to the header's capacity (the real length
//   comes from lengths.cpp).
// - A write of length 0 gives EINVAL; writing an existing key replaces its data.
// - A read whose entry is longer than the capacity writes the needed length at +12 and
//   either succeeds with the first capacity bytes ("length", the default) or fails with
//   EFBIG ("efbig").
// - The cursor is the marker "PPSC" at +20 and the key reported last at +24..+31; 'h'230
//   with another marker gives EINVAL. Entries written or deleted between steps are seen or
//   skipped by key order. The end of the walk, and an empty one, give ENOENT.
// - Query kinds: 1 number -> UUID, 2 and 3 UUID -> number, 4 number known; ENOENT when the
//   table has no such row, EINVAL for another kind.
#include <json/value.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <tuple>

#include "request.hpp"

namespace {

using zcdsim::Record;

constexpr size_t key_type = 0, key_first = 2, key_second = 6;
constexpr size_t entry_capacity = 8, entry_length = 12, entry_data = 16;
constexpr size_t enum_mode = 0, enum_type = 4, enum_first = 6, enum_found = 8, enum_length = 16;
constexpr size_t enum_cursor = 20, enum_cursor_key = 24, enum_cursor_size = 20;
constexpr size_t query_kind = 0, query_number = 2, query_uuid = 8, uuid_size = 16;
constexpr size_t control_value8 = 0, control_value_a = 8, control_value_b = 12;
constexpr size_t info_words = 6;

constexpr uint32_t cursor_marker = 0x43535050;  // "PPSC"
constexpr uint32_t mode_all = 1, mode_type = 2, mode_type_and_first = 3;
constexpr uint32_t query_uuid_of_number = 1, query_number_of_uuid = 2, query_number_for_uuid = 3,
                   query_number_known = 4;

constexpr uint32_t default_info[info_words] = {1, 64, 16384, 0, 0, 0};
constexpr uint32_t default_max_entries = 64;
constexpr uint32_t default_max_bytes = 16384;

using Key = std::tuple<uint32_t, uint32_t, uint32_t>;

Key key_at(const Record &rec, size_t at) {
    return {rec.u16(at + key_type), rec.u16(at + key_first), rec.u16(at + key_second)};
}

void put_key(Record &rec, size_t at, const Key &key) {
    rec.zero(at, 8);
    rec.put_u16(at + key_type, static_cast<uint16_t>(std::get<0>(key)));
    rec.put_u16(at + key_first, static_cast<uint16_t>(std::get<1>(key)));
    rec.put_u16(at + key_second, static_cast<uint16_t>(std::get<2>(key)));
}

Key key_of(const Json::Value &entry) {
    return {zcdsim::json_u32(entry, "type", 0), zcdsim::json_u32(entry, "first_id", 0),
            zcdsim::json_u32(entry, "second_id", 0)};
}

Json::Value &store(zcdsim::Request &req) {
    return req.card()["pps"];
}

// The store as the read-only requests see it, without creating anything.
const Json::Value &view(zcdsim::Request &req) {
    const Json::Value &card = req.card();
    return card["pps"];
}

Json::Value &entries(zcdsim::Request &req) {
    Json::Value &list = store(req)["entries"];
    if (!list.isArray()) {
        list = Json::Value(Json::arrayValue);
    }
    return list;
}

// Position of the entry with KEY, or of the first entry after it (the insertion point).
Json::ArrayIndex lower_bound(const Json::Value &list, const Key &key) {
    Json::ArrayIndex i = 0;
    while (i < list.size() && key_of(list[i]) < key) {
        ++i;
    }
    return i;
}

const Json::Value *find(const Json::Value &list, const Key &key) {
    const Json::ArrayIndex i = lower_bound(list, key);
    return i < list.size() && key_of(list[i]) == key ? &list[i] : nullptr;
}

// The errno every request answers while the store is missing, 0 when it is there.
int missing(zcdsim::Request &req) {
    return static_cast<int>(zcdsim::json_u32(view(req), "missing", 0));
}

bool matches(uint32_t mode, const Key &key, uint32_t type, uint32_t first) {
    return mode == mode_all ||
           (std::get<0>(key) == type && (mode == mode_type || std::get<1>(key) == first));
}

// Reports the first matching entry after AFTER (or from the start), with the cursor.
int report_from(zcdsim::Request &req, const Key *after) {
    const uint32_t mode = req.rec.u32(enum_mode);
    if (mode != mode_all && mode != mode_type && mode != mode_type_and_first) {
        return EINVAL;
    }
    const uint32_t type = req.rec.u16(enum_type), first = req.rec.u16(enum_first);
    const Json::Value &list = view(req)["entries"];
    for (Json::ArrayIndex i = 0; i < list.size(); ++i) {
        const Key key = key_of(list[i]);
        if ((after != nullptr && !(*after < key)) || !matches(mode, key, type, first)) {
            continue;
        }
        put_key(req.rec, enum_found, key);
        req.rec.put_u32(enum_length, list[i]["data"].size());
        req.rec.zero(enum_cursor, enum_cursor_size);
        req.rec.put_u32(enum_cursor, cursor_marker);
        put_key(req.rec, enum_cursor_key, key);
        return 0;
    }
    return ENOENT;
}

}  // namespace

ZCDSIM_REQUEST(0x801868e0, pps_info, zcdsim::Access::read_only) {
    if (int e = missing(req)) {
        return e;
    }
    const Json::Value &words = view(req)["info"];
    for (size_t i = 0; i < info_words; ++i) {
        const auto at = static_cast<Json::ArrayIndex>(i);
        const uint32_t word = words.isArray() && at < words.size() && words[at].isNumeric()
                                  ? words[at].asUInt()
                                  : default_info[i];
        req.rec.put_u32(4 * i, word);
    }
    return 0;
}

ZCDSIM_REQUEST(0x401068e1, pps_control, zcdsim::Access::writes_state) {
    if (int e = missing(req)) {
        return e;
    }
    Json::Value control(Json::objectValue);
    control["value8"] = req.rec.u8(control_value8);
    control["value_a"] = req.rec.u32(control_value_a);
    control["value_b"] = req.rec.u32(control_value_b);
    store(req)["control"] = control;
    req.changed();
    return 0;
}

ZCDSIM_REQUEST(0x401068e2, pps_write, zcdsim::Access::writes_state) {
    if (int e = missing(req)) {
        return e;
    }
    const uint32_t length = req.rec.u32(entry_length);
    if (length == 0 || !req.rec.fits(entry_data, length)) {
        return EINVAL;
    }
    const Key key = key_at(req.rec, 0);
    Json::Value &list = entries(req);
    const Json::ArrayIndex at = lower_bound(list, key);
    const bool replaces = at < list.size() && key_of(list[at]) == key;

    uint64_t bytes = length;
    for (Json::ArrayIndex i = 0; i < list.size(); ++i) {
        bytes += (replaces && i == at) ? 0 : list[i]["data"].size();
    }
    const uint32_t count = list.size() + (replaces ? 0 : 1);
    const Json::Value &limits = store(req);
    if (count > zcdsim::json_u32(limits, "max_entries", default_max_entries) ||
        bytes > zcdsim::json_u32(limits, "max_bytes", default_max_bytes)) {
        return ENOSPC;
    }

    Json::Value entry(Json::objectValue);
    entry["type"] = std::get<0>(key);
    entry["first_id"] = std::get<1>(key);
    entry["second_id"] = std::get<2>(key);
    Json::Value &data = entry["data"] = Json::Value(Json::arrayValue);
    for (uint32_t i = 0; i < length; ++i) {
        data.append(req.rec.u8(entry_data + i));
    }
    if (replaces) {
        list[at] = entry;
    } else {
        Json::Value sorted(Json::arrayValue);
        for (Json::ArrayIndex i = 0; i <= list.size(); ++i) {
            if (i == at) {
                sorted.append(entry);
            }
            if (i < list.size()) {
                sorted.append(list[i]);
            }
        }
        list = sorted;
    }
    req.changed();
    return 0;
}

ZCDSIM_REQUEST(0x801068e3, pps_read, zcdsim::Access::read_only) {
    if (int e = missing(req)) {
        return e;
    }
    const Json::Value *entry = find(view(req)["entries"], key_at(req.rec, 0));
    if (entry == nullptr) {
        return ENOENT;
    }
    const Json::Value &data = (*entry)["data"];
    const uint32_t capacity = req.rec.u32(entry_capacity);
    req.rec.put_u32(entry_length, data.size());
    if (data.size() > capacity && view(req).get("long_read", "length").asString() == "efbig") {
        return EFBIG;
    }
    for (Json::ArrayIndex i = 0; i < data.size() && i < capacity; ++i) {
        req.rec.put_u8(entry_data + i, static_cast<uint8_t>(data[i].asUInt()));
    }
    return 0;
}

ZCDSIM_REQUEST(0x401068e4, pps_delete, zcdsim::Access::writes_state) {
    if (int e = missing(req)) {
        return e;
    }
    Json::Value &list = entries(req);
    const Key key = key_at(req.rec, 0);
    const Json::ArrayIndex at = lower_bound(list, key);
    if (at >= list.size() || key_of(list[at]) != key) {
        return ENOENT;
    }
    Json::Value removed;
    list.removeIndex(at, &removed);
    req.changed();
    return 0;
}

ZCDSIM_REQUEST(0xc02868e5, pps_enum_first, zcdsim::Access::read_only) {
    if (int e = missing(req)) {
        return e;
    }
    return report_from(req, nullptr);
}

ZCDSIM_REQUEST(0xc02868e6, pps_enum_next, zcdsim::Access::read_only) {
    if (int e = missing(req)) {
        return e;
    }
    if (req.rec.u32(enum_cursor) != cursor_marker) {
        return EINVAL;
    }
    const Key after = key_at(req.rec, enum_cursor_key);
    return report_from(req, &after);
}

ZCDSIM_REQUEST(0xc01868e7, pps_query, zcdsim::Access::read_only) {
    if (int e = missing(req)) {
        return e;
    }
    const uint32_t kind = req.rec.u16(query_kind);
    if (kind < query_uuid_of_number || kind > query_number_known) {
        return EINVAL;
    }
    const bool by_number = kind == query_uuid_of_number || kind == query_number_known;
    const uint32_t number = req.rec.u16(query_number);
    const Json::Value &table = view(req)["uuids"];
    for (const Json::Value &row : table) {
        const Json::Value &uuid = row["uuid"];
        bool same = by_number ? zcdsim::json_u32(row, "number", 0) == number
                              : uuid.isArray() && uuid.size() == uuid_size;
        for (Json::ArrayIndex i = 0; same && !by_number && i < uuid_size; ++i) {
            same = uuid[i].asUInt() == req.rec.u8(query_uuid + i);
        }
        if (!same) {
            continue;
        }
        if (kind == query_uuid_of_number) {
            for (Json::ArrayIndex i = 0; i < uuid_size && i < uuid.size(); ++i) {
                req.rec.put_u8(query_uuid + i, static_cast<uint8_t>(uuid[i].asUInt()));
            }
        } else if (!by_number) {
            req.rec.put_u16(query_number,
                            static_cast<uint16_t>(zcdsim::json_u32(row, "number", 0)));
        }
        return 0;
    }
    return ENOENT;
}
