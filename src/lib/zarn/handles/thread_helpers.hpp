/*
 * Semaphore steps with SDK error codes, for the library's once-per-process locks (the
 * device kind's preallocation parameter, the format operation's NOR reads).
 *
 * Their creators make the semaphore once with os_sem_create (initial value 1) and keep a
 * flag telling whether that worked; these two steps turn a missing semaphore and a failing
 * wait or post into the codes 13 and 14.
 */
#ifndef ZARN_HANDLES_THREAD_HELPERS_HPP
#define ZARN_HANDLES_THREAD_HELPERS_HPP

#include <zarn/error.h>

#include "zarn/core/os_sem.hpp"

namespace zarn {

class thread_helpers {
  public:
    thread_helpers() = delete;

    // Posts the semaphore in *slot. Returns 0, or sets and returns 14 ("Synchronization
    // failed.") when the post fails; an empty slot fails without touching memory.
    static qim_error_code_t post(os_sem_slot *slot, qim_error_t *err) noexcept;

    // When `created` is false, sets and returns 13 ("Initialization failed.") and leaves
    // the slot alone. Otherwise waits on the semaphore in *slot and returns 0, or sets and
    // returns 14 when the wait fails (also for an empty slot).
    static qim_error_code_t wait(os_sem_slot *slot, bool created, qim_error_t *err) noexcept;
};

}  // namespace zarn

#endif
