// The XSVF player's commands, TAP walks, shifts, retries, waits and progress against the
// simulated TAP.
#include <gmock/gmock.h>

#include <climits>

#include "jtag_fixture.hpp"
#include "zarn/handles/update/xsvf_state.hpp"

namespace zarn::test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

constexpr std::uint8_t RESET = 0, IDLE = 1, DRSELECT = 2, DRCAPTURE = 3, DREXIT1 = 5, DRPAUSE = 6,
                       DREXIT2 = 7, DRUPDATE = 8;

struct command_case {
    const char *name;
    bytes_t stream;
    std::string output;  // empty: the play succeeds
    std::vector<std::uint64_t> sleeps_ms;
};

class XsvfCommandTest : public JtagTest, public ::testing::WithParamInterface<command_case> {};

TEST_P(XsvfCommandTest, PlaysAsTheFormatSays) {
    const command_case &c = GetParam();
    const play_result r = play(c.stream);
    EXPECT_EQ(r.output, c.output);
    EXPECT_EQ(r.answer, c.output.empty() ? 0 : -1);
    EXPECT_EQ(r.programmed, c.output.empty() ? 1u : 0u);
    EXPECT_EQ(r.enable, 0u);
    EXPECT_EQ(r.sleeps_ms, c.sleeps_ms);
    EXPECT_EQ(r.stats.protocol_errors, 0u) << r.stats.last_protocol_error;
}

const std::string unsupported = "ERROR:  Unsupported XSVF command";
const std::string illegal_state = "ERROR:  Illegal state specification";
const std::string overflow = "ERROR:  Data overflows allocated MAX_LEN buffer size";
const std::string unknown = "ERROR:  Unknown";

INSTANTIATE_TEST_SUITE_P(
    Streams, XsvfCommandTest,
    ::testing::Values(
        command_case{"complete", {0x00}, "", {}},
        command_case{"reserved5", {0x05}, failure(unsupported, 1), {}},
        command_case{"reserved6", {0x06}, failure(unsupported, 1), {}},
        command_case{"byte24", {0x18}, failure(unsupported, 1), {}},
        command_case{
            "byte255_after_two", {0x07, 0x00, 0x07, 0x00, 0xff}, failure(unsupported, 3), {}},
        command_case{"size_56001", {0x08, 0x00, 0x00, 0xda, 0xc1, 0x00}, failure(overflow, 1), {}},
        command_case{"size_56000", {0x08, 0x00, 0x00, 0xda, 0xc0, 0x00}, "", {}},
        command_case{
            "size_past_i32", {0x08, 0xff, 0xff, 0xff, 0xff, 0x00}, failure(overflow, 1), {}},
        command_case{"sir2_8192_bytes", {0x15, 0xff, 0xff}, failure(overflow, 1), {}},
        command_case{
            "exit2_from_idle", {0x12, 0x01, 0x12, 0x07, 0x00}, failure(illegal_state, 2), {}},
        command_case{"exit2_from_pause", {0x12, 0x06, 0x12, 0x07, 0x00}, "", {}},
        command_case{
            "exit2_ir_from_idle", {0x12, 0x01, 0x12, 0x0e, 0x00}, failure(illegal_state, 2), {}},
        command_case{"enddr_2", {0x14, 0x02}, failure(illegal_state, 1), {}},
        command_case{"endir_2", {0x13, 0x02}, failure(illegal_state, 1), {}},
        // A target above 15 would walk the graph for ever.
        command_case{"state_16", {0x12, 0x10}, failure(illegal_state, 1), {}},
        command_case{"wait_state_16",
                     Xsvf().wait(16, 1, 5000).complete().bytes(),
                     failure(illegal_state, 1),
                     {}},
        command_case{"wait_end_state_200",
                     Xsvf().wait(1, 200, 5000).complete().bytes(),
                     failure(illegal_state, 1),
                     {}},
        command_case{"runtest_40_pulses", {0x04, 0x00, 0x00, 0x00, 0x28, 0x03, 0x00}, "", {}},
        command_case{"runtest_1500", {0x04, 0x00, 0x00, 0x05, 0xdc, 0x03, 0x00}, "", {2}},
        command_case{
            "runtest_past_i32_holds", {0x04, 0xff, 0xff, 0xff, 0xff, 0x03, 0x00}, "", {2147484}},
        command_case{"wait_in_idle", Xsvf().wait(1, 1, 5000).complete().bytes(), "", {5}},
        command_case{"comment", Xsvf().comment("c").complete().bytes(), "", {}},
        // The stream's size bounds every read.
        command_case{"empty", {}, failure(unknown, 0), {}},
        command_case{"no_complete", {0x07, 0x00}, failure(unknown, 1), {}},
        command_case{"runtest_cut", {0x04, 0x00, 0x00}, failure(unknown, 1), {}},
        command_case{
            "sdr_cut", {0x08, 0x00, 0x00, 0x00, 0x10, 0x03, 0xaa}, failure(unknown, 2), {}},
        command_case{"comment_without_nul", {0x16, 'a', 'b'}, failure(unknown, 1), {}}),
    [](const ::testing::TestParamInfo<command_case> &info) { return info.param.name; });

TEST_F(XsvfCommandTest, CompleteAloneResetsTheTapWithSixEdges) {
    const play_result r = play({0x00});
    EXPECT_EQ(r.stats.rising_edges, 6u);
    EXPECT_EQ(r.stats.edges_by_state[RESET], 6u);
    EXPECT_EQ(r.stats.state, RESET);
    EXPECT_EQ(r.stats.shifts, 0u);
}

TEST_F(XsvfCommandTest, ShortWaitsAreClockPulsesInRunTestIdle) {
    const play_result r = play({0x04, 0x00, 0x00, 0x00, 0x28, 0x03, 0x00});
    EXPECT_EQ(r.stats.edges_by_state[IDLE], 40u);
    EXPECT_EQ(r.stats.edges_by_state[RESET], 7u);  // the reset, then the step to Idle
    EXPECT_TRUE(r.sleeps_ms.empty());
}

TEST_F(XsvfCommandTest, WaitGoesToItsStateWaitsThereAndLeavesForItsEndState) {
    const play_result r = play(Xsvf().wait(DRPAUSE, IDLE, 40).complete().bytes());
    EXPECT_EQ(r.answer, 0);
    // 40 pulses in Pause-DR, then the edge that leaves it for Exit2-DR.
    EXPECT_EQ(r.stats.edges_by_state[DRPAUSE], 41u);
    EXPECT_EQ(r.stats.state, IDLE);
}

TEST_F(XsvfCommandTest, SameStateFromPauseDrGoesRoundTheLoop) {
    const play_result r = play(Xsvf().state(DRPAUSE).state(DRPAUSE).complete().bytes());
    EXPECT_EQ(r.answer, 0);
    const std::vector<std::uint8_t> s = states();
    ASSERT_GE(s.size(), 6u);
    EXPECT_THAT(std::vector<std::uint8_t>(s.end() - 6, s.end()),
                ElementsAre(DREXIT2, DRUPDATE, DRSELECT, DRCAPTURE, DREXIT1, DRPAUSE));
}

TEST_F(XsvfCommandTest, EndDrPauseLeavesTheShiftInPauseDr) {
    const play_result r = play(Xsvf().enddr(1).sdrsize(8).sdr(0x12).complete().bytes());
    EXPECT_EQ(r.answer, 0);
    EXPECT_EQ(r.stats.state, DRPAUSE);
    EXPECT_THAT(shift_texts(), ElementsAre("DR 8 12 -> 24"));
}

TEST_F(XsvfCommandTest, LongInstructionShiftOfXsir2) {
    bytes_t value((300 + 7) / 8, 0);
    value.back() = 0x81;
    const play_result r = play(Xsvf().sir2(300, value).complete().bytes());
    EXPECT_EQ(r.answer, 0);
    const std::vector<zcdsim_jtag_shift> s = shifts();
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].ir, 1u);
    EXPECT_EQ(s[0].bits, 300u);
    EXPECT_EQ(s[0].tdi, 0x81u);
    EXPECT_EQ(r.stats.instruction, 0u);  // the last 8 bits in: zeros
}

// ---- compare and retry -------------------------------------------------------------------

TEST_F(XsvfCommandTest, MismatchWithoutRepeatFailsAfterOneAttempt) {
    const play_result r =
        play({0x07, 0x00, 0x08, 0x00, 0x00, 0x00, 0x08, 0x01, 0xff, 0x09, 0x00, 0xff, 0x00});
    EXPECT_EQ(r.output, failure("ERROR:  TDO mismatch", 4));
    EXPECT_EQ(r.answer, -1);
    EXPECT_EQ(r.programmed, 0u);
    EXPECT_THAT(shift_texts(), ElementsAre("DR 8 00"));
}

TEST_F(XsvfCommandTest, MismatchRetriesThroughPauseDrWithLongerWaits) {
    const play_result r = play({0x07, 0x03, 0x04, 0x00, 0x00, 0x0f, 0xa0, 0x08, 0x00, 0x00, 0x00,
                                0x08, 0x01, 0xff, 0x09, 0x00, 0xff, 0x00});
    EXPECT_EQ(r.output, failure("ERROR:  TDO mismatch and exceeded max retries", 5));
    EXPECT_EQ(r.answer, -1);
    // 4000 us raised to 5000, 6250 and 7812 before the waits of the three retries; the last
    // attempt waits 7812 us too.
    EXPECT_THAT(r.sleeps_ms, ElementsAre(5, 7, 8, 8));
    // Each retry passes Pause-DR and shifts one extra bit when it leaves Shift-DR again.
    EXPECT_THAT(shift_texts(), ElementsAre("DR 9 0000", "DR 9 0000", "DR 9 0000", "DR 8 00"));
    std::size_t pauses = 0;
    for (std::uint8_t s : states()) {
        pauses += s == DRPAUSE ? 1 : 0;
    }
    EXPECT_EQ(pauses, 3u);
}

TEST_F(XsvfCommandTest, RetrySucceedsOnceTheDeviceAnswersAndTheRaiseStaysLocal) {
    chain(R"({"instructions": [{"ir": 2, "length": 8, "capture": 90,
                                "wrong_capture": 0, "wrong_count": 2}]})");
    const bytes_t stream = Xsvf()
                               .repeat(3)
                               .runtest(1000)
                               .sir(8, 2)
                               .sdrsize(8)
                               .tdomask(0xff)
                               .sdrtdo(0x00, 0x5a)
                               .sdrtdo(0x00, 0x5a)
                               .complete()
                               .bytes();
    const play_result r = play(stream);
    EXPECT_EQ(r.output, "");
    EXPECT_EQ(r.answer, 0);
    // The sleep after the instruction shift, two retries at 1250 and 1562 us, the matching
    // attempt at 1562 us; the next command starts from 1000 us again.
    EXPECT_THAT(r.sleeps_ms, ElementsAre(1, 2, 2, 2, 1));
}

TEST_F(XsvfCommandTest, MaskedBitsDoNotCount) {
    chain(R"({"instructions": [{"ir": 2, "length": 8, "capture": 240}]})");
    const play_result r =
        play(Xsvf().sir(8, 2).sdrsize(8).tdomask(0x0f).sdrtdo(0, 0x00).complete().bytes());
    EXPECT_EQ(r.answer, 0) << r.output;
}

// ---- the B/C/E shifts ----------------------------------------------------------------------

constexpr const char *program_chain =
    R"({"instructions": [{"ir": 5, "length": 24, "capture": 11189196, "program": true}]})";

TEST_F(XsvfCommandTest, PiecewiseShiftStaysInShiftDrUntilTheLastPiece) {
    chain(program_chain);
    const play_result r =
        play(Xsvf().sir(8, 5).sdrsize(8).sdrb(0x11).sdrc(0x22).sdre(0x33).complete().bytes());
    EXPECT_EQ(r.answer, 0) << r.output;
    EXPECT_TRUE(r.sleeps_ms.empty());
    const std::vector<zcdsim_jtag_shift> s = shifts();
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[1].bits, 24u);
    EXPECT_EQ(s[1].updated, 1u);
    std::uint8_t memory[3] = {};
    std::size_t n = 0;
    ASSERT_EQ(zcdsim_jtag_config_memory(0, memory, sizeof memory, &n), 0);
    EXPECT_EQ(n, 24u);
    EXPECT_THAT(memory, ElementsAre(0x11, 0x22, 0x33));
    EXPECT_EQ(r.stats.state, IDLE);
}

struct piece_case {
    const char *name;
    std::uint64_t expected_last;  // TDO expected from the last piece
    std::string output;
};

class XsvfPieceCompareTest : public JtagTest, public ::testing::WithParamInterface<piece_case> {};

// The capture 0xAABBCC comes out 0xCC, 0xBB, 0xAA; every bit is compared, with no retry.
TEST_P(XsvfPieceCompareTest, ComparesEveryBitWithoutRetry) {
    chain(program_chain);
    const piece_case &c = GetParam();
    const play_result r = play(Xsvf()
                                   .repeat(3)
                                   .runtest(1000)
                                   .sir(8, 5)
                                   .sdrsize(8)
                                   .sdrtdob(0x11, 0xcc)
                                   .sdrtdoc(0x22, 0xbb)
                                   .sdrtdoe(0x33, c.expected_last)
                                   .complete()
                                   .bytes());
    EXPECT_EQ(r.output, c.output);
    EXPECT_EQ(r.stats.shifts, 2u);
    EXPECT_EQ(r.sleeps_ms, std::vector<std::uint64_t>{1});  // after the instruction only
}

INSTANTIATE_TEST_SUITE_P(Pieces, XsvfPieceCompareTest,
                         ::testing::Values(piece_case{"match", 0xaa, ""},
                                           piece_case{"one_bit_off", 0xab,
                                                      failure("ERROR:  TDO mismatch", 7)}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(XsvfCommandTest, IncrementingShiftsPlaceDataUnderTheMask) {
    chain(R"({"instructions": [{"ir": 5, "length": 16, "program": true}]})");
    const play_result r = play(Xsvf()
                                   .sir(8, 5)
                                   .sdrsize(16)
                                   .setsdrmasks(0x0100, 0x00ff)
                                   .sdrinc(0x0000, {{0xaa}, {0xbb}})
                                   .complete()
                                   .bytes());
    EXPECT_EQ(r.answer, 0) << r.output;
    EXPECT_THAT(shift_texts(),
                ElementsAre("IR 8 05 -> 01", "DR 16 0000", "DR 16 01aa", "DR 16 02bb"));
}

TEST_F(XsvfCommandTest, ProgrammingChecksTheIdentityAndTheDoneFlag) {
    for (const bool stuck : {false, true}) {
        SCOPED_TRACE(stuck ? "done flag stuck" : "done flag works");
        start();
        chain(std::string(R"({"instructions": [
            {"ir": 1, "length": 32, "capture": 168501542},
            {"ir": 5, "length": 64, "program": true},
            {"ir": 7, "length": 8, "capture": 252, "done_bit": 0}],
            "done_stuck": )") +
              (stuck ? "true" : "false") + "}");
        const bytes_t bitstream = bits(64, 0x0123456789abcdefull);
        const play_result r = play(Xsvf()
                                       .sir(8, 1)
                                       .sdrsize(32)
                                       .tdomask(0xffffffff)
                                       .sdrtdo(0, 0x0a0b2126)
                                       .sir(8, 5)
                                       .sdrsize(64)
                                       .tdomask(0)
                                       .sdr(bitstream)
                                       .sir(8, 7)
                                       .sdrsize(8)
                                       .tdomask(0x01)
                                       .sdrtdo(0, 0x01)
                                       .complete()
                                       .bytes());
        EXPECT_EQ(r.output, stuck ? failure("ERROR:  TDO mismatch", 12) : "");
        EXPECT_EQ(r.programmed, stuck ? 0u : 1u);
        std::uint8_t memory[8] = {};
        std::size_t n = 0;
        ASSERT_EQ(zcdsim_jtag_config_memory(0, memory, sizeof memory, &n), 0);
        EXPECT_EQ(n, 64u);
        EXPECT_THAT(memory, ElementsAre(0xef, 0xcd, 0xab, 0x89, 0x67, 0x45, 0x23, 0x01));
        close_card();
        stop();
    }
}

// ---- TDO read paths -------------------------------------------------------------------------

struct tdo_path_case {
    const char *name;
    bool indirect;           // the card hides block 0x8000
    bool direct_tdo;         // the context's flag
    bool direct_readable;    // the card's firmware answers TDO directly
    bool plays;              // the captured identity matches
    std::uint64_t per_read;  // accesses per TDO read
};

class XsvfTdoPathTest : public JtagTest, public ::testing::WithParamInterface<tdo_path_case> {};

TEST_P(XsvfTdoPathTest, ReadsTdoWhereTheCardAnswersIt) {
    const tdo_path_case &c = GetParam();
    chain(std::string(R"({"instructions": [{"ir": 1, "length": 32, "capture": 168501542}],
                          "direct_tdo_readable": )") +
          (c.direct_readable ? "true" : "false") + "}");
    if (c.indirect) {
        ASSERT_EQ(zcdsim_set_json("nodes.0.card.registers.indirect", "true"), 0);
    }
    open_card();
    ASSERT_EQ(csr_.indirect, c.indirect ? 1 : 0);
    csr_.direct_tdo = c.direct_tdo ? 1 : 0;
    zcdsim_log_enable(1);
    const play_result r = play(
        Xsvf().sir(8, 1).sdrsize(32).tdomask(0xffffffff).sdrtdo(0, 0x0a0b2126).complete().bytes());
    EXPECT_EQ(r.answer, c.plays ? 0 : -1) << r.output;
    EXPECT_EQ(r.stats.tdo_reads, 32u);
    // Two enable writes, one write per pin change, and the TDO reads.
    EXPECT_EQ(r.stats.register_accesses, 2 + r.stats.pin_writes + 32 * c.per_read);
    // Pin writes always go straight to their registers; a window read selects 0x810 first.
    std::size_t selects = 0;
    for (const auto &e : calls()) {
        if (e.code == 0xc0286830 && le(e.in, 16) == 0x8ffc && le(e.in, 32) == 0x810) {
            ++selects;
        }
    }
    EXPECT_EQ(selects, c.per_read == 2 ? 32u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, XsvfTdoPathTest,
    ::testing::Values(tdo_path_case{"direct_card", false, false, false, true, 1},
                      tdo_path_case{"indirect_window", true, false, false, true, 2},
                      tdo_path_case{"indirect_with_flag", true, true, true, true, 1},
                      // An older card answers 0xCAFECAFE to a direct read: bit 0 is 0.
                      tdo_path_case{"indirect_flag_on_old_card", true, true, false, false, 1}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- progress --------------------------------------------------------------------------------

struct progress_log {
    std::vector<int> percents;
    static void record(std::uint32_t, std::uint32_t, std::int16_t percent, void *context) {
        static_cast<progress_log *>(context)->percents.push_back(percent);
    }
};

TEST_F(XsvfCommandTest, ProgressFollowsTheBytesConsumed) {
    progress_log log;
    progress_callback progress;
    progress.callback = progress_log::record;
    progress.context = &log;
    const bytes_t stream = Xsvf().repeat(0).repeat(0).repeat(0).repeat(0).complete().bytes();
    ASSERT_EQ(stream.size(), 9u);
    const play_result r = play(stream, &progress);
    EXPECT_EQ(r.answer, 0);
    std::vector<int> expected;
    for (int consumed : {2, 4, 6, 8, 9}) {
        expected.push_back(30 + 70 * consumed / 9);
    }
    EXPECT_EQ(log.percents, expected);
    EXPECT_EQ(log.percents.back(), 100);
}

TEST_F(XsvfCommandTest, FirstLongWaitIsReportedInThirtyPartsAndLaterOnesSleepWhole) {
    progress_log log;
    progress_callback progress;
    progress.callback = progress_log::record;
    progress.context = &log;
    const bytes_t stream = {0x04, 0x01, 0x31, 0x2d, 0x00, 0x03, 0x03, 0x00};
    const play_result r = play(stream, &progress);
    EXPECT_EQ(r.answer, 0);
    std::vector<std::uint64_t> sleeps(30, 666);
    sleeps.push_back(20000);
    EXPECT_EQ(r.sleeps_ms, sleeps);
    // The report after XRUNTEST (5 of 8 bytes), the thirty parts of the wait, then the
    // reports of the remaining commands.
    ASSERT_GE(log.percents.size(), 32u);
    EXPECT_EQ(log.percents[0], 30 + 70 * 5 / 8);
    for (int i = 1; i <= 30; ++i) {
        EXPECT_EQ(log.percents[static_cast<std::size_t>(i)], i);
    }
    for (std::size_t i = 31; i < log.percents.size(); ++i) {
        EXPECT_GE(log.percents[i], 30);
        if (i > 31) {
            EXPECT_GE(log.percents[i], log.percents[i - 1]);
        }
    }
    EXPECT_EQ(log.percents.back(), 100);
}

TEST(XsvfArithmetic, PercentAndRaisedTimeDoNotOverflow) {
    EXPECT_EQ(xsvf_progress_percent(40000000, 40000000), 100);
    EXPECT_EQ(xsvf_progress_percent(20000000, 40000000), 65);
    EXPECT_EQ(xsvf_progress_percent(0, 40000000), 30);
    EXPECT_EQ(xsvf_raised_run_test_time(4000), 5000);
    EXPECT_EQ(xsvf_raised_run_test_time(7812), 9765);
    EXPECT_EQ(xsvf_raised_run_test_time(INT32_MAX), INT32_MAX);
    EXPECT_EQ(xsvf_raised_run_test_time(2000000000), INT32_MAX);
}

TEST(XsvfArithmetic, ErrorTexts) {
    EXPECT_STREQ(xsvf_error_text(0), "No error");
    EXPECT_STREQ(xsvf_error_text(3), "ERROR:  TDO mismatch and exceeded max retries");
    EXPECT_STREQ(xsvf_error_text(7), "ERROR:  Unknown");
    EXPECT_STREQ(xsvf_error_text(-1), "ERROR:  Unknown");
}

}  // namespace
}  // namespace zarn::test
