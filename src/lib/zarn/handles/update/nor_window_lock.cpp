// The NOR window lock: flock on the open description of the card's control node. The lock
// belongs to that description, so every handle (each opens the node itself) is its own
// holder, within one process as across processes, and the lock goes with the descriptor
// when a holder dies. The driver's ioctl lock does not fit: it is taken by process, and the
// firmware update holds it for its whole run, so a reader that took it would refuse the
// update instead of waiting for it.
#include "zarn/handles/update/nor_window_lock.hpp"

#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace zarn {

namespace {

// The descriptor of the card's node, or -1 for a context made without one.
int node_descriptor(const csr_context *csr) {
    if (csr->device != nullptr) {
        return csr->device->fd;
    }
    return csr->map_base == nullptr && csr->fd > 0 ? csr->fd : -1;
}

}  // namespace

int nor_window_lock(const csr_context *csr, std::uint32_t wait_ms) {
    const int fd = node_descriptor(csr);
    if (fd < 0) {
        return 0;
    }
    for (std::uint32_t waited = 0;; ++waited) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            return 0;
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno != EWOULDBLOCK) {
            return -1;
        }
        if (waited >= wait_ms) {
            errno = EBUSY;
            return -1;
        }
        ::usleep(1000);
    }
}

void nor_window_unlock(const csr_context *csr) {
    const int fd = node_descriptor(csr);
    if (fd >= 0) {
        const int saved = errno;
        ::flock(fd, LOCK_UN);
        errno = saved;
    }
}

}  // namespace zarn
