// Attach ('h'149): the driver scans a detached card and brings it into service.
//
// Record: 4 bytes written, the u32 flags word (0x01 every VSU online, 0x04 rescan, 0x08
// clean only, 0x20, 0x40); the request log shows it. The request returns when the attach
// is done, as the driver's does: the card starts its three attach phases
// (card::begin_transition) and the request waits, with the state unlocked, while status
// queries from other threads or processes step the phases (a progress bar sees them move);
// when nobody queries, the waiting request steps them itself. Once attached, its block
// devices show in /proc/trelvan (req_attach_proc.hpp).
//
// Choices: a card in minimal mode, failed or shut down answers EIO; any other card that is
// not detached answers EBUSY. The errnos an attach can meet (ENOENT for an old data format,
// EAGAIN when a clean-only attach needs a full scan, EBUSY) are injected as faults.
#include <cerrno>

#include "card_model.hpp"
#include "card_state.hpp"
#include "req_attach_proc.hpp"
#include "request.hpp"

ZCDSIM_REQUEST(0x40046895, attach, zcdsim::Access::writes_state) {
    using zcdsim::card::RunState;
    Json::Value &card = req.card();
    const RunState state = zcdsim::card::run_state(card);
    if (!zcdsim::card::media_ready(card)) {
        return EIO;
    }
    if (state != RunState::detached || zcdsim::card::in_transition(card)) {
        return EBUSY;
    }
    zcdsim::card::begin_transition(card, RunState::attached);
    req.awaits_transition = true;
    req.after_transition = [](zcdsim::System &sys, int node) {
        zcdsim::card::write_block_device_entries(sys, node, true);
    };
    req.changed();
    return 0;
}
