// A simulated card on the driver register path with its NOR window open, and the simulator's
// view of the NOR part (counters, content) for the assertions.
#pragma once

#include <gtest/gtest.h>
#include <zarn/csr.h>
#include <zarn/uzcd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "nor_control.h"
#include "zarn/handles/update/nor_flash.hpp"
#include "zcdsim_fixture.hpp"

namespace zarn::test {

class NorTest : public zcdsim::test::SimTest {
  protected:
    void SetUp() override {
        SimTest::SetUp();
        // Programming issues tens of thousands of register requests; the request log is
        // switched on only by the tests that read it.
        zcdsim_log_enable(0);
        nor_set_poll_timeout_us(nor_default_poll_timeout_us);
    }

    void TearDown() override {
        close_card();
        nor_set_poll_timeout_us(nor_default_poll_timeout_us);
        SimTest::TearDown();
    }

    // The NOR part's configuration (the card's "nor" object), before the first access.
    static void configure(const std::string &json) {
        ASSERT_EQ(zcdsim_set_json("nodes.0.card.nor", json.c_str()), 0) << json;
    }

    void open_card() {
        device_ = uzcd_open("/dev/zcd0");
        ASSERT_NE(device_, nullptr);
        ASSERT_EQ(csr_init_by_device(device_, &csr_), 0);
        ASSERT_EQ(csr_.map_base, nullptr);  // the driver path: every access is a request
        nor_window_open(&csr_);
    }

    void close_card() {
        if (device_ != nullptr) {
            nor_window_close(&csr_);
            csr_fini(&csr_);
            uzcd_close(device_);
            device_ = nullptr;
        }
    }

    static zcdsim_nor_stats stats() {
        zcdsim_nor_stats s{};
        EXPECT_EQ(zcdsim_nor_get_stats(0, &s), 0);
        return s;
    }

    static void expect_clean_protocol() {
        const zcdsim_nor_stats s = stats();
        EXPECT_EQ(s.protocol_errors, 0u) << s.last_protocol_error;
    }

    static uint32_t erase_count(uint32_t address) {
        uint32_t n = 0;
        EXPECT_EQ(zcdsim_nor_erase_count(0, address, &n), 0);
        return n;
    }

    static std::vector<uint8_t> flash(uint32_t address, size_t len) {
        std::vector<uint8_t> bytes(len);
        EXPECT_EQ(zcdsim_nor_read(0, address, bytes.data(), len), 0);
        return bytes;
    }

    static void put_flash(uint32_t address, const std::vector<uint8_t> &bytes) {
        ASSERT_EQ(zcdsim_nor_write(0, address, bytes.data(), bytes.size()), 0);
    }

    // Bytes that differ from erased flash and from each other.
    static std::vector<uint8_t> pattern(size_t len, unsigned seed = 1) {
        std::vector<uint8_t> bytes(len);
        uint32_t x = seed * 2654435761u;
        for (auto &b : bytes) {
            x = x * 1103515245u + 12345u;
            b = static_cast<uint8_t>(x >> 16);
        }
        return bytes;
    }

    uint32_t register_value(uint32_t offset) const {
        return csr_read32(&csr_, csr_.block_8000 + offset);
    }

    uzcd_device *device_ = nullptr;
    csr_context csr_{};
};

}  // namespace zarn::test
