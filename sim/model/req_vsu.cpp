// VSU requests: the walk over a card's VSUs ('h'235), their information ('h'234) and
// sector use ('h'237), creation ('h'232), erase ('h'236) and delete ('h'233).
//
// Card keys: "vsus" {unsupported_errno, list: [{id, kind, uuid, sector_count, sector_bytes,
// name, min_reserved, max_allowed, in_use}]}. A non-zero "unsupported_errno" (EIO or ENXIO)
// is what a driver without VSUs answers to the walk. Without a "list" a formatted card has
// one VSU, id 1, kind 1, of the card's format (its UUID, sector size and sector count),
// named "qimkiv" and the card's letter ('a' for node 0); an unformatted card has none.
// Erase sets the VSU's "in_use" to 0; delete removes it (both write the list out first).
// Creation appends a VSU to the list (written out first) with the next free id (one above
// the largest), the kind from the type code, the UUID, sector count and sector size of the
// record, "min_reserved"/"max_allowed" from the usable counts and the clean flag as
// "clean"; it answers the new id.
// Choices: the walk's continuation (+8) is the index of the next list entry; an unknown id
// answers ENOENT; creation on a card that is not attached answers EINVAL, and a type code
// other than 1 or 2 EINVAL.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>

#include "card_model.hpp"
#include "card_state.hpp"
#include "request.hpp"

namespace {

using zcdsim::Record;
using zcdsim::card::u64;

// 'h'235, 16 bytes both ways: u32 +0 first-step flag in, u32 +4 VSU id out, +8 continuation.
constexpr size_t next_first_at = 0, next_id_at = 4, next_state_at = 8;
// 'h'234, 328 bytes both ways: u32 +0 id in; out +4 kind, +8 UUID, +24 sector count,
// +32 sector size, +40 name (264 bytes), +304 minimum reserved, +312 maximum allowed.
constexpr size_t info_id_at = 0, info_kind_at = 4, info_uuid_at = 8, info_sectors_at = 24,
                 info_sector_bytes_at = 32, info_name_at = 40, info_name_size = 264,
                 info_min_at = 304, info_max_at = 312, info_answer_from = 4;
// 'h'237, 24 bytes: u32 +0 id in, u64 +8 in-use sectors out.
constexpr size_t use_id_at = 0, use_sectors_at = 8;
// 'h'232, 56 bytes: in +0 UUID (16 bytes), u64 +16 logical sectors, u64 +24 minimum usable,
// u64 +32 maximum usable, u32 +40 sector size, u32 +44 type code, u8 +48 clean flag; out u32
// +52 the new VSU's id.
constexpr size_t create_uuid_at = 0, create_sectors_at = 16, create_min_at = 24, create_max_at = 32,
                 create_sector_bytes_at = 40, create_type_at = 44, create_clean_at = 48,
                 create_id_at = 52;
// 'h'233 / 'h'236, 8 bytes: u32 +0 id, u32 +4 zero.
constexpr size_t id_at = 0;

// The UUID text's 16 bytes in text order; zeros when it is not one.
void put_uuid(Record &r, size_t at, const std::string &text) {
    uint8_t bytes[16] = {};
    size_t n = 0;
    for (size_t i = 0; i + 1 < text.size() && n < sizeof bytes;) {
        if (text[i] == '-') {
            ++i;
            continue;
        }
        unsigned byte = 0;
        if (std::sscanf(text.c_str() + i, "%2x", &byte) != 1) {
            return;
        }
        bytes[n++] = static_cast<uint8_t>(byte);
        i += 2;
    }
    if (n == sizeof bytes) {
        r.put_bytes(at, bytes, sizeof bytes);
    }
}

// The UUID text of the 16 bytes at AT.
std::string uuid_text(const Record &r, size_t at) {
    char text[40];
    size_t used = 0;
    for (size_t i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) {
            text[used++] = '-';
        }
        used += static_cast<size_t>(std::snprintf(text + used, sizeof text - used, "%02x",
                                                  static_cast<unsigned>(r.u8(at + i))));
    }
    return std::string(text, used);
}

// The card's VSU list as the driver would report it (see the header comment).
Json::Value effective_list(zcdsim::Request &req) {
    const Json::Value &card = req.card();
    const Json::Value &vsus = card["vsus"];
    if (vsus.isObject() && vsus.isMember("list")) {
        return vsus["list"];
    }
    Json::Value list(Json::arrayValue);
    const Json::Value &format = card["format"];
    if (u64(format, "formatted", 1) == 0) {
        return list;
    }
    const zcdsim::card::Geometry g = zcdsim::card::geometry(req);
    const uint64_t sector_bytes = u64(format, "sector_size", g.default_sector_bytes);
    const uint64_t sectors =
        u64(format, "sector_count",
            sector_bytes != 0 ? zcdsim::card::factory_size(req) / sector_bytes : 0);
    char uuid[40];
    std::snprintf(uuid, sizeof uuid, "5f1c2a7e-0b3d-4e8a-9c61-%012x",
                  0x3a0000u + unsigned(req.node));
    Json::Value v(Json::objectValue);
    v["id"] = 1;
    v["kind"] = 1;
    v["uuid"] = zcdsim::card::text(format, "uuid", uuid);
    v["sector_count"] = Json::UInt64(sectors);
    v["sector_bytes"] = Json::UInt64(sector_bytes);
    v["name"] = std::string("qimkiv") + static_cast<char>('a' + req.node % 26);
    v["min_reserved"] = Json::UInt64(sectors);
    v["max_allowed"] = Json::UInt64(sectors);
    v["in_use"] = 0;
    list.append(v);
    return list;
}

// Index of the VSU with ID in LIST, or -1.
int find_vsu(const Json::Value &list, uint32_t id) {
    for (Json::ArrayIndex i = 0; list.isArray() && i < list.size(); ++i) {
        if (u64(list[i], "id") == id) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// Writes LIST out as the card's own list, so that erase and delete change what it holds.
Json::Value &own_list(zcdsim::Request &req) {
    Json::Value list = effective_list(req);
    Json::Value &vsus = req.card()["vsus"];
    if (!vsus.isObject()) {
        vsus = Json::Value(Json::objectValue);
    }
    vsus["list"] = list;
    return vsus["list"];
}

}  // namespace

ZCDSIM_REQUEST(0xc01068eb, vsu_next, zcdsim::Access::read_only) {
    const Json::Value &vsus = req.card()["vsus"];
    const uint64_t unsupported = u64(vsus, "unsupported_errno", 0);
    if (unsupported != 0) {
        return static_cast<int>(unsupported);
    }
    Record &r = req.rec;
    const uint64_t index = r.u32(next_first_at) != 0 ? 0 : r.u64(next_state_at);
    const Json::Value list = effective_list(req);
    if (!list.isArray() || index >= list.size()) {
        return ENOENT;
    }
    r.put_u32(next_id_at, static_cast<uint32_t>(u64(list[Json::ArrayIndex(index)], "id")));
    r.put_u64(next_state_at, index + 1);
    return 0;
}

ZCDSIM_REQUEST(0xc14868ea, vsu_info, zcdsim::Access::read_only) {
    Record &r = req.rec;
    const Json::Value list = effective_list(req);
    const int at = find_vsu(list, r.u32(info_id_at));
    if (at < 0) {
        return ENOENT;
    }
    const Json::Value &v = list[Json::ArrayIndex(at)];
    zcdsim::card::clear_from(r, info_answer_from);
    r.put_u32(info_kind_at, static_cast<uint32_t>(u64(v, "kind", 1)));
    put_uuid(r, info_uuid_at, zcdsim::card::text(v, "uuid"));
    r.put_u64(info_sectors_at, u64(v, "sector_count"));
    r.put_u32(info_sector_bytes_at, static_cast<uint32_t>(u64(v, "sector_bytes", 512)));
    r.put_text(info_name_at, info_name_size, zcdsim::card::text(v, "name"));
    r.put_u64(info_min_at, u64(v, "min_reserved"));
    r.put_u64(info_max_at, u64(v, "max_allowed"));
    return 0;
}

ZCDSIM_REQUEST(0x801868ed, vsu_sector_use, zcdsim::Access::read_only) {
    Record &r = req.rec;
    const Json::Value list = effective_list(req);
    const int at = find_vsu(list, r.u32(use_id_at));
    if (at < 0) {
        return ENOENT;
    }
    r.put_u64(use_sectors_at, u64(list[Json::ArrayIndex(at)], "in_use"));
    return 0;
}

ZCDSIM_REQUEST(0xc00868ec, vsu_erase, zcdsim::Access::writes_state) {
    if (find_vsu(effective_list(req), req.rec.u32(id_at)) < 0) {
        return ENOENT;
    }
    Json::Value &list = own_list(req);
    list[Json::ArrayIndex(find_vsu(list, req.rec.u32(id_at)))]["in_use"] = 0;
    req.changed();
    return 0;
}

ZCDSIM_REQUEST(0x400868e9, vsu_delete, zcdsim::Access::writes_state) {
    if (find_vsu(effective_list(req), req.rec.u32(id_at)) < 0) {
        return ENOENT;
    }
    Json::Value &list = own_list(req);
    Json::Value removed;
    list.removeIndex(Json::ArrayIndex(find_vsu(list, req.rec.u32(id_at))), &removed);
    req.changed();
    return 0;
}

ZCDSIM_REQUEST(0xc03868e8, vsu_create, zcdsim::Access::writes_state) {
    Record &r = req.rec;
    const uint32_t type = r.u32(create_type_at);
    if (zcdsim::card::run_state(req.card()) != zcdsim::card::RunState::attached ||
        (type != 1 && type != 2)) {
        return EINVAL;
    }
    Json::Value &list = own_list(req);
    uint64_t id = 0;
    for (const Json::Value &v : list) {
        id = std::max<uint64_t>(id, u64(v, "id"));
    }
    ++id;
    Json::Value v(Json::objectValue);
    v["id"] = Json::UInt64(id);
    v["kind"] = type;
    v["uuid"] = uuid_text(r, create_uuid_at);
    v["sector_count"] = Json::UInt64(r.u64(create_sectors_at));
    v["sector_bytes"] = r.u32(create_sector_bytes_at);
    v["name"] = std::string("qimkiv") + static_cast<char>('a' + req.node % 26) + std::to_string(id);
    v["min_reserved"] = Json::UInt64(r.u64(create_min_at));
    v["max_allowed"] = Json::UInt64(r.u64(create_max_at));
    v["clean"] = r.u8(create_clean_at);
    v["in_use"] = 0;
    list.append(v);
    r.put_u32(create_id_at, static_cast<uint32_t>(id));
    req.changed();
    return 0;
}
