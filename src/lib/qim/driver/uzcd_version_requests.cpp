// Requests about the driver itself and the channel: version text, version numbers, channel
// information.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "qim/driver/uzcd_requests.hpp"

namespace {

constexpr const char *no_version_info = "No version info provided";

// Copies `text` into `buffer`, cut so that it fits with its terminator.
void copy_cut(char *buffer, size_t length, const char *text) {
    if (length == 0) {
        return;
    }
    size_t n = std::strlen(text);
    if (n > length - 1) {
        n = length - 1;
    }
    std::memcpy(buffer, text, n);
    buffer[n] = '\0';
}

}  // namespace

int uzcd_channel_info(int fd, uint32_t channel, uzcd_channel_info_record *record) {
    record->channel = channel;
    return uzcd_request(fd, uzcd_code::channel_info, record);
}

int uzcd_driver_version_string(int fd, char *buffer, uint32_t length) {
    if (buffer == nullptr || length < 2) {
        // Too small to hold any character of the text: leave nothing but a terminator.
        if (buffer != nullptr && length == 1) {
            buffer[0] = '\0';
        }
        errno = EINVAL;
        return -1;
    }
    std::memset(buffer, 0, length);
    char answer[uzcd_ioc_size(uzcd_code::driver_version_string)] = {};
    // Issued directly and without clearing errno, as the driver's callers always did.
    if (::ioctl(fd, uzcd_code::driver_version_string, answer) < 0) {
        copy_cut(buffer, length, no_version_info);
        return -1;
    }
    size_t n = strnlen(answer, sizeof answer);
    if (n > length - 2) {
        n = length - 2;
    }
    std::memcpy(buffer, answer, n);
    buffer[n] = '\0';
    return 0;
}

int uzcd_driver_version(int fd, uzcd_version_record *record) {
    std::memset(record, 0, sizeof *record);
    const int result = uzcd_request(fd, uzcd_code::driver_version, record);
    if (result < 0) {
        copy_cut(record->text, sizeof record->text, no_version_info);
        return -1;
    }
    return result;
}

int uzcd_driver_version_by_path(const char *path, uzcd_version_record *record) {
    if (path == nullptr) {
        errno = EINVAL;
        return -1;
    }
    const int fd = ::open(path, O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    const int result = uzcd_driver_version(fd, record);
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return result;
}
