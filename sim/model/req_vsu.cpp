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
#include <string>
#include <string_view>

#include "card_model.hpp"
#include "card_state.hpp"
#include "request.hpp"
#include "section_fields.hpp"
#include "uuid_text.hpp"

namespace {

using zcdsim::Record;
using zcdsim::card::u64;
using zcdsim::card::uuid_size;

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

// The UUID text's 16 bytes in text order at AT; nothing when it is not one.
void put_uuid(Record &r, size_t at, std::string_view text) {
    uint8_t bytes[uuid_size] = {};
    if (text.size() >= 2 && zcdsim::card::read_uuid(text, text.size() - 2, bytes)) {
        r.put_bytes(at, bytes, sizeof bytes);
    }
}

// The card's VSUs as the driver reports them, read in place (see the header comment): its
// own list when it has one, else the one VSU of a formatted card's format.
struct Vsus {
    const Json::Value *list = nullptr;  // the card's "vsus.list", whatever it holds
    bool implied = false;               // no list: VSU 1 of a formatted card

    Json::ArrayIndex count() const {
        if (list != nullptr) {
            return list->isArray() ? list->size() : 0;
        }
        return implied ? 1 : 0;
    }
    uint64_t id(Json::ArrayIndex i) const { return list != nullptr ? u64((*list)[i], "id") : 1; }
    // Index of the VSU with ID, or -1.
    int find(uint32_t id_wanted) const {
        for (Json::ArrayIndex i = 0; i < count(); ++i) {
            if (id(i) == id_wanted) {
                return static_cast<int>(i);
            }
        }
        return -1;
    }
};

Vsus vsus_of(const Json::Value &card, const Json::Value &vsus) {
    if (const Json::Value *list = zcdsim::card::member(vsus, "list")) {
        return Vsus{list, false};
    }
    return Vsus{nullptr, u64(card["format"], "formatted", 1) != 0};
}

// The implied VSU's name: "qimkiv" and the card's letter.
struct VsuName {
    char text[8] = "qimkiv";
    explicit VsuName(int node) { text[6] = static_cast<char>('a' + node % 26); }
};

// The sector size and count of the implied VSU: the card's format.
struct ImpliedSize {
    uint64_t sector_bytes = 0;
    uint64_t sectors = 0;
};
ImpliedSize implied_size(zcdsim::Request &req, const Json::Value &format) {
    const zcdsim::card::Geometry g = zcdsim::card::geometry(req);
    ImpliedSize s;
    s.sector_bytes = u64(format, "sector_size", g.default_sector_bytes);
    s.sectors = u64(format, "sector_count",
                    s.sector_bytes != 0 ? zcdsim::card::factory_size(req) / s.sector_bytes : 0);
    return s;
}

// The card's VSU list as a JSON list, for the requests that write it out.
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
    const ImpliedSize size = implied_size(req, format);
    Json::Value v(Json::objectValue);
    v["id"] = 1;
    v["kind"] = 1;
    v["uuid"] = zcdsim::card::text(format, "uuid", zcdsim::card::default_uuid_text(req.node));
    v["sector_count"] = Json::UInt64(size.sectors);
    v["sector_bytes"] = Json::UInt64(size.sector_bytes);
    v["name"] = VsuName(req.node).text;
    v["min_reserved"] = Json::UInt64(size.sectors);
    v["max_allowed"] = Json::UInt64(size.sectors);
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
    Json::Value &card = req.card();
    const Json::Value &vsus = card["vsus"];
    const uint64_t unsupported = u64(vsus, "unsupported_errno", 0);
    if (unsupported != 0) {
        return static_cast<int>(unsupported);
    }
    Record &r = req.rec;
    const uint64_t index = r.u32(next_first_at) != 0 ? 0 : r.u64(next_state_at);
    const Vsus all = vsus_of(card, vsus);
    if (index >= all.count()) {
        return ENOENT;
    }
    r.put_u32(next_id_at, static_cast<uint32_t>(all.id(Json::ArrayIndex(index))));
    r.put_u64(next_state_at, index + 1);
    return 0;
}

ZCDSIM_REQUEST(0xc14868ea, vsu_info, zcdsim::Access::read_only) {
    Record &r = req.rec;
    const Json::Value &card = req.card();
    const Vsus all = vsus_of(card, card["vsus"]);
    const int at = all.find(r.u32(info_id_at));
    if (at < 0) {
        return ENOENT;
    }
    zcdsim::card::clear_from(r, info_answer_from);
    if (all.list == nullptr) {
        const Json::Value &format = card["format"];
        const ImpliedSize size = implied_size(req, format);
        r.put_u32(info_kind_at, 1);
        const Json::Value *uuid = zcdsim::card::member(format, "uuid");
        if (uuid != nullptr && uuid->isString()) {
            put_uuid(r, info_uuid_at, zcdsim::card::text_view(format, "uuid"));
        } else {
            uint8_t bytes[zcdsim::card::uuid_size];
            zcdsim::card::default_uuid(req.node, bytes);
            r.put_bytes(info_uuid_at, bytes, sizeof bytes);
        }
        r.put_u64(info_sectors_at, size.sectors);
        r.put_u32(info_sector_bytes_at, static_cast<uint32_t>(size.sector_bytes));
        r.put_text(info_name_at, info_name_size, VsuName(req.node).text);
        r.put_u64(info_min_at, size.sectors);
        r.put_u64(info_max_at, size.sectors);
        return 0;
    }
    const Json::Value &v = (*all.list)[Json::ArrayIndex(at)];
    r.put_u32(info_kind_at, static_cast<uint32_t>(u64(v, "kind", 1)));
    put_uuid(r, info_uuid_at, zcdsim::card::text_view(v, "uuid"));
    r.put_u64(info_sectors_at, u64(v, "sector_count"));
    r.put_u32(info_sector_bytes_at, static_cast<uint32_t>(u64(v, "sector_bytes", 512)));
    r.put_text(info_name_at, info_name_size, zcdsim::card::text_view(v, "name"));
    r.put_u64(info_min_at, u64(v, "min_reserved"));
    r.put_u64(info_max_at, u64(v, "max_allowed"));
    return 0;
}

ZCDSIM_REQUEST(0x801868ed, vsu_sector_use, zcdsim::Access::read_only) {
    Record &r = req.rec;
    const Json::Value &card = req.card();
    const Vsus all = vsus_of(card, card["vsus"]);
    const int at = all.find(r.u32(use_id_at));
    if (at < 0) {
        return ENOENT;
    }
    // The implied VSU is not in use: nothing was written to it.
    const uint64_t in_use =
        all.list != nullptr ? u64((*all.list)[Json::ArrayIndex(at)], "in_use") : 0;
    r.put_u64(use_sectors_at, in_use);
    return 0;
}

ZCDSIM_REQUEST(0xc00868ec, vsu_erase, zcdsim::Access::writes_state) {
    const Json::Value &card = req.card();
    if (vsus_of(card, card["vsus"]).find(req.rec.u32(id_at)) < 0) {
        return ENOENT;
    }
    Json::Value &list = own_list(req);
    list[Json::ArrayIndex(find_vsu(list, req.rec.u32(id_at)))]["in_use"] = 0;
    req.changed();
    return 0;
}

ZCDSIM_REQUEST(0x400868e9, vsu_delete, zcdsim::Access::writes_state) {
    const Json::Value &card = req.card();
    if (vsus_of(card, card["vsus"]).find(req.rec.u32(id_at)) < 0) {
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
    uint8_t uuid[zcdsim::card::uuid_size];
    for (size_t i = 0; i < sizeof uuid; ++i) {
        uuid[i] = r.u8(create_uuid_at + i);
    }
    v["uuid"] = zcdsim::card::uuid_text(uuid);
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
