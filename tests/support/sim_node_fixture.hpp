// A simulator fixture with the first card's control node open: node 0 is opened (with the
// driver check) after the base fixture's set-up, the log is cleared, and the node is closed
// before the base fixture's tear-down.
//
//   class CsrTest : public zcdsim::test::with_open_node<zcdsim::test::SimTest> {};
//
// The base is any fixture derived from SimTest. Tests that restart the simulated system
// close the node first (close_node), then open it again on the new one (open_node).
#pragma once

#include <gtest/gtest.h>
#include <zarn/uzcd.h>

#include "zcdsim/control.h"
#include "zcdsim_fixture.hpp"

namespace zcdsim::test {

template <typename Base>
class with_open_node : public Base {
  protected:
    void SetUp() override {
        Base::SetUp();
        open_node();
        zcdsim_log_clear();
    }

    void TearDown() override {
        close_node();
        Base::TearDown();
    }

    // Opens /dev/zcd0; a failed open fails the test. The log is left as it is.
    void open_node() {
        node_ = uzcd_open("/dev/zcd0");
        ASSERT_NE(node_, nullptr);
    }

    void close_node() {
        if (node_ != nullptr) {
            uzcd_close(node_);
            node_ = nullptr;
        }
    }

    uzcd_device *node_ = nullptr;
};

}  // namespace zcdsim::test
