// Opening and closing control device nodes.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <new>

#include "qim/driver/uzcd.hpp"

namespace {

// Closes a descriptor that is being given up after a failure, keeping the failure's errno.
void close_quietly(int fd) {
    const int saved = errno;
    ::close(fd);
    errno = saved;
}

}  // namespace

uzcd_device *uzcd_open_r(const char *path, int *error) {
    int local_error = 0;
    if (error == nullptr) {
        error = &local_error;
    }
    if (path == nullptr) {
        errno = EINVAL;
        *error = EINVAL;
        return nullptr;
    }
    const int fd = ::open(path, O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        *error = errno;
        return nullptr;
    }
    auto *node = new (std::nothrow) uzcd_device{0, fd};
    if (node == nullptr) {
        ::close(fd);
        errno = ENOMEM;
        *error = ENOMEM;
        return nullptr;
    }
    int check_error = 0;
    if (!uzcd_api_check(fd, &check_error, nullptr)) {
        delete node;
        close_quietly(fd);
        *error = check_error;
        return nullptr;
    }
    *error = 0;
    return node;
}

uzcd_device *uzcd_open(const char *path) {
    return uzcd_open_r(path, nullptr);
}

uzcd_device *uzcd_open_index_r(uint32_t index, int *error) {
    char path[256];
    std::snprintf(path, sizeof path, "%s%d", uzcd_node_prefix,
                  static_cast<int>(static_cast<uint16_t>(index)));
    return uzcd_open_r(path, error);
}

uzcd_device *uzcd_open_index(uint32_t index) {
    int error = 0;
    uzcd_device *node = uzcd_open_index_r(index, &error);
    if (node == nullptr) {
        errno = error;
    }
    return node;
}

int uzcd_close_r(uzcd_device *node, int *error) {
    int local_error = 0;
    if (error == nullptr) {
        error = &local_error;
    }
    if (node == nullptr) {
        *error = EINVAL;
        return -1;
    }
    if (node->users > 0) {
        *error = EBUSY;
        return -1;
    }
    // Linux releases the descriptor even when close reports a failure, so the node is gone
    // either way: keeping it would leak the record, and closing its number again could close
    // a descriptor that another thread has been given since.
    const int result = ::close(node->fd);
    *error = result < 0 ? errno : 0;
    delete node;
    return result < 0 ? -1 : 0;
}

int uzcd_close(uzcd_device *node) {
    int error = 0;
    const int result = uzcd_close_r(node, &error);
    if (result < 0) {
        errno = error;
    }
    return result;
}

void uzcd_release(uzcd_device *node) {
    const int saved = errno;
    uzcd_close_r(node, nullptr);
    errno = saved;
}
