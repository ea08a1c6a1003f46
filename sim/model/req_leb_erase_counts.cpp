// Per-LEB erase counts ('h'136): one u32 per LEB, LEB 0 first, for as many LEBs as the
// caller's table holds.
//
// Card keys: "erase_counts" [count of LEB 0, count of LEB 1, ...]. LEBs past the list (or
// every LEB without one) count 1000 + (LEB x 37) mod 500, so neighbouring LEBs differ.
#include <cerrno>

#include "card_model.hpp"
#include "card_state.hpp"
#include "request.hpp"

namespace {

// 16 + 4n bytes: u32 +0 zero, u32 +4 n in, n u32 counts from +16 out. The real length of
// the record comes from n (model/lengths.cpp), so the answer never passes the caller's table.
constexpr size_t count_at = 4, counts_from = 16;

}  // namespace

uint32_t zcdsim::card::erase_count(const Json::Value &card, uint32_t leb) {
    const Json::Value &counts = card["erase_counts"];
    if (counts.isArray() && leb < counts.size() && counts[leb].isUInt()) {
        return counts[leb].asUInt();
    }
    return 1000 + (leb * 37) % 500;
}

ZCDSIM_REQUEST(0x80106888, leb_erase_counts, zcdsim::Access::read_only) {
    const Json::Value &card = req.card();
    if (!zcdsim::card::media_ready(card)) {
        return EIO;
    }
    zcdsim::Record &r = req.rec;
    const uint32_t n = r.u32(count_at);
    for (uint32_t leb = 0; leb < n; ++leb) {
        r.put_u32(counts_from + 4 * size_t{leb}, zcdsim::card::erase_count(card, leb));
    }
    return 0;
}
