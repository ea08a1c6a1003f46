// The operation base and its run protocol; see operation_handle.hpp.
#include "zarn/handles/operation_handle.hpp"

#include <time.h>

#include <new>

#include "zarn/core/error.hpp"

namespace zarn {

namespace {

thread_starter current_thread_starter = &pthread_create;

// Holds a POSIX mutex for the lifetime of the object.
class mutex_lock {
  public:
    explicit mutex_lock(pthread_mutex_t &mutex) noexcept : mutex_(mutex) {
        pthread_mutex_lock(&mutex_);
    }
    ~mutex_lock() { pthread_mutex_unlock(&mutex_); }
    mutex_lock(const mutex_lock &) = delete;
    mutex_lock &operator=(const mutex_lock &) = delete;

  private:
    pthread_mutex_t &mutex_;
};

qim_error_code_t note_failure(qim_error_code_t code, qim_error_t *record) noexcept {
    if (record != nullptr && record->code == 0) {
        set_error_plain(code, record);
    }
    return code;
}

// Runs one step of a kind. Exceptions must not escape into a thread body or through an
// exported function, so one that escapes a step counts as that step's failure: 6 for
// memory, 11 otherwise, as at the exported boundary (exception_guard.hpp), except that an
// earlier failure in the record is kept.
template <typename Step>
qim_error_code_t run_step(Step &&step, qim_error_t *record) noexcept {
    try {
        return step();
    } catch (const std::bad_alloc &) {
        return note_failure(err::out_of_memory, record);
    } catch (...) {
        return note_failure(err::internal_failure, record);
    }
}

// A non-zero answer is a failure even when the step left the record at 0; the record then
// gets the answered code, so the wait reports what the step answered.
bool step_failed(qim_error_code_t answer, qim_error_t &result) noexcept {
    if (answer == 0) {
        return false;
    }
    if (result.code == 0) {
        set_error_plain(answer, &result);
    }
    return true;
}

void sleep_between_polls() noexcept {
    timespec interval{0, 500 * 1000};
    nanosleep(&interval, nullptr);
}

}  // namespace

operation_handle::operation_handle() {
    pthread_mutex_init(&run_mutex_, nullptr);
    pthread_mutex_init(&state_mutex_, nullptr);
}

operation_handle::~operation_handle() {
    pthread_mutex_destroy(&state_mutex_);
    pthread_mutex_destroy(&run_mutex_);
}

qim_error_code_t operation_handle::begin(qim_error_t *result) {
    return set_error_plain(0, result);
}

qim_error_code_t operation_handle::end(qim_error_t *result) {
    return set_error_plain(0, result);
}

void operation_handle::finish_before_destroy() noexcept {
    mutex_lock run(run_mutex_);
    mutex_lock state(state_mutex_);
    finish_operation(*this);
}

operation_handle *operation_handle_from_opaque(zarn_handle_t *handle) noexcept {
    return dynamic_cast<operation_handle *>(handle_from_opaque(handle));
}

qim_error_code_t start_operation(operation_handle &op) noexcept {
    // An earlier run that was never waited for still holds what its end and cleanup
    // release (channel locks, devices); finish it first, after its worker has ended.
    op.finish_before_destroy();

    {
        mutex_lock state(op.state_mutex_);
        op.running_ = false;
        op.done_ = false;
    }
    // Only the code is reset: the text is read only while the code is not 0.
    op.result_.code = 0;

    qim_error_t &result = op.result_;
    bool failed = step_failed(run_step([&] { return op.prepare(&result); }, &result), result);
    if (!failed) {
        op.prepared_ = true;
        failed = step_failed(run_step([&] { return op.begin(&result); }, &result), result);
        op.begun_ = !failed;
    }
    if (result.code != 0) {
        mutex_lock state(op.state_mutex_);
        op.done_ = true;
        return 0;
    }

    if (current_thread_starter(&op.thread_, nullptr, &operation_thread_main, &op) != 0) {
        operation_thread_main(&op);
        return 0;
    }
    pthread_detach(op.thread_);
    for (;;) {
        sleep_between_polls();
        mutex_lock state(op.state_mutex_);
        if (op.running_) {
            return 0;
        }
    }
}

void *operation_thread_main(void *arg) noexcept {
    auto &op = *static_cast<operation_handle *>(arg);
    pthread_mutex_lock(&op.run_mutex_);
    {
        mutex_lock state(op.state_mutex_);
        op.running_ = true;
    }
    run_step([&] { return op.execute(&op.result_); }, &op.result_);
    {
        mutex_lock state(op.state_mutex_);
        op.done_ = true;
    }
    // The last touch of the object: a wait or destroy may free it as soon as this returns.
    pthread_mutex_unlock(&op.run_mutex_);
    return nullptr;
}

qim_error_code_t operation_wait_for_result(operation_handle &op, qim_error_t *err) noexcept {
    mutex_lock run(op.run_mutex_);
    {
        mutex_lock state(op.state_mutex_);
        finish_operation(op);
    }
    if (err != nullptr && op.result_.code != 0) {
        error_record_copy(err, &op.result_);
    }
    return op.result_.code;
}

void finish_operation(operation_handle &op) noexcept {
    qim_error_t &result = op.result_;
    auto record_while_ok = [&result]() { return result.code == 0 ? &result : nullptr; };
    if (op.begun_) {
        op.begun_ = false;
        qim_error_t *record = record_while_ok();
        run_step([&] { return op.end(record); }, record);
    }
    if (op.prepared_) {
        op.prepared_ = false;
        qim_error_t *record = record_while_ok();
        run_step([&] { return op.cleanup(record); }, record);
    }
}

std::uint8_t operation_progress_percent(operation_handle &op) noexcept {
    mutex_lock state(op.state_mutex_);
    if (!op.running_) {
        return 0;
    }
    if (op.done_) {
        return 100;
    }
    try {
        return op.progress_percent();
    } catch (...) {
        return 0;  // no record to report through; the poll simply reads no progress
    }
}

bool operation_is_running(operation_handle &op) noexcept {
    mutex_lock state(op.state_mutex_);
    return op.running_ && !op.done_;
}

thread_starter set_operation_thread_starter(thread_starter starter) noexcept {
    thread_starter previous = current_thread_starter;
    current_thread_starter = starter != nullptr ? starter : &pthread_create;
    return previous;
}

}  // namespace zarn
