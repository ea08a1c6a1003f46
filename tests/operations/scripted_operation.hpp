// A test operation kind for the operation framework: every step does what its script says
// and leaves a line in a call log that belongs to the test (so that the log outlives the
// handle), gates hold execute or progress_percent until the test opens them, and
// progress_percent checks that the framework calls it with the state mutex held.
#pragma once

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "zarn/core/error.hpp"
#include "zarn/handles/operation_handle.hpp"

namespace zarn_test {

// What a step does.
struct step_script {
    enum class mode {
        fill,          // writes `code` into the record it gets (when not null), answers it
        answer_only,   // answers `code`, leaves the record alone
        base_default,  // begin/end only: the operation base's own step
        throws         // throws std::bad_alloc
    };
    qim_error_code_t code = 0;
    mode how = mode::fill;
};

inline step_script fills(qim_error_code_t code) {
    return {code, step_script::mode::fill};
}
inline step_script answers(qim_error_code_t code) {
    return {code, step_script::mode::answer_only};
}
inline step_script base_default() {
    return {0, step_script::mode::base_default};
}
inline step_script throws() {
    return {0, step_script::mode::throws};
}

// Type id of the test kinds: one that no real kind uses.
inline constexpr std::uint64_t test_kind_type_id = 100;

// A point where one thread stops until another opens it. Once open it stays open.
class gate {
  public:
    // Called by the held thread.
    void arrive_and_hold() {
        std::unique_lock<std::mutex> lock(mutex_);
        arrived_ = true;
        changed_.notify_all();
        changed_.wait(lock, [this] { return open_; });
    }
    // Called by the test: whether a thread arrived within a generous bound.
    bool wait_arrival() {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10), [this] { return arrived_; });
    }
    void open() {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool arrived_ = false;
    bool open_ = false;
};

// The log is not locked on purpose: the framework's own locks must order every access
// (ThreadSanitizer reports it otherwise).
using call_log = std::vector<std::string>;

class scripted_operation : public zarn::operation_handle {
  public:
    explicit scripted_operation(call_log &log) : log_(log) {}
    ~scripted_operation() override { log_.push_back("destroyed"); }

    step_script prepare_script, begin_script, execute_script, end_script, cleanup_script;
    gate *execute_gate = nullptr;   // when set, execute stops there after logging
    gate *progress_gate = nullptr;  // when set, progress_percent stops there
    std::atomic<std::uint8_t> progress{0};
    std::atomic<int> progress_calls{0};
    std::atomic<int> progress_calls_unlocked{0};  // calls without the state mutex held
    std::atomic<bool> execute_returned{false};

    qim_error_code_t prepare(qim_error_t *result) override {
        return run("prepare", prepare_script, result);
    }
    qim_error_code_t begin(qim_error_t *result) override {
        if (begin_script.how == step_script::mode::base_default) {
            note("begin", result);
            return operation_handle::begin(result);
        }
        return run("begin", begin_script, result);
    }
    qim_error_code_t execute(qim_error_t *result) override {
        note("execute", result);
        if (execute_gate != nullptr) {
            execute_gate->arrive_and_hold();
        }
        // Work on the derived part after the hold: a handle freed too early shows up here
        // under AddressSanitizer.
        std::fill(work_area_.begin(), work_area_.end(), '\x5a');
        qim_error_code_t answer = apply(execute_script, result);
        execute_returned = true;
        return answer;
    }
    qim_error_code_t end(qim_error_t *result) override {
        if (end_script.how == step_script::mode::base_default) {
            note("end", result);
            return operation_handle::end(result);
        }
        return run("end", end_script, result);
    }
    qim_error_code_t cleanup(qim_error_t *result) override {
        return run("cleanup", cleanup_script, result);
    }
    std::uint8_t progress_percent() override {
        ++progress_calls;
        // A default mutex held by anyone, this thread included, refuses a trylock.
        if (pthread_mutex_trylock(state_mutex()) == 0) {
            ++progress_calls_unlocked;
            pthread_mutex_unlock(state_mutex());
        }
        if (progress_gate != nullptr) {
            progress_gate->arrive_and_hold();
        }
        return progress;
    }

    std::uint64_t type_id() const override { return test_kind_type_id; }
    const char *type_name() const override { return "scripted_operation"; }
    qim_error_code_t load_attribute_group(std::uint16_t, qim_error_t *err) override {
        return zarn::set_error_plain(zarn::err::method_not_supported, err);
    }
    qim_error_code_t attribute_group_of(std::uint32_t, std::uint16_t *, qim_error_t *err) override {
        return zarn::set_error_plain(zarn::err::method_not_supported, err);
    }

  private:
    void note(const char *step, const qim_error_t *result) {
        log_.push_back(std::string(step) + (result != nullptr ? "(record)" : "(null)"));
    }
    static qim_error_code_t apply(const step_script &script, qim_error_t *result) {
        if (script.how == step_script::mode::throws) {
            throw std::bad_alloc();
        }
        if (script.how == step_script::mode::fill) {
            zarn::set_error_plain(script.code, result);
        }
        return script.code;
    }
    qim_error_code_t run(const char *step, const step_script &script, qim_error_t *result) {
        note(step, result);
        return apply(script, result);
    }

    call_log &log_;
    std::vector<char> work_area_ = std::vector<char>(4096);
};

// A handle of another class, for the kind checks of the exported functions.
class plain_handle : public zarn::handle_base {
  public:
    std::uint64_t type_id() const override { return test_kind_type_id; }
    const char *type_name() const override { return "plain"; }
    qim_error_code_t load_attribute_group(std::uint16_t, qim_error_t *err) override {
        return zarn::set_error_plain(zarn::err::method_not_supported, err);
    }
    qim_error_code_t attribute_group_of(std::uint32_t, std::uint16_t *, qim_error_t *err) override {
        return zarn::set_error_plain(zarn::err::method_not_supported, err);
    }
};

}  // namespace zarn_test
