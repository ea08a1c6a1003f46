// Format requests: the limits of a format ('h'74), the format itself ('h'75) and the card's
// current format ('h'77).
//
// Card keys: "format" {formatted, version, index_type, trim, kind, uuid, sector_size,
// sector_count, atomic_writes, factory_size, reserve_pct, overformat_max,
// overformat_disallowed}; "format_job" {errno, reserve_after} shapes the next format. The factory
// size (largest default format) comes from the geometry (data LEBs less a 20 % reserve) unless
// given; a formatted card holds that size in sectors of the channel's default sector size. An
// unformatted card answers format version 0 and no sectors.
#include <cerrno>
#include <string_view>
#include <utility>

#include "card_model.hpp"
#include "card_state.hpp"
#include "request.hpp"
#include "section_fields.hpp"
#include "uuid_text.hpp"

namespace {

using zcdsim::Record;
using zcdsim::card::Field;
using zcdsim::card::u64;
using zcdsim::card::uuid_size;
using zcdsim::card::Width;

// 'h'74, 56 bytes, both ways.
constexpr size_t q_sector_size_at = 0, q_create_pstore_at = 9, q_pstore_bytes_at = 16,
                 q_overformat_max_at = 24, q_default_max_at = 40, q_overformat_off_at = 48;
constexpr uint32_t min_sector = 512, max_sector = 32768;

// 'h'77, 48 bytes, both ways; nothing is read on the way in.
constexpr Field info_fields[] = {
    {0, Width::u16, "version"},       {2, Width::u8, "index_type"},
    {3, Width::u8, "trim"},           {4, Width::u32, "kind"},
    {24, Width::u32, "sector_size"},  {32, Width::u64, "sector_count"},
    {40, Width::u8, "atomic_writes"},
};
constexpr size_t uuid_at = 8;

// 'h'75, 56 bytes, in only. Every byte not listed must be zero.
constexpr size_t f_sector_size_at = 0, f_target_at = 4, f_pstore_sectors_at = 8,
                 f_sector_count_at = 16, f_uuid_at = 24, f_internal_at = 40, f_index_type_at = 41,
                 f_force_at = 42, f_size_mode_at = 45, f_trim_at = 46, f_atomic_at = 47,
                 f_size = 56;
constexpr bool f_used[f_size] = {
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0,  // 0-11 sizes, target, pstore sectors
    1, 1, 1, 1, 1, 1, 1, 1,                          // 16-23 sector count
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 24-39 UUID
    1, 1, 1, 0, 0, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0,  // 40-42, 45-47 switches
};

bool power_of_two(uint32_t v) {
    return v != 0 && (v & (v - 1)) == 0;
}

// A UUID is read only from a text of its full length.
bool parse_uuid(std::string_view t, uint8_t out[uuid_size]) {
    return t.size() == 36 && zcdsim::card::read_uuid(t, t.size() - 1, out);
}

}  // namespace

ZCDSIM_REQUEST(0xc038684a, format_query, zcdsim::Access::read_only) {
    Record &r = req.rec;
    const Json::Value &card = req.card();
    const Json::Value &format = card["format"];
    const zcdsim::card::Geometry g = zcdsim::card::geometry(req);
    uint32_t sector = r.u32(q_sector_size_at);
    if (sector == 0) {
        sector = static_cast<uint32_t>(u64(format, "sector_size", g.default_sector_bytes));
    }
    if (!power_of_two(sector) || sector < min_sector || sector > max_sector) {
        return EINVAL;
    }
    const uint64_t factory = zcdsim::card::factory_size(req);
    uint64_t pstore = 0;
    if (r.u8(q_create_pstore_at) != 0 && g.block_bytes != 0) {
        // the driver reserves whole LEBs for a parameter store
        pstore = (r.u64(q_pstore_bytes_at) + g.block_bytes - 1) / g.block_bytes * g.block_bytes;
    }
    r.put_u32(q_sector_size_at, sector);
    r.put_u64(q_pstore_bytes_at, pstore);
    r.put_u64(q_overformat_max_at, u64(format, "overformat_max", factory * 2));
    r.put_u64(q_default_max_at, factory);
    r.put_u8(q_overformat_off_at, static_cast<uint8_t>(u64(format, "overformat_disallowed", 0)));
    return 0;
}

ZCDSIM_REQUEST(0xc030684d, format_info, zcdsim::Access::read_only) {
    const Json::Value &card = req.card();
    if (!zcdsim::card::media_ready(card)) {
        return EIO;
    }
    const Json::Value &own = card["format"];
    const zcdsim::card::Geometry g = zcdsim::card::geometry(req);
    const bool formatted = u64(own, "formatted", 1) != 0;
    const uint64_t sector = u64(own, "sector_size", g.default_sector_bytes);
    // A formatted card holds its factory size; the size is derived only when the profile
    // does not give the count.
    uint64_t sectors = 0;
    if (formatted && sector != 0 && zcdsim::card::member(own, "sector_count") == nullptr) {
        sectors = zcdsim::card::factory_size(req) / sector;
    }
    const uint64_t defaults[] = {formatted ? 3u : 0u, 1, 1, 1, sector, sectors, 0};

    Record &r = req.rec;
    zcdsim::card::clear_from(r, 0);
    zcdsim::card::put_over(r, own, info_fields, defaults);
    uint8_t uuid[uuid_size] = {};
    bool has_uuid = false;
    if (zcdsim::card::member(own, "uuid") != nullptr) {
        has_uuid = parse_uuid(zcdsim::card::text_view(own, "uuid"), uuid);
    } else if (formatted) {
        zcdsim::card::default_uuid(req.node, uuid);
        has_uuid = true;
    }
    if (has_uuid) {
        r.put_bytes(uuid_at, uuid, uuid_size);
    }
    return 0;
}

// A detached card takes the new layout at once and runs the format as a low-level job that
// the status request follows (card_state.hpp). The driver's own checks: a detached card, a
// sector size it can use, target 1 or 2, size mode 0, 1 or 2 (0, which the sure-erase sends,
// counting as 1), and no size above the overformat limit unless the layout is sparse; EINVAL for a
// record with a byte set outside its fields.
ZCDSIM_REQUEST(0xc038684b, format, zcdsim::Access::writes_state) {
    const Record &r = req.rec;
    for (size_t i = 0; i < f_size && i < r.size(); ++i) {
        if (!f_used[i] && r.u8(i) != 0) {
            return EINVAL;
        }
    }
    Json::Value &card = req.card();
    if (zcdsim::card::run_state(card) != zcdsim::card::RunState::detached ||
        zcdsim::card::in_transition(card)) {
        return EBUSY;
    }
    const uint32_t sector = r.u32(f_sector_size_at);
    const uint32_t target = r.u32(f_target_at);
    // A size mode of 0 (the sure-erase's re-format names none) lays out the default size.
    const uint8_t mode = r.u8(f_size_mode_at) == 0 ? 1 : r.u8(f_size_mode_at);
    const uint64_t count = r.u64(f_sector_count_at);
    if (!power_of_two(sector) || sector < min_sector || sector > max_sector ||
        (target != 1 && target != 2) || (mode != 1 && mode != 2) || count == 0) {
        return EINVAL;
    }
    const Json::Value &format_now = card["format"];
    const uint64_t factory = zcdsim::card::factory_size(req);
    const uint64_t limit = u64(format_now, "overformat_max", factory * 2);
    if (mode == 1 && count > limit / sector) {
        return EINVAL;
    }
    uint8_t uuid[uuid_size];
    for (size_t i = 0; i < uuid_size; ++i) {
        uuid[i] = r.u8(f_uuid_at + i);
    }

    Json::Value &format = card["format"];
    format["formatted"] = 1;
    format["sector_size"] = sector;
    format["sector_count"] = static_cast<Json::UInt64>(count);
    format["uuid"] = zcdsim::card::uuid_text(uuid);
    format["index_type"] = r.u8(f_index_type_at);
    format["trim"] = r.u8(f_trim_at);
    format["atomic_writes"] = r.u8(f_atomic_at);
    format["kind"] = mode;
    format["target"] = target;
    format["pstore_sectors"] = r.u32(f_pstore_sectors_at);
    format["force"] = r.u8(f_force_at);
    format["internal_40"] = r.u8(f_internal_at);

    const Json::Value job = std::as_const(card)["format_job"];
    if (job.isObject() && job["reserve_after"].isObject()) {
        card["reserve"] = job["reserve_after"];
    }
    zcdsim::card::begin_low_level_job(card, static_cast<int32_t>(zcdsim::card::s64(job, "errno")));
    req.changed();
    return 0;
}
