// The programming lock of the card's micro-controllers.
#include "zarn/handles/update/pdi_lock.hpp"

#include <cstdio>

namespace zarn {

namespace {

// Serialises programming through one semaphore slot shared by the whole process. pdi_lock_create
// gives it a count of 1, so one pdi_lock_take gets through and the next waits for pdi_lock_give;
// creation must come before the first take.
os_sem_slot lock_slot = nullptr;

}  // namespace

os_sem_slot *pdi_lock_slot() {
    return &lock_slot;
}

int pdi_lock_create() {
    if (lock_slot != nullptr) {
        return 0;
    }
    // Creation returns its error code directly, while wait and post leave theirs in os_errno().
    const int err = os_sem_create(&lock_slot, 1);
    if (err != 0) {
        std::fprintf(stderr, "Failed to create PDI semaphore: %s\n", os_strerror(err));
        return -1;
    }
    return 0;
}

void pdi_lock_destroy() {
    os_sem_destroy(&lock_slot);
}

int pdi_lock_take() {
    if (lock_slot == nullptr) {
        std::fputs("PDI lock not initialized, can't synchronize.\n", stderr);
        return -1;
    }
    if (os_sem_wait(&lock_slot) != 0) {
        std::fprintf(stderr, "Failed to to get PDI lock: %s\n", os_strerror(os_errno()));
        return -1;
    }
    return 0;
}

int pdi_lock_give() {
    if (os_sem_post(&lock_slot) != 0) {
        std::fprintf(stderr, "Failed to post PDI lock: %s\n", os_strerror(os_errno()));
        return -1;
    }
    return 0;
}

}  // namespace zarn
