// Programming the SMP through its boot loader over the simulated bus: the image reads back
// from the processor's flash, and every fault ends as the programmer promises.
#include <gmock/gmock.h>

#include <unistd.h>

#include <algorithm>

#include "capture.hpp"
#include "i2c_sim_fixture.hpp"
#include "zarn/handles/update/smp_programmer.hpp"

namespace zarn::test {
namespace {

using ::testing::ElementsAreArray;

constexpr uint8_t app = smp_address::smp_application, boot = smp_address::smp_boot;
constexpr uint32_t enter = 0xF0, number = 0x12, data = 0x13, program = 0x14, begin = 0x15,
                   end = 0x16, leave = 0x19;

std::vector<uint8_t> image_of(size_t len) {
    std::vector<uint8_t> bytes(len);
    uint32_t x = 12345;
    for (auto &b : bytes) {
        x = x * 1103515245u + 12345u;
        b = static_cast<uint8_t>(x >> 16);
    }
    return bytes;
}

// The commands a good programming of PAGES pages sends, application first.
std::vector<uint32_t> good_run(int pages) {
    std::vector<uint32_t> c = {enter, begin};
    for (int i = 0; i < pages; ++i) {
        c.insert(c.end(), {number, data, program});
    }
    c.insert(c.end(), {end, leave});
    return c;
}

bool sent(uint32_t command) {
    const auto c = I2cSimTest::command_bytes();
    return std::find(c.begin(), c.end(), command) != c.end();
}

void record_percent(uint32_t, uint32_t, int16_t percent, void *context) {
    static_cast<std::vector<int> *>(context)->push_back(percent);
}

class SmpProgramTest : public I2cSimTest {
  protected:
    int run(const std::string &config, const std::vector<uint8_t> &image,
            const progress_callback *progress = nullptr) {
        configure(config);
        open_card();
        zcdsim_i2c_clear_log(0);
        zcdsim_sleep_log_clear();
        started_ns_ = zcdsim_clock_elapsed_ns();
        stream_capture err(stderr);
        const int r = smp_program(&csr_, image.data(), image.size(), progress, app, boot);
        stderr_ = err.finish();
        return r;
    }

    uint64_t elapsed_ms() const { return (zcdsim_clock_elapsed_ns() - started_ns_) / 1000000; }

    uint64_t started_ns_ = 0;
    std::string stderr_;
};

TEST_F(SmpProgramTest, ImageReadsBackFromTheProcessorFlash) {
    const auto image = image_of(300);  // two pages and a part
    std::vector<int> percents;
    progress_callback progress;
    progress.callback = record_percent;
    progress.context = &percents;
    ASSERT_EQ(
        run(R"({"smp": {"page_size": 128, "programmed_version": [2, 3, 4]}})", image, &progress),
        0);
    EXPECT_EQ(smp_flash(0, 300), image);
    // The last page is filled as erased flash.
    EXPECT_EQ(smp_flash(300, 84), std::vector<uint8_t>(84, 0xFF));
    EXPECT_EQ(command_bytes(), good_run(3));
    const auto c = smp_commands();
    EXPECT_EQ(c[2].length, 2u);    // page number
    EXPECT_EQ(c[3].length, 128u);  // a whole page
    EXPECT_EQ(c[9].page, 2u);      // the third page's data lands at page 2
    EXPECT_EQ(percents, (std::vector<int>{0, 0, 42, 85}));
    EXPECT_EQ(stderr_, "");
    expect_clean_protocol();
    // Once the application runs again it reports the new version.
    usleep(200000);
    EXPECT_EQ(smp_read_version(&csr_, app, boot), 0x020304u);
    // The entry waits 1.6 s before looking for the boot loader.
    ASSERT_FALSE(sleeps().empty());
    EXPECT_EQ(sleeps()[0], 1600000000);
}

struct fault_case {
    const char *name;
    const char *config;
    int result;
    bool pages_sent;  // any 0x12
    bool left;        // 0x19 sent
    uint64_t least_ms;
};

class SmpFaultTest : public SmpProgramTest, public ::testing::WithParamInterface<fault_case> {};

TEST_P(SmpFaultTest, FaultEndsAsPromised) {
    const fault_case c = GetParam();
    EXPECT_EQ(run(c.config, image_of(600)), c.result);
    EXPECT_EQ(sent(number), c.pages_sent);
    EXPECT_EQ(sent(leave), c.left);
    EXPECT_GE(elapsed_ms(), c.least_ms);
    expect_clean_protocol();
}

INSTANTIATE_TEST_SUITE_P(
    Faults, SmpFaultTest,
    ::testing::Values(
        fault_case{"never_boots", R"({"smp": {"never_boot": true}})", -1, false, false,
                   1600 + 500 * 10},
        fault_case{"page_size_0", R"({"smp": {"page_size": 0}})", -1, false, false, 0},
        fault_case{"page_size_513", R"({"smp": {"page_size": 513}})", -1, false, false, 0},
        fault_case{"page_size_512", R"({"smp": {"page_size": 512}})", 0, true, true, 0},
        fault_case{"six_failed_attempts",
                   R"({"smp": {"nack": {"command": 19, "from": 1, "to": 6}}})", 0, true, true, 0},
        fault_case{"seven_failed_attempts",
                   R"({"smp": {"nack": {"command": 19, "from": 1, "to": 7}}})", -1, true, true, 0},
        fault_case{"page_number_refused",
                   R"({"smp": {"nack": {"command": 18, "from": 2, "to": 2}}})", -1, true, true, 0},
        fault_case{"leave_refused", R"({"smp": {"refuse_leave": true}})", -1, true, true, 0},
        fault_case{"stretched_clock", R"({"stretch": 30, "smp": {}})", 0, true, true, 0}),
    [](const auto &info) { return info.param.name; });

TEST_F(SmpProgramTest, SeventhFailureStillSendsTheProcessorBackAfterASecond) {
    ASSERT_EQ(run(R"({"smp": {"nack": {"command": 19}}})", image_of(100)), -1);
    const auto c = command_bytes();
    // Seven attempts at page 0, no end command, then leave.
    EXPECT_EQ(std::count(c.begin(), c.end(), data), 7);
    EXPECT_EQ(std::count(c.begin(), c.end(), end), 0);
    EXPECT_EQ(c.back(), leave);
    EXPECT_EQ(sleeps().back(), 1000000000);
}

TEST_F(SmpProgramTest, ApplicationThatFallsSilentIsNoDevice) {
    EXPECT_EQ(run(R"({"smp": {"silent_after_probes": 1}})", image_of(100)), -1);
    EXPECT_EQ(stderr_, "No SMP device detected\n");
    EXPECT_FALSE(sent(enter));
}

TEST_F(SmpProgramTest, RestartPassesThroughTheBootLoaderWithoutPages) {
    configure(R"({"smp": {}})");
    open_card();
    zcdsim_i2c_clear_log(0);
    zcdsim_sleep_log_clear();
    EXPECT_EQ(smp_restart(&csr_, nullptr), 0);
    EXPECT_EQ(command_bytes(), (std::vector<uint32_t>{enter, begin, end, leave}));
    // One second before the end command (then its ready wait), one before leaving.
    const auto s = sleeps();
    ASSERT_GE(s.size(), 3u);
    EXPECT_EQ(s.back(), 1000000000);
    const auto first_second = std::find(s.begin(), s.end(), 1000000000);
    ASSERT_NE(first_second, s.end() - 1);
    EXPECT_TRUE(
        std::all_of(first_second + 1, s.end() - 1, [](int64_t ns) { return ns == 5000000; }));
    EXPECT_EQ(stats().smp_state[0], 4u);  // leaving, back in the application soon
}

}  // namespace
}  // namespace zarn::test
