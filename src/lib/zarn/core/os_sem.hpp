// Process-local semaphores and errno helpers: thin wrappers over unnamed POSIX semaphores.
//
// A semaphore "slot" is a pointer variable that holds a heap-allocated semaphore, or null
// when there is none. The once-per-process semaphores of the library (the device kind's
// preallocation lock, the NOR-read lock, the archive manifest lock, the programming lock)
// each live in such a slot; their creators register the teardown with add_fini_callback.
//
// The semaphores are shared between the threads of this process only, never between
// processes.
#pragma once

#include <semaphore.h>

namespace zarn {

using os_sem_slot = sem_t *;

// Allocates a semaphore with `initial_value`, stores it in *slot and returns 0. On failure
// *slot is left as it was: allocation failure sets errno to ENOMEM and returns ENOMEM (12);
// a failing initialisation (for example a value above SEM_VALUE_MAX) frees the memory and
// returns errno.
int os_sem_create(os_sem_slot *slot, unsigned int initial_value) noexcept;

// Destroys and frees the semaphore in *slot and sets *slot to null. An empty slot stays
// empty.
void os_sem_destroy(os_sem_slot *slot) noexcept;

// Wait, non-blocking wait, post. Each returns 0, or -1 with errno set (EAGAIN from
// os_sem_trywait when the count is 0; EINVAL for a null or empty slot).
int os_sem_wait(os_sem_slot *slot) noexcept;
int os_sem_trywait(os_sem_slot *slot) noexcept;
int os_sem_post(os_sem_slot *slot) noexcept;

// The operating system's text for an errno value (valid until the next call on the same
// thread), and the calling thread's current errno.
const char *os_strerror(int errnum) noexcept;
int os_errno() noexcept;

}  // namespace zarn
