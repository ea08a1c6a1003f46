// Reserve query ('h'110): how many packets of the media are free for the reserve, and the
// share of the media in active use.
//
// Card keys: "reserve" {packets_available, active_valid 1, active_pct 0}. Without
// "packets_available" the card answers the packets of its whole media counted in
// 512-byte units (erase blocks x block bytes / 512), more than any format requires, so a
// card that sets nothing reports a full reserve.
#include <cerrno>

#include "card_model.hpp"
#include "card_state.hpp"
#include "request.hpp"

namespace {

// 16 bytes: u64 +0 packets available, u8 +8 bit 0 active percentage valid, u8 +10 active
// media percentage.
constexpr size_t available_at = 0, flags_at = 8, active_pct_at = 10;

}  // namespace

ZCDSIM_REQUEST(0x4010686e, reserve_query, zcdsim::Access::read_only) {
    const Json::Value &card = zcdsim::card::card_of(req);
    if (!zcdsim::card::media_ready(card)) {
        return EIO;
    }
    const Json::Value &reserve = card["reserve"];
    const zcdsim::card::Geometry g = zcdsim::card::geometry(req);
    const uint64_t whole = uint64_t{g.erase_blocks} * g.block_bytes / 512;
    zcdsim::Record &r = req.rec;
    r.zero(0, r.size());
    r.put_u64(available_at, zcdsim::card::u64(reserve, "packets_available", whole));
    r.put_u8(flags_at, zcdsim::card::u64(reserve, "active_valid", 1) != 0 ? 1 : 0);
    r.put_u8(active_pct_at, static_cast<uint8_t>(zcdsim::card::u64(reserve, "active_pct", 0)));
    return 0;
}
