// The locator light ('h'17): u32 +0 operation (0 off, 1 on, 2 query, answered in the same
// word), u32 +4 zero. The state is the card's "beacon" and lasts across processes.
#include <cerrno>

#include "request.hpp"

namespace {
constexpr size_t beacon_op = 0;
constexpr uint32_t op_off = 0, op_on = 1, op_query = 2;
// A query reads only; only setting the light may change the state.
bool beacon_sets(const zcdsim::System &, int, const zcdsim::Record &rec) {
    return rec.u32(beacon_op) != op_query;
}
}  // namespace

ZCDSIM_REQUEST_WRITING_WHEN(0xc0086811, beacon, beacon_sets) {
    const uint32_t op = req.rec.u32(beacon_op);
    Json::Value &card = req.card();
    if (op == op_query) {
        req.rec.put_u32(beacon_op, zcdsim::json_u32(card, "beacon", 0) ? 1 : 0);
        return 0;
    }
    if (op != op_off && op != op_on) {
        return EINVAL;
    }
    if (zcdsim::json_u32(card, "beacon", 0) != op) {
        card["beacon"] = op;
        req.changed();
    }
    return 0;
}
