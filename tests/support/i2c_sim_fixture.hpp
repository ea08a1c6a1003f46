// A simulated card on the driver register path, with the simulator's view of its I2C bus
// (recorded events, processor commands and flash) for the assertions.
#pragma once

#include <gtest/gtest.h>
#include <zarn/csr.h>
#include <zarn/uzcd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "i2c_control.h"
#include "zcdsim_fixture.hpp"

namespace zarn::test {

class I2cSimTest : public zcdsim::test::SimTest {
  protected:
    void SetUp() override {
        SimTest::SetUp();
        // Every bit is a request pair; the request log would only slow the tests down.
        zcdsim_log_enable(0);
    }

    void TearDown() override {
        close_card();
        SimTest::TearDown();
    }

    // The bus configuration (the card's "i2c" object), before the first access.
    static void configure(const std::string &json) {
        ASSERT_EQ(zcdsim_set_json("nodes.0.card.i2c", json.c_str()), 0) << json;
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
    // The simulator's view, also for helpers outside the fixture.
    static zcdsim_i2c_stats stats() {
        zcdsim_i2c_stats s{};
        EXPECT_EQ(zcdsim_i2c_get_stats(0, &s), 0);
        return s;
    }

    static void expect_clean_protocol() {
        const zcdsim_i2c_stats s = stats();
        EXPECT_EQ(s.protocol_errors, 0u) << s.last_protocol_error;
    }

    static std::vector<zcdsim_i2c_event> events() {
        std::vector<zcdsim_i2c_event> out(16384);
        size_t n = 0;
        EXPECT_EQ(zcdsim_i2c_events(0, out.data(), out.size(), &n), 0);
        out.resize(n);
        return out;
    }

    static std::vector<zcdsim_smp_command> smp_commands() {
        std::vector<zcdsim_smp_command> out(4096);
        size_t n = 0;
        EXPECT_EQ(zcdsim_smp_commands(0, out.data(), out.size(), &n), 0);
        out.resize(n);
        return out;
    }

    // The command bytes sent to processor INSTANCE, in order.
    static std::vector<uint32_t> command_bytes(uint32_t instance = 0) {
        std::vector<uint32_t> out;
        for (const auto &c : smp_commands()) {
            if (c.instance == instance) {
                out.push_back(c.command);
            }
        }
        return out;
    }

    static std::vector<uint8_t> smp_flash(uint32_t offset, size_t len, int instance = 0) {
        std::vector<uint8_t> bytes(len);
        EXPECT_EQ(zcdsim_smp_flash(0, instance, offset, bytes.data(), len), 0);
        return bytes;
    }

    static std::vector<int64_t> sleeps() {
        std::vector<int64_t> out(4096);
        size_t n = 0;
        EXPECT_EQ(zcdsim_sleep_log(out.data(), out.size(), &n), 0);
        out.resize(n);
        return out;
    }

  protected:
    uint32_t control_register() const { return csr_read32(&csr_, csr_.block_8000 + 0x1010); }

    uzcd_device *device_ = nullptr;
    csr_context csr_{};
};

}  // namespace zarn::test
