// Process-local semaphores (os_sem_*) and the semaphore steps with SDK error codes
// (thread_helpers).
#include <gtest/gtest.h>

#include <semaphore.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <functional>

#include "zarn/core/os_sem.hpp"
#include "zarn/handles/thread_helpers.hpp"

namespace {

using zarn::os_sem_slot;
using zarn::thread_helpers;

TEST(OsSemaphore, CountsWaitsAndPostsAndDestroyEmptiesTheSlot) {
    os_sem_slot slot = nullptr;
    ASSERT_EQ(zarn::os_sem_create(&slot, 1), 0);
    ASSERT_NE(slot, nullptr);

    // Takes the count from 1 to 0. The second argument says whether the semaphore has been
    // created; with false the step fails with code 13 instead.
    EXPECT_EQ(thread_helpers::wait(&slot, true, nullptr), 0u);
    errno = 0;
    EXPECT_EQ(zarn::os_sem_trywait(&slot), -1) << "a second wait would not block";
    EXPECT_EQ(errno, EAGAIN);

    qim_error_t err{};
    EXPECT_EQ(thread_helpers::post(&slot, &err), 0u);
    EXPECT_EQ(err.code, 0u);
    EXPECT_EQ(zarn::os_sem_trywait(&slot), 0);
    // Puts back the count that the trywait took. Without it the wait on the next line would block
    // forever.
    EXPECT_EQ(zarn::os_sem_post(&slot), 0);
    EXPECT_EQ(zarn::os_sem_wait(&slot), 0);

    zarn::os_sem_destroy(&slot);
    EXPECT_EQ(slot, nullptr);
    zarn::os_sem_destroy(&slot);  // an empty slot stays empty
    EXPECT_EQ(slot, nullptr);
}

TEST(OsSemaphore, FailedCreationLeavesTheSlotAsItWas) {
    sem_t unrelated;
    os_sem_slot slot = &unrelated;
    // One more than the largest count is refused. Creation returns the error number itself, unlike
    // wait, trywait and post, which answer -1 and set errno. Only the address of `unrelated` is
    // used, so it needs no initialisation.
    EXPECT_EQ(zarn::os_sem_create(&slot, static_cast<unsigned>(SEM_VALUE_MAX) + 1u), EINVAL);
    EXPECT_EQ(slot, &unrelated);
}

TEST(OsSemaphore, EmptySlotFailsWithEinval) {
    os_sem_slot slot = nullptr;
    // The three functions share one signature, so a single loop can check them all.
    for (auto op : {zarn::os_sem_wait, zarn::os_sem_trywait, zarn::os_sem_post}) {
        errno = 0;
        EXPECT_EQ(op(&slot), -1);
        EXPECT_EQ(errno, EINVAL);
    }
}

// Each case runs its step on a fresh semaphore of count `initial` (or an empty slot).
struct helper_case {
    const char *name;
    bool make_semaphore;
    unsigned initial;
    // Called twice on the same slot, with and without a record, so it has to fail the same way
    // both times.
    std::function<qim_error_code_t(os_sem_slot *, qim_error_t *)> step;
    qim_error_code_t code;
    const char *text;
    int count_after;  // -1: not checked
};

TEST(ThreadHelpers, FailuresAnswerTheirCodes) {
    // In the first case the count stays at 1, which shows that the step fails before it touches
    // the semaphore. In the last the semaphore is already at SEM_VALUE_MAX, so the post fails and
    // the count stays there.
    const helper_case cases[] = {
        {"wait before creation", true, 1,
         [](os_sem_slot *s, qim_error_t *e) { return thread_helpers::wait(s, false, e); }, 13,
         "Initialization failed.", 1},
        {"wait on an empty slot", false, 0,
         [](os_sem_slot *s, qim_error_t *e) { return thread_helpers::wait(s, true, e); }, 14,
         "Synchronization failed.", -1},
        {"post on an empty slot", false, 0,
         [](os_sem_slot *s, qim_error_t *e) { return thread_helpers::post(s, e); }, 14,
         "Synchronization failed.", -1},
        {"post beyond the largest count", true, static_cast<unsigned>(SEM_VALUE_MAX),
         [](os_sem_slot *s, qim_error_t *e) { return thread_helpers::post(s, e); }, 14,
         "Synchronization failed.", SEM_VALUE_MAX},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        os_sem_slot slot = nullptr;
        if (c.make_semaphore) {
            ASSERT_EQ(zarn::os_sem_create(&slot, c.initial), 0);
        }
        qim_error_t err{};
        EXPECT_EQ(c.step(&slot, &err), c.code);
        EXPECT_EQ(err.code, c.code);
        EXPECT_STREQ(err.message, c.text);
        EXPECT_EQ(c.step(&slot, nullptr), c.code);  // no record: only the answer
        // An empty slot has no semaphore to ask, so its cases carry -1 and skip this.
        if (c.count_after >= 0) {
            int count = -1;
            sem_getvalue(slot, &count);
            EXPECT_EQ(count, c.count_after);
        }
        // Also runs for the cases with an empty slot, where it changes nothing.
        zarn::os_sem_destroy(&slot);
    }
}

}  // namespace
