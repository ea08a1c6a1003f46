// The card's run state, its status words and its transitions.
#include "card_state.hpp"

#include <cstring>
#include <utility>

#include "card_model.hpp"

namespace zcdsim::card {

namespace {

// Turns a card's JSON object into the words of the status answer and moves the card between run
// states. A fixed table gives each state its text and default words, and the text in card["state"]
// is looked up there. A running change lives in the card's "transition" object as target, phase
// codes, queries per phase and steps done: begin_transition writes it, query_status steps it and
// removes it at the end. While it runs, its phases decide the answer and the "status" section is
// not consulted. Nothing is kept outside the document, so a caller that loses a changed card also
// loses the step.
struct StateRow {
    RunState state;
    const char *name;
    uint32_t code;       // driver state code reported in this state
    uint32_t mode_word;  // low-level operation word
    uint8_t minimal;     // minimal-mode flag
};

// A minimal-mode card reports itself detached; the flag is what tells it apart.
constexpr StateRow state_rows[] = {
    {RunState::detached, "detached", code::detached, 0, 0},
    {RunState::attaching, "attaching", code::attach_phase_1, 0, 0},
    {RunState::attached, "attached", code::attached, 0, 0},
    {RunState::detaching, "detaching", code::detaching, 0, 0},
    {RunState::busy, "busy", code::attached, mode_word_busy, 0},
    {RunState::minimal, "minimal", code::detached, 0, 1},
    {RunState::failed, "failed", code::failed, 0, 0},
    {RunState::shutdown, "shutdown", code::shutdown, 0, 0},
};

// Falls back to index 2, the attached row, for a value the table lacks; reordering the rows would
// change that fallback.
const StateRow &row_of(RunState s) {
    for (const StateRow &r : state_rows) {
        if (r.state == s) {
            return r;
        }
    }
    return state_rows[2];
}

// Reason of a minimal-mode card that names none: the firmware does not suit the driver.
constexpr uint32_t default_minimal_reason = 0x1;
// Queries per phase. With 2, an attach answers six queries from its three phases, and the seventh
// finds it finished and answers attached.
constexpr uint32_t default_transition_polls = 2;

const uint32_t attach_phases[] = {code::attach_phase_1, code::attach_phase_2, code::attach_phase_3};
const uint32_t detach_phases[] = {code::detaching};

}  // namespace

RunState run_state(const Json::Value &card) {
    RunState s = RunState::attached;
    const Json::Value &v = card["state"];
    if (v.isString()) {
        parse_run_state(v.asCString(), s);
    }
    return s;
}

const char *run_state_name(RunState state) {
    return row_of(state).name;
}

// Writes out only on a match, so callers load their fallback into it first and may ignore the
// result. A null name matches nothing.
bool parse_run_state(const char *name, RunState &out) {
    for (const StateRow &r : state_rows) {
        if (name != nullptr && std::strcmp(r.name, name) == 0) {
            out = r.state;
            return true;
        }
    }
    return false;
}

bool in_transition(const Json::Value &card) {
    return card["transition"].isObject();
}

// Replaces a transition that is already there, so its step count starts again at 0. Only attached
// and detached have a passing state; any other target is entered at once, with its own code as the
// single phase.
void begin_transition(Json::Value &card, RunState target) {
    Json::Value t(Json::objectValue);
    t["to"] = run_state_name(target);
    Json::Value phases(Json::arrayValue);
    RunState passing = target;
    if (target == RunState::attached) {
        passing = RunState::attaching;
        for (uint32_t c : attach_phases) {
            phases.append(c);
        }
    } else if (target == RunState::detached) {
        passing = RunState::detaching;
        for (uint32_t c : detach_phases) {
            phases.append(c);
        }
    } else {
        phases.append(row_of(target).code);
    }
    t["phases"] = phases;
    // Copied from the card at the start, so a later edit of "transition_polls" does not change a
    // running transition. A 0 is stored as it is and read as 1 by query_status.
    t["polls"] = static_cast<Json::UInt>(u64(card, "transition_polls", default_transition_polls));
    t["done"] = 0;
    card["transition"] = t;
    card["state"] = run_state_name(passing);
}

// Lets begin_transition fill in target, polls and step count, then replaces the phases with the
// single detached code and adds the two keys only a job has.
void begin_low_level_job(Json::Value &card, int32_t end_errno) {
    begin_transition(card, RunState::detached);
    Json::Value &t = card["transition"];
    Json::Value phases(Json::arrayValue);
    phases.append(code::detached);
    t["phases"] = phases;
    t["mode_word"] = mode_word_busy;
    t["end_errno"] = end_errno;
    // The card never leaves the detached state; a new job forgets the last one's errno.
    card["state"] = run_state_name(RunState::detached);
    if (card["status"].isObject()) {
        card["status"]["op_errno"] = 0;
    }
}

namespace {

// A card found attaching or detaching finishes that change, unless its profile holds it
// there ("transition_polls" 0).
bool finishes_by_itself(const Json::Value &card, RunState state, bool moving) {
    return !moving && (state == RunState::attaching || state == RunState::detaching) &&
           u64(card, "transition_polls", default_transition_polls) != 0;
}

}  // namespace

// Tests the same two conditions as query_status without touching the card. They must stay in step,
// or a query that changes the card would be announced as a plain read.
bool query_moves(const Json::Value &card) {
    return in_transition(card) || finishes_by_itself(card, run_state(card), false);
}

Status query_status(Json::Value &card, bool &changed) {
    const RunState state = run_state(card);
    const StateRow &row = row_of(state);
    Status s;
    s.code = row.code;
    s.mode_word = row.mode_word;
    s.minimal = row.minimal;
    s.reason_bits = row.minimal ? default_minimal_reason : 0;

    bool moving = in_transition(card);
    // The transition starts and takes its first step within this same query, so a card found
    // attaching already answers with the first phase code.
    if (finishes_by_itself(card, state, moving)) {
        begin_transition(card,
                         state == RunState::attaching ? RunState::attached : RunState::detached);
        changed = true;
        moving = true;
    }
    if (moving) {
        Json::Value &t = card["transition"];
        // Read through a const reference because the non-const operator[] would insert a null
        // "phases" member when the key is missing.
        const Json::Value &phases = std::as_const(t)["phases"];
        uint64_t polls = u64(t, "polls", default_transition_polls);
        // Keeps the division and the remainder below from dividing by zero.
        if (polls == 0) {
            polls = 1;
        }
        // With 2 polls and the attach phases the total is 6: steps 0 and 1 report code 2, steps 2
        // and 3 code 4, steps 4 and 5 code 5.
        const uint64_t total = polls * (phases.empty() ? 1 : phases.size());
        const uint64_t done = u64(t, "done");
        if (done >= total) {
            RunState target = RunState::attached;
            parse_run_state(text(t, "to").c_str(), target);
            card["state"] = run_state_name(target);
            // Only a low-level job carries this key. It goes into the "status" section, from where
            // the nested call below reads it into the same answer.
            if (t.isMember("end_errno")) {
                card["status"]["op_errno"] = static_cast<Json::Int>(s64(t, "end_errno"));
            }
            card.removeMember("transition");
            changed = true;
            // Answers from the state just reached, so the finishing query never reports a stale
            // phase. The nesting stops because the transition is now gone, or has been started
            // afresh at step 0.
            return query_status(card, changed);
        }
        // Stays inside the array because done is below total here.
        const Json::ArrayIndex phase = static_cast<Json::ArrayIndex>(done / polls);
        s.code = phases.empty() ? s.code : static_cast<uint32_t>(phases[phase].asUInt());
        s.mode_word = static_cast<uint32_t>(u64(t, "mode_word", 0));
        s.minimal = 0;
        s.reason_bits = 0;
        // The progress word belongs to the phase: each phase counts from 0 towards 100 (an
        // attach's reader maps its three phases onto 0-10, 10-20 and 20-100 percent).
        s.progress = static_cast<int32_t>((done % polls + 1) * 100 / (polls + 1));
        // Counted after the answer is formed. With 2 polls the progress reads 33 and then 66 in
        // each phase, and it stays below 100 for every poll count.
        t["done"] = static_cast<Json::UInt64>(done + 1);
        changed = true;
        return s;
    }

    // The profile's own words win over what the state implies.
    const Json::Value &over = std::as_const(card)["status"];
    // Each key overrides on its own: a "minimal" of 1 on an attached card raises the flag but
    // leaves the reason bits at 0 unless "minimal_reason" is given too.
    if (over.isObject()) {
        s.code = static_cast<uint32_t>(u64(over, "code", s.code));
        s.progress = static_cast<int32_t>(s64(over, "progress", s.progress));
        s.op_errno = static_cast<int32_t>(s64(over, "op_errno", s.op_errno));
        s.mode_word = static_cast<uint32_t>(u64(over, "mode_word", s.mode_word));
        s.reason_bits = static_cast<uint32_t>(u64(over, "minimal_reason", s.reason_bits));
        s.minimal = static_cast<uint8_t>(u64(over, "minimal", s.minimal));
    }
    return s;
}

// A "status" section that sets the minimal flag blocks the media just as the minimal state does.
// Detached and changing cards pass.
bool media_ready(const Json::Value &card) {
    const RunState s = run_state(card);
    const Json::Value &over = card["status"];
    const bool flagged = over.isObject() && u64(over, "minimal", 0) != 0;
    return !flagged && s != RunState::minimal && s != RunState::failed && s != RunState::shutdown;
}

// The transition check matters for a target such as busy, whose state text is set at once although
// its single step is still to be answered.
bool attached(const Json::Value &card) {
    const RunState s = run_state(card);
    return (s == RunState::attached || s == RunState::busy) && !in_transition(card);
}

}  // namespace zcdsim::card
