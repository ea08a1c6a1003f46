// A simulated card on the driver register path, with the simulator's view of its I2C bus
// (recorded events, processor commands and flash) for the assertions.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "card_sim_fixture.hpp"
#include "i2c_control.h"

namespace zarn::test {

class I2cSimTest : public CardSimTest {
  protected:
    // The bus configuration (the card's "i2c" object), before the first access.
    static void configure(const std::string &json) {
        ASSERT_EQ(zcdsim_set_json("nodes.0.card.i2c", json.c_str()), 0) << json;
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

  protected:
    uint32_t control_register() const { return csr_read32(&csr_, csr_.block_8000 + 0x1010); }
};

}  // namespace zarn::test
