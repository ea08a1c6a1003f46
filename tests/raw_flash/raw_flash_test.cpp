// Raw flash commands: what goes into the command block, what the geometry queries answer
// when the driver gives nothing, and the result area the channel keeps.
#include <cerrno>
#include <cstring>
#include <vector>

#include "driver_sim.hpp"
#include "qim/driver/uzcd.hpp"
#include "qim/driver/uzcd_raw_flash.hpp"
#include "qim/driver/uzcd_request_table.hpp"
#include "raw_flash_control.h"

namespace {

using namespace driver_test;

// Drives the raw erase, page write and geometry queries against a simulated driver, then checks
// both the logged requests and the simulator's own record of the flash. The fixture gives the card
// a small geometry, opens node and channel, and clears the log, so a test sees only the requests
// it caused. Tests issue a command, pick the raw commands out of the log and read 32-bit words at
// byte offsets of the input block. In that block the first 60 bytes are the result area, the fixed
// part ends at 3960, and page data follows it.
uint32_t word_at(const std::vector<uint8_t> &bytes, size_t offset) {
    uint32_t v = 0;
    std::memcpy(&v, bytes.data() + offset, sizeof v);
    return v;
}

class RawFlashTest : public DriverSimTest {
  protected:
    void SetUp() override {
        DriverSimTest::SetUp();
        ASSERT_EQ(
            zcdsim_set_json("nodes.0.card.channel_info",
                            R"({"erase_blocks": 4, "pages_per_block": 2, "page_bytes": 4096})"),
            0);
        node_ = uzcd_open("/dev/zcd0");
        ASSERT_NE(node_, nullptr);
        channel_ = uzcd_channel_open(node_, 0);
        ASSERT_NE(channel_, nullptr);
        // Opening may log requests of its own; clearing here lets the tests count from zero.
        zcdsim_log_clear();
    }
    void TearDown() override {
        uzcd_channel_close(channel_);
        uzcd_close(node_);
        DriverSimTest::TearDown();
    }
    // The 'h'2 commands of the log.
    std::vector<logged_call> commands() const {
        std::vector<logged_call> out;
        for (logged_call &c : requests()) {
            if (c.code == uzcd_code::raw_command) {
                out.push_back(std::move(c));
            }
        }
        return out;
    }
    // Every byte of the fixed part outside the listed fields is zero.
    static void expect_only(const std::vector<uint8_t> &in,
                            std::initializer_list<std::pair<size_t, size_t>> fields) {
        for (size_t i = 0; i < 3960; ++i) {
            bool inside = i < 60;  // the result area is the driver's
            for (const auto &[at, width] : fields) {
                inside = inside || (i >= at && i < at + width);
            }
            if (!inside) {
                ASSERT_EQ(in[i], 0) << "byte " << i;
            }
        }
    }
    uzcd_device *node_ = nullptr;
    uzcd_channel *channel_ = nullptr;
};

TEST_F(RawFlashTest, EraseCommandCarriesClassWordsAndBlockOnly) {
    ASSERT_EQ(uzcd_raw_erase_block(channel_, 3), 0);
    const auto sent = commands();
    ASSERT_EQ(sent.size(), 1u);
    const std::vector<uint8_t> &in = sent[0].in;
    ASSERT_EQ(in.size(), 3960u);
    EXPECT_EQ(word_at(in, 60), 0u);
    EXPECT_EQ(word_at(in, 64), 0u);
    EXPECT_EQ(word_at(in, 68), 3u);
    EXPECT_EQ(word_at(in, 72), 5u);
    // The block number is two bytes wide while word_at reads four, hence the mask; expect_only
    // then proves bytes 90 and 91 zero.
    EXPECT_EQ(word_at(in, 88) & 0xFFFF, 3u);
    expect_only(in, {{68, 8}, {88, 2}});
    zcdsim_raw_block block{};
    ASSERT_EQ(zcdsim_raw_block_stats(0, 3, &block), 0);
    EXPECT_EQ(block.erases, 1u);
}

TEST_F(RawFlashTest, PageWriteTakesTheQueriedAddressAndCarriesItsData) {
    std::vector<uint8_t> data(100, 0xA5);
    ASSERT_EQ(uzcd_raw_write_page(channel_, 1, 1, data.data(), 100), 0);
    const auto sent = commands();
    ASSERT_EQ(sent.size(), 1u);
    const std::vector<uint8_t> &in = sent[0].in;
    ASSERT_EQ(in.size(), 3960u + 100u);
    EXPECT_EQ(word_at(in, 64), 6u);
    EXPECT_EQ(word_at(in, 68), 2u);
    EXPECT_EQ(word_at(in, 72), 1u);
    EXPECT_EQ(word_at(in, 84), 3u);  // block 1 page 1 of two-page blocks, as 'h'129 answered
    EXPECT_EQ(word_at(in, 88) & 0xFFFF, 1u);
    EXPECT_EQ(word_at(in, 96), 100u);
    // The ranges join neighbouring fields: {64, 12} is the three words at 64, 68 and 72, and {84,
    // 6} is the four-byte address plus the two-byte block number.
    expect_only(in, {{64, 12}, {84, 6}, {96, 4}});
    EXPECT_TRUE(std::equal(data.begin(), data.end(), in.begin() + 3960));
    zcdsim_raw_write logged[4];
    size_t count = 0;
    ASSERT_EQ(zcdsim_raw_writes(0, logged, 4, &count), 0);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(logged[0].length, 100u);
    // The data is all 0xA5, so a set flag would mean the bytes had not reached the flash.
    EXPECT_EQ(logged[0].all_zero, 0);
}

TEST_F(RawFlashTest, FailedPageQueryLeavesNoAddressAndTheWriteStillGoesOut) {
    inject_fault(0, uzcd_code::raw_page_query, EIO);
    const uint8_t zeros[8] = {};
    EXPECT_EQ(uzcd_raw_write_page(channel_, 0, 0, zeros, sizeof zeros), 0);
    const auto sent = commands();
    ASSERT_EQ(sent.size(), 1u);
    // With the query failing, the address field holds all ones rather than 0, which would be the
    // valid address of block 0 page 0.
    EXPECT_EQ(word_at(sent[0].in, 84), 0xFFFFFFFFu);
}

TEST_F(RawFlashTest, WriteOfLengthZeroSendsTheFixedPartOnly) {
    EXPECT_EQ(uzcd_raw_write_page(channel_, 0, 0, nullptr, 0), 0);
    const auto sent = commands();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].in.size(), 3960u);
}

TEST_F(RawFlashTest, NoLengthIsNeverTakenForASize) {
    const uint8_t zeros[8] = {};
    // Cleared first, so that EINVAL can only come from this call.
    errno = 0;
    EXPECT_EQ(uzcd_raw_write_page(channel_, 0, 0, zeros, uzcd_raw_no_length), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_TRUE(commands().empty());
}

TEST_F(RawFlashTest, ACommandBufferBeyondTheAddressSpaceAnswersEnomem) {
    if (sizeof(size_t) > 4) {
        GTEST_SKIP() << "only a 32-bit address space cannot hold the buffer";
    }
    const uint8_t zeros[8] = {};
    // With a 32-bit size_t, 0xfffffff0 + 3960 wraps to 3944, less than the fixed part alone. The
    // error is the return value itself here, not -1 with errno.
    EXPECT_EQ(uzcd_raw_write_page(channel_, 0, 0, zeros, 0xfffffff0u), ENOMEM);
    EXPECT_TRUE(commands().empty());
}

TEST_F(RawFlashTest, QueriesAnswerTheirNoValueWhenTheDriverGivesNone) {
    ASSERT_EQ(zcdsim_set_json("nodes.0.card.raw_flash",
                              R"({"rejected_blocks": [2],
                                  "page_lengths": [{"block": 1, "page": 0, "length": -1}]})"),
              0);
    EXPECT_EQ(uzcd_raw_pages_in_block(channel_, 1), 2);
    EXPECT_EQ(uzcd_raw_pages_in_block(channel_, 2), uzcd_raw_no_pages);
    EXPECT_EQ(uzcd_raw_page_length(channel_, 0, 1), 4096u);
    EXPECT_EQ(uzcd_raw_page_length(channel_, 1, 0), uzcd_raw_no_length);
    EXPECT_EQ(uzcd_raw_page_length(channel_, 2, 0), uzcd_raw_no_length);
    uint32_t address = 0, length = 0;
    // The query as a whole succeeds although the length is missing: the address is still 1 * 2 + 0
    // = 2.
    EXPECT_EQ(uzcd_raw_page_query(channel_, 1, 0, &address, &length), 0);
    EXPECT_EQ(address, 2u);
    EXPECT_EQ(length, uzcd_raw_no_length);
}

TEST_F(RawFlashTest, ChannelKeepsTheResultAreaOfEveryCommandFailedOnesToo) {
    ASSERT_EQ(
        zcdsim_set_json("nodes.0.card.raw_flash", R"({"erase_fails": [1], "result": [7, 8, 9]})"),
        0);
    struct Case {
        uint16_t block;
        int result;
    };
    // Block 0 comes again after the failure on block 1, to show that a later success replaces the
    // EIO left in the first result word with 7.
    for (const Case c : {Case{0, 0}, Case{1, -1}, Case{0, 0}}) {
        // The filler keeps the result of the previous round from passing for that of this one.
        std::memset(channel_->result, 0xEE, sizeof channel_->result);
        zcdsim_log_clear();
        EXPECT_EQ(uzcd_raw_erase_block(channel_, c.block), c.result) << c.block;
        const auto sent = commands();
        ASSERT_EQ(sent.size(), 1u);
        ASSERT_GE(sent[0].out.size(), 60u);
        EXPECT_EQ(std::memcmp(channel_->result, sent[0].out.data(), 60), 0) << c.block;
        EXPECT_EQ(channel_->result[0], c.result == 0 ? 7u : uint32_t{EIO}) << c.block;
    }
    zcdsim_raw_block failed{};
    ASSERT_EQ(zcdsim_raw_block_stats(0, 1, &failed), 0);
    EXPECT_EQ(failed.erases, 0u);
}

}  // namespace
