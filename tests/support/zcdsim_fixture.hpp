// GoogleTest fixture for tests that run against the card simulator in-process.
//
// Link the test with `LIBS zcdsim` (zarn_test). Every test case gets a fresh state
// directory from the default profile (three attached cards on nodes 0..2), attached to this
// process, with the request log and the virtual clock on; it is removed afterwards.
//
//   class MyTest : public zcdsim::test::SimTest {};
//   TEST_F(MyTest, InterfaceMismatch) {
//       zcdsim_set_interface_version(ZCDSIM_ALL_NODES, 63, 6);
//       fail(0, 0x84286832, EIO);                      // 'h'50 on node 0 fails once
//       answer(0, 0xc058681f, 4, {3, 0, 0, 0});        // 'h'31 answers kind 3
//       ... run the code under test ...
//       EXPECT_EQ(codes(), (std::vector<uint32_t>{ZCDSIM_OP_OPEN, 0x80086817, ...}));
//   }
//
// Cards: override SetUp and call start(cards) for another number of cards, or
// start(-1, "path/profile.json") for another profile.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "zcdsim/control.h"

namespace zcdsim::test {

// One logged call, copied out of the simulator's log.
struct Call {
    int32_t pid;
    int32_t node;
    uint32_t code;
    int32_t result;
    int32_t err;
    std::vector<uint8_t> in;
    std::vector<uint8_t> out;
};

class SimTest : public ::testing::Test {
  protected:
    void SetUp() override { start(); }

    void TearDown() override { stop(); }

    // A fresh simulated system; CARDS < 0 keeps the profile's cards.
    void start(int cards = -1, const char *profile = nullptr) {
        stop();
        char tmpl[] = "/tmp/zcdsim-test.XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        ASSERT_EQ(zcdsim_init_state(dir_.c_str(), profile, cards), 0);
        ASSERT_EQ(zcdsim_attach(dir_.c_str()), 0);
        ASSERT_EQ(zcdsim_log_enable(1), 0);
        ASSERT_EQ(zcdsim_clock_set_virtual(1), 0);
        zcdsim_log_clear();
    }

    void stop() {
        if (dir_.empty()) {
            return;
        }
        zcdsim_detach();
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
        dir_.clear();
    }

    const std::string &state_dir() const { return dir_; }

    // COUNT calls (COUNT < 0: every call) of CODE on NODE fail with ERR, after SKIP calls.
    void fail(int node, uint32_t code, int err, int32_t count = 1, uint32_t skip = 0) {
        zcdsim_fault f = zcdsim_fault_errno(node, code, err);
        f.count = count;
        f.skip = skip;
        ASSERT_EQ(zcdsim_add_fault(&f), 0);
    }

    // CODE on NODE answers BYTES at OFFSET (after the model's answer), then fails with ERR
    // when ERR is not 0; for COUNT calls (< 0: every call).
    void answer(int node, uint32_t code, uint32_t offset, const std::vector<uint8_t> &bytes,
                int err = 0, int32_t count = -1, int32_t result = 0) {
        zcdsim_fault f = zcdsim_fault_errno(node, code, err);
        f.count = count;
        f.result = result;
        f.answer_offset = offset;
        f.answer = bytes.data();
        f.answer_len = bytes.size();
        ASSERT_EQ(zcdsim_add_fault(&f), 0);
    }

    // Little-endian bytes of a u32, for answer().
    static std::vector<uint8_t> le32(uint32_t v) {
        return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)};
    }

    // The calls logged in this process since the last clear_log().
    std::vector<Call> calls() const {
        std::vector<Call> out;
        const size_t n = zcdsim_log_size();
        for (size_t i = 0; i < n; ++i) {
            zcdsim_log_entry e;
            if (zcdsim_log_get(i, &e) != 0) {
                break;
            }
            Call c{e.pid, e.node, e.code, e.result, e.err, {}, {}};
            if (e.data_in) {
                c.in.assign(e.data_in, e.data_in + e.length);
            }
            if (e.data_out) {
                c.out.assign(e.data_out, e.data_out + e.length);
            }
            out.push_back(std::move(c));
        }
        return out;
    }

    // Only the codes of the logged calls, in order (opens and closes included).
    std::vector<uint32_t> codes() const {
        std::vector<uint32_t> out;
        for (const Call &c : calls()) {
            out.push_back(c.code);
        }
        return out;
    }

    void clear_log() { zcdsim_log_clear(); }

  private:
    std::string dir_;
};

}  // namespace zcdsim::test
