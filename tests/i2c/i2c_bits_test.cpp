// Bit level of the I2C master: line timing of START and STOP, bit timing, clock stretching
// and the released bus after every transaction, as the simulated bus recorded them.
#include <gmock/gmock.h>

#include <algorithm>
#include <utility>

#include "i2c_sim_fixture.hpp"
#include "zarn/handles/update/i2c_master.hpp"

namespace zarn::test {
namespace {

using ::testing::ElementsAre;

class I2cBitsTest : public I2cSimTest {
  protected:
    // Control-register writes since the last clear, with their virtual times in µs.
    static std::vector<std::pair<uint32_t, int64_t>> writes() {
        std::vector<std::pair<uint32_t, int64_t>> out;
        for (const auto &e : events()) {
            if (e.kind == ZCDSIM_I2C_WRITE) {
                out.emplace_back(e.value, e.time_ns / 1000);
            }
        }
        return out;
    }

    // Gaps in µs between consecutive writes.
    static std::vector<int64_t> gaps(const std::vector<std::pair<uint32_t, int64_t>> &w) {
        std::vector<int64_t> out;
        for (size_t i = 1; i < w.size(); ++i) {
            out.push_back(w[i].second - w[i - 1].second);
        }
        return out;
    }
};

// Each wait is a busy-wait on the clock, which the simulator advances by 1 µs per read, so a
// wait of n µs takes between n and a few µs more.
MATCHER_P(About, us, "") {
    return arg >= us && arg <= us + 4;
}

TEST_F(I2cBitsTest, StartAndStopWaitTheirDelaysBetweenLineChanges) {
    open_card();
    i2c_bus_enable(&csr_);
    zcdsim_i2c_clear_log(0);
    i2c_start(&csr_);
    auto w = writes();
    ASSERT_EQ(w.size(), 3u);
    EXPECT_EQ(w[0].first & 0x07, 0x07u);
    EXPECT_EQ(w[1].first & 0x07, 0x03u);  // data low while the clock is high
    EXPECT_EQ(w[2].first & 0x07, 0x01u);
    EXPECT_THAT(gaps(w), ElementsAre(About(7), About(10)));

    zcdsim_i2c_clear_log(0);
    i2c_stop(&csr_);
    w = writes();
    ASSERT_EQ(w.size(), 3u);
    EXPECT_EQ(w[0].first & 0x07, 0x01u);
    EXPECT_EQ(w[1].first & 0x07, 0x03u);
    EXPECT_EQ(w[2].first & 0x07, 0x07u);  // data rises while the clock is high
    EXPECT_THAT(gaps(w), ElementsAre(About(7), About(7)));
    const auto e = events();
    EXPECT_EQ(
        std::count_if(e.begin(), e.end(), [](const auto &x) { return x.kind == ZCDSIM_I2C_STOP; }),
        1);
    i2c_bus_release(&csr_);
}

TEST_F(I2cBitsTest, WrittenBitsHoldDataThreeMicrosecondsBeforeTheClockAndSevenAfter) {
    open_card();
    i2c_bus_enable(&csr_);
    i2c_start(&csr_);
    zcdsim_i2c_clear_log(0);
    i2c_write_byte(&csr_, 0xA5);
    const auto w = writes();
    // Per bit: data, clock up, clock down; then release data, clock up, clock down.
    ASSERT_EQ(w.size(), 27u);
    const auto g = gaps(w);
    for (size_t bit = 0; bit < 8; ++bit) {
        EXPECT_THAT(g[bit * 3], About(3)) << bit;      // data set to clock up
        EXPECT_THAT(g[bit * 3 + 1], About(7)) << bit;  // clock up to clock down
        EXPECT_EQ((w[bit * 3].first & 0x04) != 0, ((0xA5 >> (7 - bit)) & 1) != 0) << bit;
    }
    i2c_stop(&csr_);
    i2c_bus_release(&csr_);
}

struct stretch_case {
    const char *name;
    const char *config;
    uint64_t extra_reads;  // register reads beyond those of the plain bus
    uint64_t least_extra_us;
};

class I2cStretchTest : public I2cBitsTest, public ::testing::WithParamInterface<stretch_case> {
  protected:
    // Register reads and virtual µs of one register read of the SMP application, which
    // answers its version byte 2.
    std::pair<uint64_t, uint64_t> read_register() {
        open_card();
        zcdsim_i2c_clear_log(0);
        const uint64_t before = zcdsim_clock_elapsed_ns();
        uint8_t value = 0;
        EXPECT_EQ(i2c_reg_read(&csr_, 0x88, 2, &value), 0);
        EXPECT_EQ(value, 2);
        const uint64_t us = (zcdsim_clock_elapsed_ns() - before) / 1000;
        close_card();
        return {stats().register_reads, us};
    }
};

TEST_P(I2cStretchTest, HeldOrStuckClockDelaysTheTransferButTheValueGoesThrough) {
    configure(R"({"smp": {"version": [1, 2, 3]}})");
    const auto plain = read_register();
    const std::string config =
        std::string(R"({"smp": {"version": [1, 2, 3]}, )") + GetParam().config + "}";
    configure(config);
    ASSERT_EQ(zcdsim_i2c_power_cycle(0), 0);
    const auto slow = read_register();
    EXPECT_EQ(slow.first - plain.first, GetParam().extra_reads);
    EXPECT_GE(slow.second - plain.second, GetParam().least_extra_us);
    expect_clean_protocol();
}

// The slave holds the clock at the acknowledge of each of the three bytes it receives; a
// stuck clock input costs every one of the 36 stretch points of the four bytes 99 more
// polls, each followed by 2 µs.
INSTANTIATE_TEST_SUITE_P(
    Clock, I2cStretchTest,
    ::testing::Values(stretch_case{"held", R"("stretch": 40)", 3 * 39, 3 * 39 * 2},
                      stretch_case{"stuck", R"("scl_in_stuck_low": true)", 36 * 99, 36 * 99 * 2}),
    [](const auto &info) { return info.param.name; });

TEST_F(I2cBitsTest, ReadByteRefusesANullPointer) {
    open_card();
    EXPECT_EQ(i2c_read_byte(&csr_, nullptr, true), -1);
    EXPECT_EQ(stats().register_writes, 0u);
}

}  // namespace
}  // namespace zarn::test
