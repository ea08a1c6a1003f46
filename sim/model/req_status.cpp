// Device status ('h'21): the card's run state, the progress of a running client operation,
// the low-level operation word and the minimal-mode reasons (see card_state.hpp).
//
// Card keys: "state", "status" {code, progress, op_errno, mode_word, minimal, minimal_reason},
// "transition" (written by the state changes), "transition_polls".
#include <cerrno>

#include "card_model.hpp"
#include "card_state.hpp"
#include "request.hpp"

namespace {

// 40 bytes, both ways: u32 +0 channel index in; the rest answered.
constexpr size_t channel_at = 0;
constexpr size_t answer_from = 4;
constexpr size_t code_at = 4, progress_at = 8, op_errno_at = 20, mode_word_at = 24, reason_at = 28,
                 minimal_at = 32;

}  // namespace

namespace {
bool status_moves(const zcdsim::System &sys, int node, const zcdsim::Record &) {
    return zcdsim::card::query_moves(sys.card(node));
}
}  // namespace

// Writes state only while a transition runs: a query then moves it on.
ZCDSIM_REQUEST_WRITING_WHEN(0xc0286815, status, status_moves) {
    Json::Value &card = req.card();
    if (req.rec.u32(channel_at) >= zcdsim::card::u64(card, "channels", 1)) {
        return EINVAL;
    }
    bool changed = false;
    const zcdsim::card::Status s = zcdsim::card::query_status(card, changed);
    if (changed) {
        req.changed();
    }
    zcdsim::Record &r = req.rec;
    zcdsim::card::clear_from(r, answer_from);
    r.put_u32(code_at, s.code);
    r.put_s32(progress_at, s.progress);
    r.put_s32(op_errno_at, s.op_errno);
    r.put_u32(mode_word_at, s.mode_word);
    r.put_u32(reason_at, s.reason_bits);
    r.put_u8(minimal_at, s.minimal);
    return 0;
}
