// The card's run state: the status record per state, the transitions that status queries
// drive, what each state lets the media requests answer, and state shared across processes.
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "card_calls.hpp"
#include "zcdsim_fixture.hpp"

namespace {

using namespace cardtest;

class CardState : public zcdsim::test::SimTest {};

// Status record offsets.
constexpr size_t st_code = 4, st_progress = 8, st_op_errno = 20, st_mode = 24, st_reason = 28,
                 st_minimal = 32;

struct StatusWords {
    uint32_t code;
    int32_t progress;
    uint32_t mode;
    uint32_t reason;
    uint8_t minimal;
};

StatusWords status_of(int node) {
    Rec in(40, 0xee);
    in.put(0, 4, 0);  // channel 0; everything else must be overwritten
    const Answer a = ask(node, req::status, in);
    EXPECT_EQ(a.err, 0);
    return {a.rec.u32(st_code), a.rec.s32(st_progress), a.rec.u32(st_mode), a.rec.u32(st_reason),
            a.rec.u8(st_minimal)};
}

TEST_F(CardState, StatusRecordFollowsTheProfileState) {
    struct Case {
        const char *state;
        const char *status;  // the card's "status" overrides, or null
        StatusWords want;
    } cases[] = {
        {"\"attached\"", nullptr, {6, 0, 0, 0, 0}},
        {"\"detached\"", nullptr, {1, 0, 0, 0, 0}},
        {"\"minimal\"", nullptr, {1, 0, 0, 1, 1}},
        {"\"minimal\"", R"({"minimal_reason": 6})", {1, 0, 0, 6, 1}},
        {"\"busy\"", nullptr, {6, 0, 2, 0, 0}},
        {"\"failed\"", nullptr, {10, 0, 0, 0, 0}},
        {"\"shutdown\"", nullptr, {8, 0, 0, 0, 0}},
        {"\"attached\"", R"({"code": 3, "progress": -5})", {3, -5, 0, 0, 0}},
        {"\"attached\"", R"({"mode_word": 2, "code": 6})", {6, 0, 2, 0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.state) + (c.status ? c.status : ""));
        ASSERT_TRUE(set_card(0, "state", c.state));
        ASSERT_TRUE(set_card(0, "status", c.status ? c.status : "null"));
        const StatusWords s = status_of(0);
        EXPECT_EQ(s.code, c.want.code);
        EXPECT_EQ(s.progress, c.want.progress);
        EXPECT_EQ(s.mode, c.want.mode);
        EXPECT_EQ(s.reason, c.want.reason);
        EXPECT_EQ(s.minimal, c.want.minimal);
    }
    // The other cards keep their own state.
    EXPECT_EQ(status_of(1).code, 6u);
}

TEST_F(CardState, StatusCarriesTheLowLevelErrnoAndRefusesAChannelTheCardLacks) {
    ASSERT_TRUE(set_card(0, "status", R"({"op_errno": 5})"));
    const Answer ok = ask(0, req::status);
    ASSERT_EQ(ok.err, 0);
    EXPECT_EQ(ok.rec.s32(st_op_errno), 5);
    Rec in(40);
    in.put(0, 4, 1);
    EXPECT_EQ(ask(0, req::status, in).err, EINVAL);
}

TEST_F(CardState, AttachingCardMovesThroughItsPhasesWithEachStatusQuery) {
    ASSERT_TRUE(set_card(0, "transition_polls", "2"));
    ASSERT_TRUE(set_card(0, "state", "\"attaching\""));
    // The progress word counts within each phase and starts again with the next one.
    const struct {
        uint32_t code;
        int32_t progress;
    } steps[] = {{2, 33}, {2, 66}, {4, 33}, {4, 66}, {5, 33}, {5, 66}};
    for (const auto &want : steps) {
        const StatusWords s = status_of(0);
        EXPECT_EQ(s.code, want.code);
        EXPECT_EQ(s.progress, want.progress);
        EXPECT_EQ(card_json(0, "state"), "\"attaching\"");
    }
    const StatusWords done = status_of(0);
    EXPECT_EQ(done.code, 6u);
    EXPECT_EQ(done.progress, 0);
    EXPECT_EQ(card_json(0, "state"), "\"attached\"");
    EXPECT_EQ(card_json(0, "transition"), "");
}

TEST_F(CardState, DetachingCardEndsDetachedAndAHeldStateStays) {
    ASSERT_TRUE(set_card(1, "transition_polls", "1"));
    ASSERT_TRUE(set_card(1, "state", "\"detaching\""));
    EXPECT_EQ(status_of(1).code, 7u);
    EXPECT_EQ(status_of(1).code, 1u);
    EXPECT_EQ(card_json(1, "state"), "\"detached\"");

    // "transition_polls" 0 holds the card in its phase, with the profile's progress.
    ASSERT_TRUE(set_card(2, "transition_polls", "0"));
    ASSERT_TRUE(set_card(2, "status", R"({"progress": 40})"));
    ASSERT_TRUE(set_card(2, "state", "\"attaching\""));
    for (int i = 0; i < 4; ++i) {
        const StatusWords s = status_of(2);
        EXPECT_EQ(s.code, 2u);
        EXPECT_EQ(s.progress, 40);
    }
}

// An attach or detach request returns when the change is done; while it waits, the status
// queries of another thread step the change and see each phase with its progress.
TEST_F(CardState, AttachAndDetachRunWhileStatusQueriesWatchThem) {
    struct Case {
        const char *from;
        uint32_t request;
        std::vector<std::pair<uint32_t, int32_t>> phases;  // code and progress seen
        uint32_t start_code, end_code;
    } cases[] = {
        {"\"detached\"", req::attach, {{2, 33}, {2, 66}, {4, 33}, {4, 66}, {5, 33}, {5, 66}}, 1, 6},
        {"\"attached\"", req::detach, {{7, 33}, {7, 66}}, 6, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.request);
        ASSERT_TRUE(set_card(0, "transition_polls", "2"));
        ASSERT_TRUE(set_card(0, "state", c.from));
        std::atomic<bool> returned{false};
        std::atomic<int> err{-1};
        std::thread worker([&] {
            err = ask(0, c.request).err;
            returned = true;
        });
        std::vector<std::pair<uint32_t, int32_t>> seen;
        while (!returned) {
            const StatusWords s = status_of(0);
            if (s.code != c.start_code && s.code != c.end_code &&
                (seen.empty() || seen.back() != std::pair{s.code, s.progress})) {
                seen.emplace_back(s.code, s.progress);
            }
            std::this_thread::yield();
        }
        worker.join();
        EXPECT_EQ(err, 0);
        // The watcher may miss the first step (taken before the request began to wait) but
        // no later one: each of its queries is a step.
        ASSERT_FALSE(seen.empty());
        ASSERT_LE(seen.size(), c.phases.size());
        const std::vector<std::pair<uint32_t, int32_t>> tail(
            c.phases.end() - static_cast<std::ptrdiff_t>(seen.size()), c.phases.end());
        EXPECT_EQ(seen, tail);
        EXPECT_EQ(status_of(0).code, c.end_code);
        EXPECT_EQ(card_json(0, "transition"), "");
    }
}

// Without anyone asking for the status, the waiting request steps the change itself.
TEST_F(CardState, AnUnwatchedAttachEndsOnItsOwn) {
    ASSERT_TRUE(set_card(0, "state", "\"detached\""));
    EXPECT_EQ(ask(0, req::attach).err, 0);
    EXPECT_EQ(card_json(0, "state"), "\"attached\"");
    EXPECT_EQ(card_json(0, "transition"), "");
    EXPECT_EQ(ask(0, req::detach).err, 0);
    EXPECT_EQ(card_json(0, "state"), "\"detached\"");
}

TEST_F(CardState, EachScenarioAnswersConsistentlyAcrossRequests) {
    struct Case {
        const char *scenario;
        StatusWords status;
        int media_err;            // 'h'28, 'h'114 and 'h'77
        uint8_t groomer_on;       // 'h'99 +0
        bool formatted;           // 'h'77 +0 not 0
        uint32_t throttle_state;  // 'h'40 +0
        uint32_t thermal_reason;  // 'h'25 +44
        uint32_t alert;           // 'h'52 alert type
    } cases[] = {
        {"attached", {6, 0, 0, 0, 0}, 0, 1, true, 0, 0, 0},
        {"detached", {1, 0, 0, 0, 0}, 0, 0, true, 0, 0, 0},
        {"attaching", {2, 40, 0, 0, 0}, 0, 0, true, 0, 0, 0},
        {"minimal", {1, 0, 0, 6, 1}, EIO, 0, false, 0, 0, 0},
        {"busy", {6, 0, 2, 0, 0}, 0, 1, true, 0, 0, 0},
        {"failed", {10, 0, 0, 0, 0}, EIO, 0, false, 0, 0, 0},
        {"throttled", {6, 0, 0, 0, 0}, 0, 1, true, 1, 1, 8},  // hot: over-temperature alert
        {"unformatted", {6, 0, 0, 0, 0}, 0, 1, false, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.scenario);
        start();
        ASSERT_TRUE(apply_scenario(0, c.scenario));
        const StatusWords s = status_of(0);
        EXPECT_EQ(s.code, c.status.code);
        EXPECT_EQ(s.progress, c.status.progress);
        EXPECT_EQ(s.mode, c.status.mode);
        EXPECT_EQ(s.reason, c.status.reason);
        EXPECT_EQ(s.minimal, c.status.minimal);

        EXPECT_EQ(ask(0, req::leb_totals).err, c.media_err);
        Rec count(16);
        count.put(8, 4, 16);
        EXPECT_EQ(ask(0, req::good_lebs, count).err, c.media_err);
        const Answer f = ask(0, req::format_info);
        EXPECT_EQ(f.err, c.media_err);
        EXPECT_EQ(f.err == 0 && f.rec.u16(0) != 0, c.formatted);
        const Answer g = ask(0, req::groomer);
        ASSERT_EQ(g.err, 0);
        EXPECT_EQ(g.rec.u8(0), c.groomer_on);
        EXPECT_EQ(g.rec.u32(4) != 0, c.groomer_on != 0);  // a stopped groomer has no state
        EXPECT_EQ(ask(0, req::throttling).rec.u32(0), c.throttle_state);
        EXPECT_EQ(ask(0, req::power_thermal).rec.u32(44), c.thermal_reason);
        EXPECT_EQ(ask(0, req::sensor).rec.u32(0), c.alert);
    }
    EXPECT_FALSE(apply_scenario(0, "no such scenario"));
}

// Runs FN in a child process (attached to the same state directory) and waits for it.
template <typename Fn>
int in_child(Fn fn) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::_exit(fn() ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(CardState, StateChangesOfOneProcessAreSeenByAnother) {
    ASSERT_TRUE(set_card(0, "transition_polls", "1"));
    ASSERT_TRUE(set_card(0, "state", "\"attaching\""));
    EXPECT_EQ(status_of(0).code, 2u);
    // The child takes the next step; this process then sees the one after it.
    EXPECT_EQ(in_child([] { return ask(0, req::status).rec.u32(st_code) == 4; }), 0);
    EXPECT_EQ(status_of(0).code, 5u);

    Rec set(16);
    set.put(0, 1, 1);
    set.put(8, 8, 1700000000);
    EXPECT_EQ(in_child([set] { return ask(2, req::lifetime_set, set).err == 0; }), 0);
    const Answer got = ask(2, req::lifetime_get);
    ASSERT_EQ(got.err, 0);
    EXPECT_EQ(got.rec.u8(0), 0u);  // the disabled flag: enabled now
    EXPECT_EQ(got.rec.s64(8), 1700000000);
}

}  // namespace
