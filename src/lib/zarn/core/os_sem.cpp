// Process-local semaphores and errno helpers; see os_sem.hpp.
#include "zarn/core/os_sem.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace zarn {

namespace {

// The semaphore held by a slot, or null (with errno EINVAL) when there is none.
sem_t *semaphore_of(os_sem_slot *slot) noexcept {
    if (slot == nullptr || *slot == nullptr) {
        errno = EINVAL;
        return nullptr;
    }
    return *slot;
}

}  // namespace

int os_sem_create(os_sem_slot *slot, unsigned int initial_value) noexcept {
    auto *semaphore = static_cast<sem_t *>(std::malloc(sizeof(sem_t)));
    if (semaphore == nullptr) {
        errno = ENOMEM;
        return ENOMEM;
    }
    // pshared 0: the semaphore serves the threads of this process only.
    if (sem_init(semaphore, 0, initial_value) != 0) {
        const int failure = errno;
        std::free(semaphore);
        errno = failure;
        return failure;
    }
    *slot = semaphore;
    return 0;
}

void os_sem_destroy(os_sem_slot *slot) noexcept {
    if (slot == nullptr || *slot == nullptr) {
        return;
    }
    sem_destroy(*slot);
    std::free(*slot);
    *slot = nullptr;
}

int os_sem_wait(os_sem_slot *slot) noexcept {
    sem_t *semaphore = semaphore_of(slot);
    return semaphore == nullptr ? -1 : sem_wait(semaphore);
}

int os_sem_trywait(os_sem_slot *slot) noexcept {
    sem_t *semaphore = semaphore_of(slot);
    return semaphore == nullptr ? -1 : sem_trywait(semaphore);
}

int os_sem_post(os_sem_slot *slot) noexcept {
    sem_t *semaphore = semaphore_of(slot);
    return semaphore == nullptr ? -1 : sem_post(semaphore);
}

const char *os_strerror(int errnum) noexcept {
    // strerror() may share one buffer between threads; the GNU strerror_r gives each
    // thread its own text.
    thread_local char buffer[256];
    return strerror_r(errnum, buffer, sizeof buffer);
}

int os_errno() noexcept {
    return errno;
}

}  // namespace zarn
