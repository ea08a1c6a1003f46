// Detach start ('h'151) and detach ('h'150): the driver takes an attached card out of
// service.
//
// 'h'151: 4 bytes, a u32 that is 0 on the way in; the driver writes the answer back and its
// low byte is the ready flag (non-zero: ready to detach). An attached card answers not
// ready for the first "detach.not_ready" queries (card key, 0 by default; each such answer
// counts it down), then ready; a card running a format or erase (busy) is never ready.
// 'h'150: 4 bytes, the u32 value 0. It returns when the detach is done: the card starts its
// detach phase (card::begin_transition), which status queries step while the request waits
// (as for attach, req_attach.cpp); then it answers detached and its block devices leave
// /proc/trelvan (req_attach_proc.hpp).
//
// Choices: 'h'151 and 'h'150 on a card that is detached (minimal mode included) answer
// EINVAL; failed or shut down EIO; 'h'150 on a busy, attaching or detaching card EBUSY.
// Busy answers for a number of calls are injected as faults.
#include <cerrno>
#include <utility>

#include "card_model.hpp"
#include "card_state.hpp"
#include "req_attach_proc.hpp"
#include "request.hpp"

namespace {

using zcdsim::card::RunState;

constexpr size_t word_at = 0;

// The errno for a card that cannot be detached at all, else 0.
int not_detachable(const Json::Value &card) {
    const RunState state = zcdsim::card::run_state(card);
    if (state == RunState::failed || state == RunState::shutdown) {
        return EIO;
    }
    if (state == RunState::detached || state == RunState::minimal) {
        return EINVAL;
    }
    return 0;
}

}  // namespace

ZCDSIM_REQUEST(0x40046897, detach_start, zcdsim::Access::writes_state) {
    Json::Value &card = req.card();
    if (const int refused = not_detachable(card)) {
        return refused;
    }
    uint32_t ready = 1;
    if (zcdsim::card::run_state(card) != RunState::attached || zcdsim::card::in_transition(card)) {
        ready = 0;
    } else if (const uint64_t pending =
                   zcdsim::card::u64(std::as_const(card)["detach"], "not_ready");
               pending > 0) {
        card["detach"]["not_ready"] = Json::UInt64(pending - 1);
        req.changed();
        ready = 0;
    }
    req.rec.put_u32(word_at, ready);
    return 0;
}

ZCDSIM_REQUEST(0x40046896, detach, zcdsim::Access::writes_state) {
    Json::Value &card = req.card();
    if (const int refused = not_detachable(card)) {
        return refused;
    }
    if (zcdsim::card::run_state(card) != RunState::attached || zcdsim::card::in_transition(card)) {
        return EBUSY;
    }
    zcdsim::card::begin_transition(card, RunState::detached);
    req.awaits_transition = true;
    req.after_transition = [](zcdsim::System &sys, int node) {
        zcdsim::card::write_block_device_entries(sys, node, false);
    };
    req.changed();
    return 0;
}
