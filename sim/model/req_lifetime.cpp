// Lifetime extension: its state ('h'132) and its change ('h'133), which later queries report
// (in every process: the state is the card's).
//
// Card keys: "lifetime" {supported, enabled, target_date}: a card that does not support it
// answers EOPNOTSUPP to both requests; the target date is in seconds since the epoch.
#include <cerrno>

#include "card_model.hpp"
#include "request.hpp"

namespace {

// 'h'132, 16 bytes, read: u8 +0 disabled flag (0 = enabled), s64 +8 target date.
// 'h'133, 16 bytes, write: u8 +0 enable (1) or disable (0), s64 +8 target date.
constexpr size_t flag_at = 0, date_at = 8;

constexpr int64_t default_target_date = 1554768000;  // 2019-04-09, five years after first use

bool supported(const Json::Value &card) {
    return zcdsim::card::u64(card["lifetime"], "supported", 1) != 0;
}

}  // namespace

ZCDSIM_REQUEST(0x80106884, lifetime_ext_get, zcdsim::Access::read_only) {
    const Json::Value &card = req.card();
    if (!supported(card)) {
        return EOPNOTSUPP;
    }
    const Json::Value &l = card["lifetime"];
    zcdsim::card::clear_from(req.rec, 0);
    req.rec.put_u8(flag_at, zcdsim::card::u64(l, "enabled", 0) != 0 ? 0 : 1);
    req.rec.put_u64(
        date_at, static_cast<uint64_t>(zcdsim::card::s64(l, "target_date", default_target_date)));
    return 0;
}

ZCDSIM_REQUEST(0x40106885, lifetime_ext_set, zcdsim::Access::writes_state) {
    Json::Value &card = req.card();
    if (!supported(card)) {
        return EOPNOTSUPP;
    }
    const uint8_t enable = req.rec.u8(flag_at);
    if (enable > 1) {
        return EINVAL;
    }
    Json::Value &l = card["lifetime"];
    if (!l.isObject()) {
        l = Json::Value(Json::objectValue);
    }
    l["enabled"] = enable == 1;
    l["target_date"] = static_cast<Json::Int64>(static_cast<int64_t>(req.rec.u64(date_at)));
    req.changed();
    return 0;
}
