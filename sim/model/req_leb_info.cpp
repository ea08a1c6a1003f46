// Per-LEB information ('h'5): the state of one LEB, whether wear levelling retired it, and
// which of its pads are mapped out, per bank and plane.
//
// Card keys: "lebs" {bad: [LEB, ...], retired: [LEB, ...]}. A bad LEB has state 2 and one
// pad mapped out (pad LEB mod pads, in bank LEB mod banks, plane 0); a retired LEB has
// state 1 and the retired flag; every other LEB state 0 and no pad mapped out.
#include <cerrno>

#include "card_model.hpp"
#include "card_state.hpp"
#include "request.hpp"

namespace {

// 112 bytes, written by the caller and answered in place: u32 +0 channel, u16 +4 LEB in;
// u32 +8 state, u32 +12 retired flag, from +16 one u32 pad bitmap per bank and plane
// (bank b, plane p at +16 + 8b + 4p) out.
constexpr size_t channel_at = 0, leb_at = 4, answer_from = 8;
constexpr size_t state_at = 8, retired_at = 12, bitmaps_at = 16;
constexpr uint32_t max_banks = 12, max_pads = 32;
constexpr uint32_t state_good = 0, state_retired = 1, state_bad = 2;

bool listed(const Json::Value &list, uint32_t leb) {
    if (!list.isArray()) {
        return false;
    }
    for (const Json::Value &v : list) {
        if (v.isUInt() && v.asUInt() == leb) {
            return true;
        }
    }
    return false;
}

}  // namespace

ZCDSIM_REQUEST(0x40706805, leb_info, zcdsim::Access::read_only) {
    const Json::Value &card = req.card();
    if (!zcdsim::card::media_ready(card)) {
        return EIO;
    }
    const uint32_t leb = req.rec.u16(leb_at);
    const zcdsim::card::Geometry g = zcdsim::card::geometry(req);
    if (req.rec.u32(channel_at) >= zcdsim::card::u64(card, "channels", 1) ||
        leb >= g.erase_blocks) {
        return EINVAL;
    }
    const Json::Value &lebs = card["lebs"];
    const bool bad = listed(lebs["bad"], leb);
    const bool retired = listed(lebs["retired"], leb);
    zcdsim::Record &r = req.rec;
    zcdsim::card::clear_from(r, answer_from);
    r.put_u32(state_at, bad ? state_bad : retired ? state_retired : state_good);
    r.put_u32(retired_at, retired ? 1 : 0);
    if (bad && g.banks > 0 && g.planes > 0 && g.total_pads > 0 && g.total_pads <= max_pads) {
        const uint32_t bank = leb % (g.banks < max_banks ? g.banks : max_banks);
        r.put_u32(bitmaps_at + 8 * bank, 1u << (leb % g.total_pads));
    }
    return 0;
}
