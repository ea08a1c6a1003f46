// A simulated card with the library's link node on its SMP UART, and the simulator's view of
// the micro-controller tree (frames the nodes took, counters) for the assertions.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "card_sim_fixture.hpp"
#include "link_control.h"
#include "zarn/handles/update/pmp_connection.hpp"

namespace zarn::test {

class LinkSimTest : public CardSimTest {
  protected:
    void TearDown() override {
        if (device_ != nullptr) {
            expect_clean_protocol();
        }
        CardSimTest::TearDown();
    }

    // The tree's configuration (the card's "link" object), before the first access.
    static void configure(const std::string &json) {
        ASSERT_EQ(zcdsim_set_json("nodes.0.card.link", json.c_str()), 0) << json;
    }

  public:
    static zcdsim_link_stats stats() {
        zcdsim_link_stats s{};
        EXPECT_EQ(zcdsim_link_get_stats(0, &s), 0);
        return s;
    }

    static void expect_clean_protocol() {
        const zcdsim_link_stats s = stats();
        EXPECT_EQ(s.protocol_errors, 0u) << s.last_protocol_error;
    }

    static std::vector<zcdsim_link_frame> frames() {
        std::vector<zcdsim_link_frame> out(4096);
        size_t n = 0;
        EXPECT_EQ(zcdsim_link_frames(0, out.data(), out.size(), &n), 0);
        out.resize(n);
        return out;
    }
};

}  // namespace zarn::test
