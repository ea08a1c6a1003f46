// The channel object: opening with the channel information, the node's count of open
// channels, and the channel lock, against the simulated driver.
#include <cerrno>
#include <cstring>

#include "driver_sim.hpp"
#include "qim/driver/uzcd.hpp"
#include "qim/driver/uzcd_requests.hpp"

namespace {

using namespace driver_test;

// Record fields are packed and may be misaligned: expectations compare copies (+field), never
// references to them.

class ChannelTest : public DriverSimTest {
  protected:
    // The base set-up comes first because opening a node needs the running simulator. Clearing the
    // log afterwards removes the requests of the open, so tests can count from zero.
    void SetUp() override {
        DriverSimTest::SetUp();
        node_ = uzcd_open("/dev/zcd0");
        ASSERT_NE(node_, nullptr);
        zcdsim_log_clear();
    }
    // TearDown also runs when SetUp stopped at its assertion, hence the null check. The node is
    // closed before the base class shuts down what it depends on.
    void TearDown() override {
        if (node_ != nullptr) {
            uzcd_close(node_);
        }
        DriverSimTest::TearDown();
    }
    uzcd_device *node_ = nullptr;
};

TEST_F(ChannelTest, OpenKeepsBytes8To215OfTheChannelInformation) {
    std::vector<uint8_t> info(240);
    for (size_t i = 0; i < info.size(); ++i) {
        // Steps of 7 modulo 256 repeat only after 256 bytes, so all 240 values differ and a copy
        // shifted by even one byte fails the comparison.
        info[i] = static_cast<uint8_t>(i * 7 + 1);
    }
    // The answer fills record bytes 8 to 239. The channel keeps the first 208 of them, so record
    // offset 8 becomes byte 0 of channel->bytes().
    answer_once(0, uzcd_code::channel_info, 8, {info.begin() + 8, info.end()});

    uzcd_channel *channel = uzcd_channel_open(node_, 0);
    ASSERT_NE(channel, nullptr);
    EXPECT_EQ(channel->device, node_);
    EXPECT_EQ(channel->index, 0u);
    EXPECT_EQ(node_->users, 1);
    EXPECT_EQ(std::memcmp(channel->bytes(), info.data() + 8, 208), 0);
    // Named fields read their record offsets.
    EXPECT_EQ(+channel->info.erase_blocks, word_at(info, 8));
    EXPECT_EQ(+channel->info.banks, word_at(info, 24));
    EXPECT_EQ(+channel->info.page_bytes, word_at(info, 96));
    EXPECT_EQ(+channel->info.sector_size_multiplier, word_at(info, 112));
    EXPECT_EQ(+channel->info.maker_reserve, word_at(info, 188));

    const std::vector<logged_call> sent = requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].code, uzcd_code::channel_info);
    EXPECT_EQ(sent[0].in, std::vector<uint8_t>(240, 0)) << "channel 0 in a zeroed record";
    EXPECT_EQ(uzcd_channel_close(channel), 0);
    EXPECT_EQ(node_->users, 0);
}

TEST_F(ChannelTest, FailedChannelInformationLeavesTheCountUnchanged) {
    fail(0, uzcd_code::channel_info, EIO);
    // errno is cleared before each failing call, so the value checked afterwards must come from
    // that call. The null device is reported as EINVAL, and the count stays at 0.
    errno = 0;
    EXPECT_EQ(uzcd_channel_open(node_, 0), nullptr);
    EXPECT_EQ(errno, EIO);
    EXPECT_EQ(node_->users, 0);

    errno = 0;
    EXPECT_EQ(uzcd_channel_open(nullptr, 0), nullptr);
    EXPECT_EQ(errno, EINVAL);
}

TEST_F(ChannelTest, LockAndUnlockSendTheChannelIndex) {
    uzcd_channel *channel = uzcd_channel_open(node_, 0);
    ASSERT_NE(channel, nullptr);
    zcdsim_log_clear();
    EXPECT_EQ(uzcd_channel_lock(channel), 0);
    EXPECT_EQ(uzcd_channel_unlock(channel), 0);
    // The refused lock is still logged, which is why three requests are expected. Each carries a
    // single word, the channel index 0.
    fail(0, uzcd_code::channel_lock, EBUSY);
    EXPECT_EQ(uzcd_channel_lock(channel), -1);
    EXPECT_EQ(errno, EBUSY);

    const std::vector<logged_call> sent = requests();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].code, uzcd_code::channel_lock);
    EXPECT_EQ(sent[1].code, uzcd_code::channel_unlock);
    for (const logged_call &c : sent) {
        EXPECT_EQ(c.in, words({0}));
    }
    EXPECT_EQ(uzcd_channel_close(channel), 0);
}

}  // namespace
