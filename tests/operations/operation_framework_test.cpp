// The operation framework through its exported functions: what the wait answers for every
// outcome of the five steps (with a worker thread and with thread creation failing), the
// progress and running queries around a held worker, repeated starts, and destruction
// without a wait.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <zarn/lifecycle.h>
#include <zarn/operation.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ostream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "scripted_operation.hpp"

namespace zarn_test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// Has the signature of pthread_create but fails with EAGAIN, and neither stores a thread id nor
// calls the start routine. Once installed as the thread starter, it leaves the framework to run
// execute on the calling thread, which the no_thread cases check.
int refuse_thread(pthread_t *, const pthread_attr_t *, void *(*)(void *), void *) {
    return EAGAIN;
}

// Long enough for a thread that should block to have returned if it did not block.
constexpr auto settle_time = std::chrono::milliseconds(100);

// Fills the record with a code and a text that no outcome here expects. A call that forgets to
// write its result then fails the checks, even where the right answer is code 0 with an empty
// message.
qim_error_t stale_record() {
    qim_error_t record{};
    record.code = 77;
    std::strcpy(record.message, "stale");
    return record;
}

// Polls until the worker has ended (progress 100), within a generous bound.
bool wait_for_worker_end(zarn_handle_t *op) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Only a run that reaches execute gets to 100. After a failed prepare or begin the progress
    // stays at 0, so this loop would poll until the deadline and answer false.
    while (zarn_op_get_progress_percent(op) != 100) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Holds one scripted operation under two pointers: op_ to script and inspect it, handle_ to pass
// to the exported functions. The object belongs to handle_, so op_ dangles once zarn_destroy has
// run.
class OperationTest : public ::testing::Test {
  protected:
    OperationTest() : op_(new scripted_operation(log_)) {}
    // The gates open first because destroying the handle waits for a running worker, and a test
    // that stopped at a failed assertion may have left one held. The thread starter is set without
    // a handle, so it has to be put back or it would reach later tests. A test that destroyed the
    // handle itself left handle_ null.
    ~OperationTest() override {
        execute_gate_.open();
        progress_gate_.open();
        zarn::set_operation_thread_starter(nullptr);
        if (handle_ != nullptr) {
            zarn_destroy(&handle_, nullptr);
        }
    }

    // Members are initialised in this order: the operation keeps a reference to log_, and handle_
    // is made from op_. The log also has to outlive the handle, whose destructor adds the last
    // entry.
    call_log log_;
    scripted_operation *op_;
    zarn_handle_t *handle_ = zarn::to_opaque(op_);
    gate execute_gate_;
    gate progress_gate_;
};

// ---- What the wait answers, per outcome of the steps ----------------------------------

struct outcome_case {
    // Becomes part of the generated test name, so it has to be unique in the table and made of
    // letters and digits.
    const char *name;
    step_script prepare, begin, execute, end, cleanup;
    // The code expected both as the answer of the wait and in the record it fills; `text` is the
    // message that goes with it.
    qim_error_code_t code;
    const char *text;
    // The expected log in call order. "(record)" means the step was given a result record to fill,
    // "(null)" that an earlier step had already failed.
    std::vector<std::string> calls;
};

// GoogleTest finds this overload through the argument's namespace and prints the case name in its
// messages instead of the raw bytes of the struct.
void PrintTo(const outcome_case &c, std::ostream *os) {
    *os << c.name;
}

// Derived from the expected calls, so the table needs no separate flag: false for PrepareFills24,
// whose list ends at prepare, and true for ExecuteFills9, even though that run fails.
bool worker_ran(const outcome_case &c) {
    return std::find(c.calls.begin(), c.calls.end(), "execute(record)") != c.calls.end();
}

// The first failure decides the result. In ExecuteFills9 the record holds 9 after execute, so end
// and cleanup still run but get null and cannot replace it. A failed prepare stops the run with no
// cleanup, while a failed begin skips execute and end but still cleans up. For prepare and begin a
// returned code alone is a failure; for execute and end only the record counts, so answers(9) from
// execute still gives 0. An exception from prepare or execute becomes code 6.
const outcome_case outcome_cases[] = {
    {"AllStepsSucceed",
     fills(0),
     fills(0),
     fills(0),
     fills(0),
     fills(0),
     0,
     "",
     {"prepare(record)", "begin(record)", "execute(record)", "end(record)", "cleanup(record)"}},
    {"PrepareFills24",
     fills(24),
     fills(0),
     fills(0),
     fills(0),
     fills(0),
     24,
     "The device is not detached.",
     {"prepare(record)"}},
    {"PrepareAnswers36WithoutRecord",
     answers(36),
     fills(0),
     fills(0),
     fills(0),
     fills(0),
     36,
     "Invalid input.",
     {"prepare(record)"}},
    {"BeginFills8",
     fills(0),
     fills(8),
     fills(0),
     fills(0),
     fills(0),
     8,
     "Device is not in a valid state to handle request.",
     {"prepare(record)", "begin(record)", "cleanup(null)"}},
    {"BeginAnswers8WithoutRecord",
     fills(0),
     answers(8),
     fills(0),
     fills(0),
     fills(0),
     8,
     "Device is not in a valid state to handle request.",
     {"prepare(record)", "begin(record)", "cleanup(null)"}},
    {"ExecuteFills9",
     fills(0),
     fills(0),
     fills(9),
     fills(0),
     fills(0),
     9,
     "Failed to communicate with device.",
     {"prepare(record)", "begin(record)", "execute(record)", "end(null)", "cleanup(null)"}},
    {"ExecuteAnswerIsIgnored",
     fills(0),
     fills(0),
     answers(9),
     fills(0),
     fills(0),
     0,
     "",
     {"prepare(record)", "begin(record)", "execute(record)", "end(record)", "cleanup(record)"}},
    {"EndFills35",
     fills(0),
     fills(0),
     fills(0),
     fills(35),
     fills(0),
     35,
     "Failed to read from or write to the device.",
     {"prepare(record)", "begin(record)", "execute(record)", "end(record)", "cleanup(null)"}},
    {"EndAnswerIsIgnored",
     fills(0),
     fills(0),
     fills(0),
     answers(35),
     fills(0),
     0,
     "",
     {"prepare(record)", "begin(record)", "execute(record)", "end(record)", "cleanup(record)"}},
    {"CleanupFills16",
     fills(0),
     fills(0),
     fills(0),
     fills(0),
     fills(16),
     16,
     "Failed to write file to disk.",
     {"prepare(record)", "begin(record)", "execute(record)", "end(record)", "cleanup(record)"}},
    {"PrepareThrows",
     throws(),
     fills(0),
     fills(0),
     fills(0),
     fills(0),
     6,
     "Out of memory.",
     {"prepare(record)"}},
    {"ExecuteThrows",
     fills(0),
     fills(0),
     throws(),
     fills(0),
     fills(0),
     6,
     "Out of memory.",
     {"prepare(record)", "begin(record)", "execute(record)", "end(null)", "cleanup(null)"}},
    {"BaseBeginAndEnd",
     fills(0),
     base_default(),
     fills(0),
     base_default(),
     fills(0),
     0,
     "",
     {"prepare(record)", "begin(record)", "execute(record)", "end(record)", "cleanup(record)"}},
    {"BaseEndAfterFailedExecute",
     fills(0),
     base_default(),
     fills(9),
     base_default(),
     fills(0),
     9,
     "Failed to communicate with device.",
     {"prepare(record)", "begin(record)", "execute(record)", "end(null)", "cleanup(null)"}},
};

// Whether the worker gets a thread of its own or refuse_thread makes the framework do without one.
// The expected result and calls are the same in both modes.
enum class start_mode { thread, no_thread };

class OutcomeTest : public OperationTest,
                    public ::testing::WithParamInterface<std::tuple<outcome_case, start_mode>> {};

TEST_P(OutcomeTest, WaitAnswersTheRunsResult) {
    const auto &[c, mode] = GetParam();
    // The scripts are plain members that the worker reads without a lock, so they have to be in
    // place before the start.
    op_->prepare_script = c.prepare;
    op_->begin_script = c.begin;
    op_->execute_script = c.execute;
    op_->end_script = c.end;
    op_->cleanup_script = c.cleanup;
    if (mode == start_mode::no_thread) {
        zarn::set_operation_thread_starter(&refuse_thread);
    }

    qim_error_t err = stale_record();
    // The start answers 0 even when prepare or begin fails. The failure is kept for the wait,
    // which is where callers learn of it.
    EXPECT_EQ(zarn_op_start(handle_, &err), 0u);
    EXPECT_EQ(err.code, 0u);
    EXPECT_STREQ(err.message, "");
    // This test comes first because a run that fails before execute looks the same in both modes.
    // A run with a real thread is not checked at this point: its worker may still be working and
    // writing to the log.
    if (!worker_ran(c)) {
        // No worker: the run counts as done, but nothing ran.
        EXPECT_EQ(zarn_op_get_progress_percent(handle_), 0);
        EXPECT_FALSE(zarn_op_is_running(handle_));
    } else if (mode == start_mode::no_thread) {
        // The work ran inside the start.
        EXPECT_EQ(log_.back(), "execute(record)");
        // 100 means that execute has returned, not that the run is complete, since end and cleanup
        // are still left for the wait.
        EXPECT_EQ(zarn_op_get_progress_percent(handle_), 100);
        EXPECT_FALSE(zarn_op_is_running(handle_));
    }

    err = stale_record();
    EXPECT_EQ(zarn_op_wait_for_result(handle_, &err), c.code);
    EXPECT_EQ(err.code, c.code);
    EXPECT_STREQ(err.message, c.text);
    // The log has no lock of its own. It can be read here because the wait returns only after the
    // worker has ended.
    EXPECT_THAT(log_, ElementsAreArray(c.calls));
    EXPECT_EQ(zarn_op_get_progress_percent(handle_), worker_ran(c) ? 100 : 0);
    EXPECT_FALSE(zarn_op_is_running(handle_));

    // Asking again answers the same, without running end or cleanup again.
    err = stale_record();
    EXPECT_EQ(zarn_op_wait_for_result(handle_, &err), c.code);
    EXPECT_EQ(err.code, c.code);
    EXPECT_STREQ(err.message, c.text);
    EXPECT_THAT(log_, ElementsAreArray(c.calls));
}

INSTANTIATE_TEST_SUITE_P(Steps, OutcomeTest,
                         ::testing::Combine(::testing::ValuesIn(outcome_cases),
                                            ::testing::Values(start_mode::thread,
                                                              start_mode::no_thread)),
                         [](const auto &info) {
                             // Joins the case and the mode into one name, such as
                             // PrepareFills24_NoThread, so that a single combination can be picked
                             // with a test filter.
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) == start_mode::thread ? "_Thread"
                                                                                   : "_NoThread");
                         });

// ---- Queries around a running worker ---------------------------------------------------

TEST_F(OperationTest, ProgressIsZeroBeforeTheKindsValueWhileWorkingAndHundredAfter) {
    op_->execute_gate = &execute_gate_;
    op_->progress = 37;
    EXPECT_EQ(zarn_op_get_progress_percent(handle_), 0);
    EXPECT_FALSE(zarn_op_is_running(handle_));
    // Before a start the framework answers 0 by itself and does not ask the operation.
    EXPECT_EQ(op_->progress_calls, 0);

    // The start returns while execute is still held.
    ASSERT_EQ(zarn_op_start(handle_, nullptr), 0u);
    // Without this the queries could run before the worker has entered execute. After it, the
    // worker stays inside execute until the gate opens.
    ASSERT_TRUE(execute_gate_.wait_arrival());
    EXPECT_TRUE(zarn_op_is_running(handle_));
    EXPECT_EQ(zarn_op_get_progress_percent(handle_), 37);
    op_->progress = 55;
    EXPECT_EQ(zarn_op_get_progress_percent(handle_), 55);
    // Two progress queries gave two calls, so the running query in between did not ask for
    // progress.
    EXPECT_EQ(op_->progress_calls, 2);
    EXPECT_EQ(op_->progress_calls_unlocked, 0) << "progress_percent ran without state_mutex";

    // Once the worker has ended: 100 and not running, before any wait.
    execute_gate_.open();
    ASSERT_TRUE(wait_for_worker_end(handle_));
    EXPECT_FALSE(zarn_op_is_running(handle_));
    // end and cleanup are missing because they belong to the wait, not to the worker.
    EXPECT_THAT(log_, ElementsAre("prepare(record)", "begin(record)", "execute(record)"));

    EXPECT_EQ(zarn_op_wait_for_result(handle_, nullptr), 0u);
}

TEST_F(OperationTest, WaitBlocksUntilTheWorkerHasEnded) {
    op_->execute_gate = &execute_gate_;
    // A failing execute gives the wait a code that exists only after the gate has opened, so a
    // wait that returned early could not have it.
    op_->execute_script = fills(9);
    ASSERT_EQ(zarn_op_start(handle_, nullptr), 0u);

    std::atomic<bool> returned{false};
    bool execute_had_returned = false;
    qim_error_code_t code = 0;
    std::thread waiter([&] {
        code = zarn_op_wait_for_result(handle_, nullptr);
        // Sampled right after the wait returns and before the join, so it shows whether execute
        // had finished by then. The plain variables are read by the test only after the join.
        execute_had_returned = op_->execute_returned;
        returned = true;
    });
    ASSERT_TRUE(execute_gate_.wait_arrival());
    // A slow machine cannot make this check fail wrongly: a waiter that has not got far yet leaves
    // `returned` false as well.
    std::this_thread::sleep_for(settle_time);
    EXPECT_FALSE(returned) << "the wait returned while execute was held";
    execute_gate_.open();
    waiter.join();
    EXPECT_TRUE(execute_had_returned);
    EXPECT_EQ(code, ZARN_ERR_COMMUNICATION_FAILED);
}

TEST_F(OperationTest, RunningQueryWaitsForTheKindsProgressQuery) {
    op_->execute_gate = &execute_gate_;
    op_->progress_gate = &progress_gate_;
    op_->progress = 42;
    ASSERT_EQ(zarn_op_start(handle_, nullptr), 0u);
    ASSERT_TRUE(execute_gate_.wait_arrival());

    std::uint8_t percent = 0;
    // This thread stops inside progress_percent, which the framework calls with the state mutex
    // held, so the mutex stays taken until progress_gate_ opens.
    std::thread poller([&] { percent = zarn_op_get_progress_percent(handle_); });
    ASSERT_TRUE(progress_gate_.wait_arrival());

    std::atomic<bool> answered{false};
    bool running = false;
    std::thread asker([&] {
        running = zarn_op_is_running(handle_);
        answered = true;
    });
    std::this_thread::sleep_for(settle_time);
    EXPECT_FALSE(answered) << "zarn_op_is_running did not wait for state_mutex";
    progress_gate_.open();
    poller.join();
    asker.join();
    EXPECT_EQ(percent, 42);
    // Still true, because execute is held by its own gate, which opens only below.
    EXPECT_TRUE(running);

    execute_gate_.open();
    EXPECT_EQ(zarn_op_wait_for_result(handle_, nullptr), 0u);
}

// ---- Starting again ---------------------------------------------------------------------

TEST_F(OperationTest, WaitOnANeverStartedOperationAnswersZeroAndRunsNothing) {
    qim_error_t err = stale_record();
    EXPECT_EQ(zarn_op_wait_for_result(handle_, &err), 0u);
    EXPECT_EQ(err.code, 0u);
    EXPECT_STREQ(err.message, "");
    EXPECT_THAT(log_, IsEmpty());
}

TEST_F(OperationTest, StartAfterAWaitRunsEveryStepAgainWithAFreshResult) {
    op_->execute_script = fills(9);
    ASSERT_EQ(zarn_op_start(handle_, nullptr), 0u);
    ASSERT_EQ(zarn_op_wait_for_result(handle_, nullptr), 9u);
    // The wait has finished the first run, so no worker is left that could be writing to the log.
    log_.clear();

    op_->execute_script = fills(0);
    ASSERT_EQ(zarn_op_start(handle_, nullptr), 0u);
    qim_error_t err = stale_record();
    EXPECT_EQ(zarn_op_wait_for_result(handle_, &err), 0u);
    EXPECT_EQ(err.code, 0u);
    EXPECT_THAT(log_, ElementsAre("prepare(record)", "begin(record)", "execute(record)",
                                  "end(record)", "cleanup(record)"));
}

TEST_F(OperationTest, SecondStartWaitsForTheWorkerAndFinishesTheEarlierRun) {
    op_->execute_gate = &execute_gate_;
    ASSERT_EQ(zarn_op_start(handle_, nullptr), 0u);
    ASSERT_TRUE(execute_gate_.wait_arrival());

    std::atomic<bool> returned{false};
    // A value the start does not answer here, so a zero after the join can only come from the
    // call.
    qim_error_code_t second = 99;
    std::thread starter([&] {
        second = zarn_op_start(handle_, nullptr);
        returned = true;
    });
    std::this_thread::sleep_for(settle_time);
    EXPECT_FALSE(returned) << "the second start did not wait for the running worker";
    execute_gate_.open();  // stays open: the second run's execute passes too
    starter.join();
    EXPECT_EQ(second, 0u);

    EXPECT_EQ(zarn_op_wait_for_result(handle_, nullptr), 0u);
    // The end and cleanup of the first run come before the second prepare: a new start completes
    // the earlier run first.
    EXPECT_THAT(log_, ElementsAre("prepare(record)", "begin(record)", "execute(record)",
                                  "end(record)", "cleanup(record)",  // the first run
                                  "prepare(record)", "begin(record)", "execute(record)",
                                  "end(record)", "cleanup(record)"));
}

// ---- Handles that are not operations -----------------------------------------------------

TEST(OperationKindCheck, NullAndOtherHandlesAreRefused) {
    // Reports the same type id as scripted_operation, so a check of the id alone would let it
    // through. It has to be refused for not being an operation.
    plain_handle other;
    for (zarn_handle_t *handle : {static_cast<zarn_handle_t *>(nullptr), zarn::to_opaque(&other)}) {
        qim_error_t err = stale_record();
        EXPECT_EQ(zarn_op_start(handle, &err), 1u);
        EXPECT_STREQ(err.message, "Invalid handle.");
        err = stale_record();
        EXPECT_EQ(zarn_op_wait_for_result(handle, &err), 1u);
        EXPECT_STREQ(err.message, "Invalid handle.");
        // These two queries have no error record, so a refused handle looks like an operation that
        // was never started.
        EXPECT_EQ(zarn_op_get_progress_percent(handle), 0);
        EXPECT_FALSE(zarn_op_is_running(handle));
    }
}

// ---- Destruction -------------------------------------------------------------------------

TEST_F(OperationTest, DestroyWithoutWaitLetsTheWorkerEndThenFinishesTheRun) {
    op_->execute_gate = &execute_gate_;
    ASSERT_EQ(zarn_op_start(handle_, nullptr), 0u);
    ASSERT_TRUE(execute_gate_.wait_arrival());

    std::atomic<bool> returned{false};
    qim_error_code_t code = 99;
    // zarn_destroy gets the address of handle_ and sets it to null, so the test leaves handle_
    // alone until this thread is joined.
    std::thread destroyer([&] {
        code = zarn_destroy(&handle_, nullptr);
        returned = true;
    });
    std::this_thread::sleep_for(settle_time);
    EXPECT_FALSE(returned) << "destroy did not wait for the running worker";
    execute_gate_.open();
    destroyer.join();
    EXPECT_EQ(code, 0u);
    EXPECT_EQ(handle_, nullptr);
    EXPECT_THAT(log_, ElementsAre("prepare(record)", "begin(record)", "execute(record)",
                                  "end(record)", "cleanup(record)", "destroyed"));
}

struct destroy_case {
    const char *name;
    step_script prepare;
    // Whether the test starts the operation and whether it waits before destroying it. The log
    // then shows which steps were left for the destruction.
    bool start, wait;
    std::vector<std::string> calls;
};

// After a wait, end and cleanup are not repeated. An operation that was never started, or whose
// prepare failed, has nothing left to finish, so only the destructor's entry follows.
const destroy_case destroy_cases[] = {
    {"AfterWait",
     fills(0),
     true,
     true,
     {"prepare(record)", "begin(record)", "execute(record)", "end(record)", "cleanup(record)",
      "destroyed"}},
    {"NeverStarted", fills(0), false, false, {"destroyed"}},
    {"AfterFailedPrepare", fills(24), true, false, {"prepare(record)", "destroyed"}},
};

void PrintTo(const destroy_case &c, std::ostream *os) {
    *os << c.name;
}

class DestroyTest : public OperationTest, public ::testing::WithParamInterface<destroy_case> {};

TEST_P(DestroyTest, RunsEachPendingStepOnceBeforeTheObjectGoes) {
    const destroy_case &c = GetParam();
    op_->prepare_script = c.prepare;
    if (c.start) {
        ASSERT_EQ(zarn_op_start(handle_, nullptr), 0u);
    }
    if (c.wait) {
        zarn_op_wait_for_result(handle_, nullptr);
    }
    // Destruction answers 0 even after the failed prepare with code 24; the result of a run that
    // nobody waited for is not reported here.
    EXPECT_EQ(zarn_destroy(&handle_, nullptr), 0u);
    EXPECT_THAT(log_, ElementsAreArray(c.calls));
}

INSTANTIATE_TEST_SUITE_P(States, DestroyTest, ::testing::ValuesIn(destroy_cases),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zarn_test
