// Another user of a card's NOR window: its own open of the card's node and register context,
// holding the window (as a second process or another handle would) until it is let go.
#pragma once

#include <gtest/gtest.h>
#include <zarn/csr.h>

#include "qim/driver/uzcd_requests.hpp"
#include "zarn/handles/update/nor_flash.hpp"

namespace zarn::test {

class nor_window_holder {
  public:
    explicit nor_window_holder(const char *node) : node_(uzcd_open(node)) {
        EXPECT_NE(node_, nullptr) << node;
        if (node_ != nullptr && csr_init_by_device(node_, &csr_) == 0) {
            held_ = nor_window_open(&csr_) == 0;
        }
        EXPECT_TRUE(held_) << "the window of " << node << " could not be taken";
    }
    ~nor_window_holder() {
        release();
        if (node_ != nullptr) {
            csr_fini(&csr_);
            uzcd_close(node_);
        }
    }
    nor_window_holder(const nor_window_holder &) = delete;
    nor_window_holder &operator=(const nor_window_holder &) = delete;

    void release() {
        if (held_) {
            nor_window_close(&csr_);
            held_ = false;
        }
    }

  private:
    uzcd_device *node_;
    csr_context csr_{};
    bool held_ = false;
};

}  // namespace zarn::test
