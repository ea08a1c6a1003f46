// The card's run state as the status request ('h'21) reports it, and what the state allows.
//
// The card's "state" names where it is: detached, attaching, attached, detaching, busy (a
// format or erase runs: attached with the low-level operation word 2), minimal (the driver
// loaded the card in minimal mode), failed or shutdown. Its "status" section can override
// every word of the answer. A state change that takes time is a "transition" (a job that
// status queries step): each status query moves it one step through its phases, and the
// last step puts the card into the target state. The progress word rises within each phase
// (from 0 towards 100) and starts again with the next one. A card found "attaching" or
// "detaching" runs such a transition to attached or detached by itself (unless its
// "transition_polls" is 0, which holds it in that state). Steps count status queries rather
// than time, so the phases come out the same in every process and under every clock.
//
// A low-level format is a transition too (a "job"): the card stays detached, reports the
// low-level operation word 2 with a rising progress while it runs, and when it ends leaves
// the job's errno in the status word of the last finished operation (status.op_errno).
#pragma once

#include <json/value.h>

#include <cstdint>

namespace zcdsim::card {

enum class RunState { detached, attaching, attached, detaching, busy, minimal, failed, shutdown };

// The card's state ("state" text; an unknown or missing text counts as attached).
RunState run_state(const Json::Value &card);
const char *run_state_name(RunState state);
// Parses a state name; false for an unknown one.
bool parse_run_state(const char *name, RunState &out);

// The words of the status record.
struct Status {
    uint32_t code = 0;         // driver state code
    int32_t progress = 0;      // progress of the running client operation, percent
    int32_t op_errno = 0;      // errno of the last finished low-level operation
    uint32_t mode_word = 0;    // low-level operation state, 2 while a format or erase runs
    uint32_t reason_bits = 0;  // minimal-mode reasons, driver bits
    uint8_t minimal = 0;       // minimal-mode flag
};

// Driver state codes.
namespace code {
constexpr uint32_t detached = 1;
constexpr uint32_t attach_phase_1 = 2, attach_phase_2 = 4, attach_phase_3 = 5;
constexpr uint32_t attached = 6;
constexpr uint32_t detaching = 7;
constexpr uint32_t shutdown = 8;
constexpr uint32_t failed = 10;
}  // namespace code
constexpr uint32_t mode_word_busy = 2;

// The status the card answers now. When a transition runs, the query takes one step of it
// (CARD changes, and CHANGED becomes true: the caller must write the state back).
Status query_status(Json::Value &card, bool &changed);
// True when a status query would change CARD (a transition runs or is about to start).
bool query_moves(const Json::Value &card);

// Starts a transition of CARD to TARGET (attached: three attach phases; detached: the detach
// phase; other targets: one step), each phase lasting "transition_polls" status queries (the
// card's key, 2 by default). The card is attaching or detaching (for other targets: in the
// target state) at once, and reports the phases from the next status query on.
void begin_transition(Json::Value &card, RunState target);
bool in_transition(const Json::Value &card);

// Starts the low-level operation job of a detached card: "transition_polls" status queries
// (2 by default) with state code 1, operation word 2 and a rising progress, then the card
// is detached again with END_ERRNO as the errno of the finished operation.
void begin_low_level_job(Json::Value &card, int32_t end_errno);

// What the state allows: requests about the media (LEB totals and counts, format
// information) need a card that is neither in minimal mode, failed nor shut down.
bool media_ready(const Json::Value &card);
// The groomer runs only on an attached card (busy counts as attached).
bool attached(const Json::Value &card);

}  // namespace zcdsim::card
