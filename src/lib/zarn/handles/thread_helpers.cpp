// Semaphore steps with SDK error codes; see thread_helpers.hpp.
#include "zarn/handles/thread_helpers.hpp"

#include "zarn/core/error.hpp"

namespace zarn {

qim_error_code_t thread_helpers::post(os_sem_slot *slot, qim_error_t *err) noexcept {
    if (os_sem_post(slot) != 0) {
        return set_error_plain(err::synchronization_failed, err);
    }
    return 0;
}

// A return of 0 means the caller holds the semaphore and owes one post. After 13 or 14 nothing was
// taken, and a post then would lift the count above its initial 1.
qim_error_code_t thread_helpers::wait(os_sem_slot *slot, bool created, qim_error_t *err) noexcept {
    if (!created) {
        return set_error_plain(err::initialization_failed, err);
    }
    if (os_sem_wait(slot) != 0) {
        return set_error_plain(err::synchronization_failed, err);
    }
    return 0;
}

}  // namespace zarn
