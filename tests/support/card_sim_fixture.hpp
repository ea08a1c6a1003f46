// A simulated card opened on the driver register path, for the tests of the bit-level
// programmers (I2C, link, PDI): every bit or byte is a request pair, so the request log is off.
#pragma once

#include <gtest/gtest.h>
#include <zarn/csr.h>
#include <zarn/uzcd.h>

#include <cstdint>
#include <vector>

#include "zcdsim_fixture.hpp"

namespace zarn::test {

class CardSimTest : public zcdsim::test::SimTest {
  protected:
    void SetUp() override {
        SimTest::SetUp();
        zcdsim_log_enable(0);
    }

    void TearDown() override {
        close_card();
        SimTest::TearDown();
    }

    void open_card() {
        device_ = uzcd_open("/dev/zcd0");
        ASSERT_NE(device_, nullptr);
        ASSERT_EQ(csr_init_by_device(device_, &csr_), 0);
        ASSERT_EQ(csr_.map_base, nullptr);
    }

    void close_card() {
        if (device_ != nullptr) {
            csr_fini(&csr_);
            uzcd_close(device_);
            device_ = nullptr;
        }
    }

  public:
    // The lengths in ns of the virtual sleeps since the last clear.
    static std::vector<int64_t> sleeps() {
        std::vector<int64_t> out(4096);
        size_t n = 0;
        EXPECT_EQ(zcdsim_sleep_log(out.data(), out.size(), &n), 0);
        out.resize(n);
        return out;
    }

  protected:
    uzcd_device *device_ = nullptr;
    csr_context csr_{};
};

}  // namespace zarn::test
