// The driver check run on every open, the request frame and its post-request hook.
#include <sys/ioctl.h>

#include <cerrno>
#include <cstring>

#include "qim/driver/uzcd.hpp"
#include "qim/driver/uzcd_request_table.hpp"

bool uzcd_api_check(int fd, int *error, uzcd_version_record *version) {
    int local_error = 0;
    uzcd_version_record local_version;
    if (error == nullptr) {
        error = &local_error;
    }
    if (version == nullptr) {
        std::memset(&local_version, 0, sizeof local_version);
        version = &local_version;
    }

    // Both requests go to the driver directly: through the frame, an ENOTTY answer would
    // run this very check again.
    uzcd_api_version_record api{};
    errno = 0;
    if (::ioctl(fd, uzcd_code::api_version, &api) < 0) {
        *error = errno;
        return false;
    }
    if (api.major != uzcd_wanted_api_major || api.minor != uzcd_wanted_api_minor) {
        errno = api_version_mismatch;
        *error = api_version_mismatch;
        return false;
    }
    *error = 0;

    errno = 0;
    const int result = ::ioctl(fd, uzcd_code::driver_version, version);
    *error = errno;
    if (result < 0) {
        return false;
    }
    // A driver of another version fails the check with the error still 0.
    return version->driver_major == uzcd_wanted_driver_major &&
           version->driver_minor == uzcd_wanted_driver_minor &&
           version->driver_micro == uzcd_wanted_driver_micro;
}

int uzcd_result_check(int fd, int result) {
    // ENOTTY means the driver does not know the request; that is how a driver swapped for one
    // of another interface shows itself on a node opened earlier.
    if (errno == ENOTTY) {
        uzcd_api_check(fd, nullptr, nullptr);
        if (errno == 0) {
            errno = ENOTTY;  // same interface: the request itself is unknown
        }
    }
    return result;
}

int uzcd_request(int fd, uint32_t code, void *record) {
    errno = 0;
    const int result = ::ioctl(fd, code, record);
    return uzcd_result_check(fd, result);
}
