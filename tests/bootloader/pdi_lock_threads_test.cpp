// The programming lock keeps two programmings apart: two threads program the controller
// micro-controllers of two simulated cards, and their bridge uses (open to close, as each
// card's part logged them) never overlap.
#include <gtest/gtest.h>
#include <zarn/csr.h>
#include <zarn/uzcd.h>

#include <thread>
#include <vector>

#include "pdi_sim_fixture.hpp"
#include "zarn/handles/update/xmega_programmer.hpp"

namespace zarn::test {
namespace {

// Programs two simulated cards from two threads that share one programming lock, then reads from
// each card's operation log when its bridge was opened and closed. The lock is created before the
// threads start, and the logs are read after both have joined. The two time spans must not
// overlap, and both images must have arrived whole.
struct span {
    int64_t open_ns = -1, close_ns = -1;
};

span bridge_use(int card) {
    std::vector<zcdsim_pdi_op> ops(4096);
    size_t n = 0;
    EXPECT_EQ(zcdsim_pdi_ops(card, 0, ops.data(), ops.size(), &n), 0);
    span s;
    // Keeps the first open and the last close, so the span covers the whole programming even if
    // the bridge is opened more than once. A field stays -1 when its operation was never logged.
    for (size_t i = 0; i < n; ++i) {
        if (ops[i].kind == ZCDSIM_PDI_OPEN && s.open_ns < 0) {
            s.open_ns = ops[i].time_ns;
        }
        if (ops[i].kind == ZCDSIM_PDI_CLOSE) {
            s.close_ns = ops[i].time_ns;
        }
    }
    return s;
}

class PdiLockThreadsTest : public zcdsim::test::SimTest {
  protected:
    void TearDown() override {
        // Done here and not at the end of the test, because TearDown also runs after an ASSERT has
        // left the body early.
        pdi_lock_destroy();
        SimTest::TearDown();
    }
};

TEST_F(PdiLockThreadsTest, TwoCardsAreNeverProgrammedAtOnce) {
    start(2);
    zcdsim_log_enable(0);
    ASSERT_EQ(pdi_lock_create(), 0);
    const bytes image = image_of({{4, {1, 2}}, {1, pattern(600, 3)}});
    // -2 remains when a thread returns before it reaches the programming, so a card that could not
    // be opened fails the checks for 0.
    int results[2] = {-2, -2};
    std::vector<std::thread> threads;
    for (int card = 0; card < 2; ++card) {
        // The card number is captured by value because the loop variable changes while the thread
        // runs. Each thread writes only its own element of results, so the array needs no lock.
        threads.emplace_back([&, card] {
            const std::string node = "/dev/zcd" + std::to_string(card);
            uzcd_device *device = uzcd_open(node.c_str());
            csr_context csr{};
            if (device == nullptr || csr_init_by_device(device, &csr) != 0) {
                return;
            }
            results[card] = ctrl_pdi_program(&csr, image.data(), image.size(), nullptr);
            csr_fini(&csr);
            uzcd_close(device);
        });
    }
    for (auto &t : threads) {
        t.join();
    }
    EXPECT_EQ(results[0], 0);
    EXPECT_EQ(results[1], 0);
    const span a = bridge_use(0), b = bridge_use(1);
    ASSERT_GE(a.open_ns, 0);
    ASSERT_GE(b.open_ns, 0);
    ASSERT_GT(a.close_ns, a.open_ns);
    ASSERT_GT(b.close_ns, b.open_ns);
    // Either card may go first. Spans 0-5 and 7-12 pass, 0-8 and 7-12 do not.
    EXPECT_TRUE(a.close_ns < b.open_ns || b.close_ns < a.open_ns)
        << "card 0 " << a.open_ns << "-" << a.close_ns << ", card 1 " << b.open_ns << "-"
        << b.close_ns;
    for (int card = 0; card < 2; ++card) {
        bytes app(600);
        EXPECT_EQ(zcdsim_pdi_memory(card, 0, 0x800000, app.data(), app.size()), 0);
        EXPECT_EQ(app, pattern(600, 3)) << card;
    }
}

}  // namespace
}  // namespace zarn::test
