// Detach runs against the simulated card 0: the shared budget of 10 retries, 200 ms apart,
// between the detach-start and the detach requests, and how failures end the run.
#include <cerrno>

#include "attach_detach_fixture.hpp"
#include "zarn/handles/handle_base.hpp"
#include "zarn/handles/kiv_detach_handle.hpp"

namespace attach_test {
namespace {

using DetachRunTest = AttachDetachTest;

TEST_F(DetachRunTest, SuccessLeavesTheCardDetached) {
    zarn_handle_t *op = detach();
    qim_error_t err{};
    ASSERT_EQ(run(op, &err), 0u) << err.message;
    EXPECT_EQ(count(code::detach_start), 1);
    EXPECT_EQ(count(code::detach), 1);
    EXPECT_EQ(first_input_word(code::detach), 0u);
    EXPECT_EQ(first_input_word(code::detach_start), 0u);
    EXPECT_EQ(card_value("state"), "\"detached\"");

    // Detaching again: already in the requested state, nothing sent.
    clear_log();
    EXPECT_EQ(run(op, &err), 26u);
    EXPECT_STREQ(err.message, "The device is already in the requested state.");
    EXPECT_EQ(count(code::detach_start), 0);
    EXPECT_EQ(count(code::detach), 0);
}

// Scripted driver answers and the outcome of the run.
struct Budget {
    const char *what;
    int not_ready;        // 'h'151 answers not ready this many times
    int start_errno;      // 'h'151 fails with it ...
    int start_failures;   // ... this many times (-1: always)
    int detach_errno;     // 'h'150 fails with it ...
    int detach_failures;  // ... this many times (-1: always)
    qim_error_code_t result;
    int starts, detaches;  // requests the driver sees
    int retries;           // retries the run spent
};

class DetachBudgetTest : public AttachDetachTest, public ::testing::WithParamInterface<Budget> {};

TEST_P(DetachBudgetTest, SharedBudget) {
    const Budget &b = GetParam();
    set_card("detach", ("{\"not_ready\":" + std::to_string(b.not_ready) + "}").c_str());
    if (b.start_failures != 0) {
        fail(0, code::detach_start, b.start_errno, b.start_failures);
    }
    if (b.detach_failures != 0) {
        fail(0, code::detach, b.detach_errno, b.detach_failures);
    }
    zarn_handle_t *op = detach();
    const uint64_t before = zcdsim_clock_elapsed_ns();
    qim_error_t err{};
    EXPECT_EQ(run(op, &err), b.result) << err.message;
    const uint64_t slept_ms = (zcdsim_clock_elapsed_ns() - before) / 1000000;
    EXPECT_EQ(count(code::detach_start), b.starts);
    EXPECT_EQ(count(code::detach), b.detaches);
    EXPECT_LE(count(code::detach_start) + count(code::detach), 12);
    const auto *detach_op = dynamic_cast<zarn::kiv_detach_handle *>(zarn::handle_from_opaque(op));
    ASSERT_NE(detach_op, nullptr);
    EXPECT_EQ(detach_op->retries(), b.retries);
    // Every retry waits 200 ms of (simulated) time first. (Other waits, such as the start's
    // polls for its worker, add a little, so only the lower bound is exact.)
    EXPECT_GE(slept_ms, 200u * b.retries);
}

INSTANTIATE_TEST_SUITE_P(
    Table, DetachBudgetTest,
    ::testing::Values(Budget{"never_ready", 100, 0, 0, 0, 0, 32, 11, 0, 10},
                      Budget{"start_always_busy", 0, EBUSY, -1, 0, 0, 32, 11, 0, 10},
                      Budget{"start_always_failing", 0, EIO, -1, 0, 0, 35, 11, 0, 10},
                      Budget{"start_fails_once", 0, EIO, 1, 0, 0, 0, 2, 1, 1},
                      Budget{"ready_after_7_then_busy_4", 7, 0, 0, EBUSY, 4, 32, 8, 4, 10},
                      Budget{"ready_after_7_then_busy_3", 7, 0, 0, EBUSY, 3, 0, 8, 4, 10},
                      Budget{"busy_twice", 0, 0, 0, EBUSY, 2, 0, 1, 3, 2},
                      Budget{"detach_i_o_error", 0, 0, 0, EIO, -1, 35, 1, 1, 0},
                      Budget{"detach_always_busy", 0, 0, 0, EBUSY, -1, 32, 1, 11, 10}),
    [](const ::testing::TestParamInfo<Budget> &info) { return std::string(info.param.what); });

TEST_F(DetachRunTest, BudgetStartsAgainWithEveryRun) {
    zarn_handle_t *op = detach();
    fail(0, code::detach, EBUSY, 9);
    qim_error_t err{};
    ASSERT_EQ(run(op, &err), 0u) << err.message;
    ASSERT_EQ(zcdsim_set_json("nodes.0.card.state", "\"attached\""), 0);
    set_card("detach", R"({"not_ready":9})");
    clear_log();
    // A run that spent 9 retries before would have only 1 left for these 9.
    EXPECT_EQ(run(op, &err), 0u) << err.message;
    EXPECT_EQ(count(code::detach_start), 10);
}

TEST_F(DetachRunTest, BusyMessage) {
    zarn_handle_t *op = detach();
    set_card("detach", R"({"not_ready":1000})");
    qim_error_t err{};
    ASSERT_EQ(run(op, &err), 32u);
    EXPECT_STREQ(err.message, "The device is busy.");
    EXPECT_EQ(count(code::detach), 0);
}

}  // namespace
}  // namespace attach_test
