// Attach ('h'149): the driver scans a detached card and brings it into service.
//
// Record: 4 bytes written, the u32 flags word (0x01 every VSU online, 0x04 rescan, 0x08
// clean only, 0x20, 0x40); the request log shows it. The request returns when the attach
// is done: the card runs its three attach phases (card::begin_transition) to the end inside
// the request and answers attached afterwards, with its block devices shown in
// /proc/trelvan (req_attach_proc.hpp). A status query cannot overtake a running request
// here (the model answers one request at a time), so a test that wants to see a phase sets
// the card's "status" words instead.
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
    zcdsim::card::finish_transition(card);
    zcdsim::card::write_block_device_entries(req.sys, req.node, true);
    req.changed();
    return 0;
}
