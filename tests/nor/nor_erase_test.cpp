// Block erase with its unlock, the whole-flash erase and the bounded waits for the part.
#include <gmock/gmock.h>

#include <cerrno>

#include "capture.hpp"
#include "nor_fixture.hpp"

namespace zarn::test {
namespace {

using ::testing::MatchesRegex;

class NorEraseTest : public NorTest {};

struct erase_case {
    const char *name;
    const char *config;
    int answer;
    const char *message;
    uint32_t erases;  // of the block
    int still_locked;
};

class NorEraseBlock : public NorTest, public ::testing::WithParamInterface<erase_case> {};

TEST_P(NorEraseBlock, AnswerMessageAndPartState) {
    const erase_case &c = GetParam();
    configure(c.config);
    open_card();
    put_flash(0x40000, {1, 2, 3, 4});
    stream_capture err(stderr);
    EXPECT_EQ(nor_erase_block(&csr_, 0x40000), c.answer);
    EXPECT_EQ(err.finish(), c.message);
    EXPECT_EQ(erase_count(0x40000), c.erases);
    if (c.erases > 0) {
        EXPECT_EQ(flash(0x40000, 4), std::vector<uint8_t>(4, 0xFF));
    } else {
        EXPECT_EQ(flash(0x40000, 4), (std::vector<uint8_t>{1, 2, 3, 4}));
    }
    int locked = -1;
    ASSERT_EQ(zcdsim_nor_lock_bit(0, 0x40000, &locked), 0);
    EXPECT_EQ(locked, c.still_locked);
    EXPECT_EQ(nor_read_word(&csr_, 0x40000), c.erases > 0 ? 0xFFFF : 0x0201);  // read-array
    expect_clean_protocol();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NorEraseBlock,
    ::testing::Values(
        erase_case{"plain", "{}", 0, "", 1, 0},
        erase_case{"busy_for_a_while", R"({"busy": 5})", 0, "", 1, 0},
        erase_case{"locked_is_unlocked_and_erased_again", R"({"locked": [262144]})", 0, "", 1, 0},
        erase_case{"unlock_ineffective", R"({"locked": "all", "unlock": "ineffective"})", -1,
                   "Error: erase failed: block 00040000  status 0xa2\n", 0, 1},
        erase_case{"unlock_fails", R"({"locked": "all", "unlock": "fails"})", -1,
                   "Error: unlock failed addr 00040000  status 0x90\n", 0, 1},
        erase_case{"erase_failure", R"({"erase_fail": {"block": 262144, "count": 1}})", -1,
                   "Error: erase failed: block 00040000  status 0xa0\n", 0, 0}),
    [](const auto &info) { return std::string(info.param.name); });

// A part that never reports ready, and a card whose register requests fail (every read 0),
// end the wait at the deadline instead of hanging the caller. Under the simulator's virtual
// clock even the default ten seconds pass at once.
TEST_F(NorEraseTest, StatusPollEndsAtTheDeadline) {
    configure(R"({"never_ready": true})");
    open_card();
    const uint64_t clock_before = zcdsim_clock_elapsed_ns();
    {
        stream_capture err(stderr);
        EXPECT_EQ(nor_erase_block(&csr_, 0x40000), -1);
        EXPECT_EQ(err.finish(), "Error: flash not ready: addr 00040000  status 0x0\n");
    }
    EXPECT_GE(zcdsim_clock_elapsed_ns() - clock_before, nor_default_poll_timeout_us * 1000);
    ASSERT_EQ(zcdsim_set_json("nodes.0.card.nor.never_ready", "false"), 0);
    fail(0, 0xc028682f, EIO, -1);
    nor_set_poll_timeout_us(50000);
    stream_capture err(stderr);
    EXPECT_EQ(nor_erase_block(&csr_, 0x20000), -1);
    EXPECT_EQ(err.finish(), "Error: flash not ready: addr 00020000  status 0x0\n");
}

struct report {
    uint32_t user1, user2;
    int16_t percent;
    void *context;
};

void record_report(uint32_t user1, uint32_t user2, int16_t percent, void *context) {
    static_cast<std::vector<report> *>(context)->push_back({user1, user2, percent, context});
}

// Every block is erased even when one in the middle fails, and the run then fails.
TEST_F(NorEraseTest, EraseAllErasesEveryBlockAndReportsAnyFailure) {
    configure(R"({"erase_fail": {"block": 16777216, "count": 1}})");
    open_card();
    std::vector<report> reports;
    const progress_callback progress{7, 9, record_report, 0, &reports};
    stream_capture err(stderr);
    EXPECT_EQ(nor_erase_all(&csr_, &progress), -1);
    EXPECT_EQ(err.finish(), "Error: erase failed: block 01000000  status 0xa0\n");
    EXPECT_EQ(erase_count(0), 1u);
    EXPECT_EQ(erase_count(0x1000000), 0u);
    EXPECT_EQ(erase_count(0x1FE0000), 1u);
    EXPECT_EQ(erase_count(0x1FF8000), 1u);
    EXPECT_EQ(stats().erases, 258u);
    // Interval 0: a report after every block, 100 * i / 259.
    ASSERT_EQ(reports.size(), 259u);
    EXPECT_EQ(reports[0].percent, 0);
    EXPECT_EQ(reports[130].percent, 50);
    EXPECT_EQ(reports[258].percent, 99);
    EXPECT_EQ(reports[5].user1, 7u);
    EXPECT_EQ(reports[5].user2, 9u);
    expect_clean_protocol();
}

// The small blocks come first on a bottom-boot part and last on a top-boot part: the last
// erase confirm goes to the last block of the map.
TEST_F(NorEraseTest, EraseAllFollowsTheMapOrder) {
    for (const auto &[config, last_block] :
         {std::pair<const char *, uint32_t>{R"({"device_id": 35097})", 0x1FF8000},
          std::pair<const char *, uint32_t>{R"({"device_id": 35100})", 0x1FE0000}}) {
        close_card();
        configure(config);
        ASSERT_EQ(zcdsim_nor_power_cycle(0), 0);
        open_card();
        EXPECT_EQ(nor_erase_all(&csr_, nullptr), 0);
        std::vector<zcdsim_nor_command> log(64);
        size_t n = 0;
        ASSERT_EQ(zcdsim_nor_commands(0, log.data(), log.size(), &n), 0);
        uint32_t last_confirm = 0;
        for (size_t i = 0; i < n; ++i) {
            if (log[i].value == 0xD0 && log[i].pending == 1) {
                last_confirm = log[i].word_address * 2;
            }
        }
        EXPECT_EQ(last_confirm, last_block) << config;
        EXPECT_EQ(stats().erases, 259u);
    }
}

TEST_F(NorEraseTest, EraseAllOfAnUnknownPartErasesNothing) {
    configure(R"({"device_id": 4660})");
    open_card();
    stream_capture err(stderr);
    EXPECT_EQ(nor_erase_all(&csr_, nullptr), -1);
    EXPECT_EQ(err.finish(), "Error: Unknown flash part.  Device ID=0x1234\n");
    EXPECT_EQ(stats().erases, 0u);
}

}  // namespace
}  // namespace zarn::test
