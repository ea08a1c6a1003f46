/*
 * operation_handle: the base of every long-running operation (attach, detach, format,
 * sure-erase, firmware update) and the protocol that runs it.
 *
 * A run has five steps, filled by the operation kinds:
 *   prepare, begin   on the caller's thread inside zarn_op_start;
 *   execute          on a detached worker thread (or, when no thread can be created, on the
 *                    caller's thread before zarn_op_start returns);
 *   end, cleanup     on the caller's thread inside zarn_op_wait_for_result (or when the
 *                    handle is destroyed, or when it is started again), each at most once
 *                    per start: end when begin succeeded, cleanup when prepare succeeded.
 * Every step gets the operation's own result record, or null once the run has failed, so
 * an earlier failure is never overwritten. execute reports only through the record.
 *
 *   state          running  done   entered by
 *   created        false    false  construction
 *   start failed   false    true   prepare or begin failed (no worker)
 *   working        true     false  the worker started
 *   finished       true     true   the worker ended
 *
 * Locks: run_mutex is held by the worker for its whole run and taken by the wait, the
 * destroy and a repeated start, so all of them wait for a running worker; state_mutex
 * guards the flags and is held while the kind's progress_percent, end and cleanup run.
 * Order: run_mutex before state_mutex. The result record and the prepared/begun flags are
 * touched by the worker only while it holds run_mutex, and by the client's thread only
 * before the worker exists or while holding run_mutex, so no atomics are needed.
 *
 * Virtual slots added here, in this order, after those of handle_base:
 *   prepare, begin, execute, end, cleanup, progress_percent.
 */
#ifndef ZARN_HANDLES_OPERATION_HANDLE_HPP
#define ZARN_HANDLES_OPERATION_HANDLE_HPP

#include <pthread.h>

#include <zarn/error.h>
#include <zarn/handle.h>

#include <cstdint>

#include "zarn/handles/handle_base.hpp"

namespace zarn {

class operation_handle : public handle_base {
  public:
    operation_handle();
    // Destroys only the two mutexes: the run must have been finished before, while the
    // derived part still existed (finish_before_destroy).
    ~operation_handle() override;

    // Checks and preparations before the work; a non-zero answer (or a filled record) stops
    // the run before any worker starts.
    virtual qim_error_code_t prepare(qim_error_t *result) = 0;
    // Runs after a successful prepare. Default: code 0 in the record, answers 0.
    virtual qim_error_code_t begin(qim_error_t *result);
    // The work, on the worker thread. Its outcome is what it leaves in the record; the
    // answer is not used.
    virtual qim_error_code_t execute(qim_error_t *result) = 0;
    // Runs at wait time when begin succeeded; a failure it fills in becomes the result.
    // Default: code 0 in the record, answers 0. The answer is not used.
    virtual qim_error_code_t end(qim_error_t *result);
    // Runs at wait time when prepare succeeded, after end. The answer is not used.
    virtual qim_error_code_t cleanup(qim_error_t *result) = 0;
    // The kind's percentage (0 to 99) while the work runs; called with state_mutex held.
    virtual std::uint8_t progress_percent() = 0;

    // Called by zarn_destroy before deleting the object: waits for a running worker and
    // runs end and cleanup by their rule if the run was not waited for. Never called from
    // a destructor, because end and cleanup belong to the derived kind.
    void finish_before_destroy() noexcept;

  protected:
    // For kinds (and their tests) that need to know the lock under which their
    // progress_percent runs.
    pthread_mutex_t *state_mutex() noexcept { return &state_mutex_; }

  private:
    friend qim_error_code_t start_operation(operation_handle &op) noexcept;
    friend void *operation_thread_main(void *op) noexcept;
    friend qim_error_code_t operation_wait_for_result(operation_handle &op,
                                                      qim_error_t *err) noexcept;
    friend void finish_operation(operation_handle &op) noexcept;
    friend std::uint8_t operation_progress_percent(operation_handle &op) noexcept;
    friend bool operation_is_running(operation_handle &op) noexcept;

    pthread_t thread_{};
    pthread_mutex_t run_mutex_;
    pthread_mutex_t state_mutex_;
    qim_error_t result_{};
    bool running_ = false;
    bool done_ = false;
    bool prepared_ = false;  // prepare succeeded, cleanup has not run yet
    bool begun_ = false;     // begin succeeded, end has not run yet
};

// The operation behind an opaque handle, or null when it is null or of another class.
operation_handle *operation_handle_from_opaque(zarn_handle_t *handle) noexcept;

// Runs prepare and begin, then starts the worker and returns once it has marked itself
// running. A run that was started before and never waited for is first finished (its
// worker waited for, end and cleanup run), so its locks and devices are released; its
// result is lost. Always answers 0: failures come back from the wait.
qim_error_code_t start_operation(operation_handle &op) noexcept;

// The worker: execute under run_mutex, then marks the run done.
void *operation_thread_main(void *op) noexcept;

// Waits for the worker, runs end and cleanup (once per start) and answers the result code,
// copying code and text into *err when the code is not 0.
qim_error_code_t operation_wait_for_result(operation_handle &op, qim_error_t *err) noexcept;

// end when begun, then cleanup when prepared, each with the result record while the result
// code is still 0 and with null otherwise. The caller holds run_mutex and state_mutex.
void finish_operation(operation_handle &op) noexcept;

// 0 before the worker runs (also after a failed start), 100 once it has ended, otherwise
// the kind's progress_percent.
std::uint8_t operation_progress_percent(operation_handle &op) noexcept;

// True only while the worker runs.
bool operation_is_running(operation_handle &op) noexcept;

// Starts a thread; the same contract as pthread_create.
using thread_starter = int (*)(pthread_t *thread, const pthread_attr_t *attr, void *(*body)(void *),
                               void *arg);

// Replaces the function that starts operation workers and returns the previous one; null
// restores pthread_create. A test seam for the path where no thread can be created; the
// library itself never calls it.
thread_starter set_operation_thread_starter(thread_starter starter) noexcept;

}  // namespace zarn

#endif
