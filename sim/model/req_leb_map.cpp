// LEB-map check ('h'41): does the card keep a persistent LEB map.
//
// Record: 8 bytes both ways, u32 +0 channel index in, u32 +4 answer (non-zero: a persistent
// LEB map exists). Card key "leb_map" (1 by default; 0: none). A channel index at or above
// the card's "channels" answers EINVAL.
#include <cerrno>

#include "card_model.hpp"
#include "request.hpp"

namespace {

constexpr size_t channel_at = 0, answer_at = 4;

}  // namespace

ZCDSIM_REQUEST(0xc0086829, leb_map_check, zcdsim::Access::read_only) {
    const Json::Value &card = req.card();
    if (req.rec.u32(channel_at) >= zcdsim::card::u64(card, "channels", 1)) {
        return EINVAL;
    }
    req.rec.put_u32(answer_at, zcdsim::card::u64(card, "leb_map", 1) != 0 ? 1 : 0);
    return 0;
}
