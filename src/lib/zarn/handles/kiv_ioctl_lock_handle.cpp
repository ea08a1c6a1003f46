// kiv_ioctl_lock_handle: the driver's ioctl lock through a device handle of its own.
#include "zarn/handles/kiv_ioctl_lock_handle.hpp"

#include <unistd.h>
#include <zarn/fields.h>
#include <zarn/lifecycle.h>

#include <cerrno>
#include <new>

#include "qim/driver/uzcd_requests.hpp"
#include "zarn/core/error.hpp"
#include "zarn/handles/kiv_handle.hpp"

namespace zarn {

namespace {
// Errno values are positive and 0 means success, so -1 cannot be mistaken for a request's answer.
constexpr int device_unavailable = -1;
}  // namespace

kiv_ioctl_lock_handle::kiv_ioctl_lock_handle(const char *name) {
    // The store first: should it run out of memory, no device handle is left behind.
    write_u32_value(ZARN_FIELD_KIV_IOCTL_LOCK_OWNER_PID, 0);
    kiv_handle *device = nullptr;
    // A failed creation can still hand back a handle. It is destroyed at once, so device_ is
    // either a fully made handle or null, and the other methods need to test for null alone.
    if (kiv_create_by_name(&device, nullptr, name) == 0) {
        device_ = device;
    } else if (device != nullptr) {
        zarn_handle_t *half = to_opaque(device);
        zarn_destroy(&half, nullptr);
    }
}

kiv_ioctl_lock_handle::~kiv_ioctl_lock_handle() {
    if (device_ != nullptr) {
        zarn_handle_t *device = to_opaque(device_);
        zarn_destroy(&device, nullptr);
    }
}

qim_error_code_t kiv_ioctl_lock_handle::load_attribute_group(std::uint16_t, qim_error_t *) {
    return 0;
}

template <typename Request>
int kiv_ioctl_lock_handle::run_request(Request &&request) {
    if (device_ == nullptr || device_->open(nullptr) != 0) {
        return device_unavailable;
    }
    // errno is taken into `answer` before the close, which could change it.
    const int answer = request(device_->device_fd()) < 0 ? errno : 0;
    device_->close(nullptr);
    return answer;
}

// The -1 test has to come first: run_request gives -1 whenever device_ is null, so the path is
// read below only when there is a device.
qim_error_code_t kiv_ioctl_lock_handle::request_failure(int answer, qim_error_t *err) const {
    if (answer == device_unavailable) {
        return set_error_plain(err::device_not_found, err);
    }
    return set_error_formatted(err::internal_failure, err, device_->path().c_str());
}

qim_error_code_t kiv_ioctl_lock_handle::ioctl_lock_acquire(bool *acquired, qim_error_t *err) {
    const auto pid = static_cast<std::uint32_t>(::getpid());
    const int answer = run_request([pid](int fd) { return uzcd_ioctl_lock_acquire(fd, pid); });
    *acquired = answer == 0;
    // The owner is stored on success alone. If another process holds the lock (EBUSY), owner_pid
    // keeps its earlier value, and ioctl_lock_query is the way to learn the holder.
    if (answer == 0) {
        write_u32_value(ZARN_FIELD_KIV_IOCTL_LOCK_OWNER_PID, pid);
    }
    // Another process holding the lock is an answer, not a failure.
    return answer == 0 || answer == EBUSY ? 0 : request_failure(answer, err);
}

qim_error_code_t kiv_ioctl_lock_handle::ioctl_lock_query(bool *held, qim_error_t *err) {
    std::uint32_t holder = 0;
    const int answer =
        run_request([&holder](int fd) { return uzcd_ioctl_lock_query(fd, &holder); });
    // The driver reports a held lock as EBUSY, with the holder in the record.
    *held = answer == EBUSY;
    // A free lock leaves owner_pid as it was. After a query that found process 4321 and a later
    // one that found the lock free, the attribute still reads 4321, so *held must be consulted
    // first.
    if (answer == EBUSY) {
        write_u32_value(ZARN_FIELD_KIV_IOCTL_LOCK_OWNER_PID, holder);
    }
    return answer == 0 || answer == EBUSY ? 0 : request_failure(answer, err);
}

// EINVAL is the one errno judged here: it becomes already_in_state. A successful release does not
// reset owner_pid, and neither does ioctl_lock_clear.
qim_error_code_t kiv_ioctl_lock_handle::ioctl_lock_release(qim_error_t *err) {
    const int answer = run_request([](int fd) { return uzcd_ioctl_lock_release(fd); });
    if (answer == EINVAL) {
        return set_error_plain(err::already_in_state, err);
    }
    return answer == 0 ? 0 : request_failure(answer, err);
}

qim_error_code_t kiv_ioctl_lock_handle::ioctl_lock_clear(qim_error_t *err) {
    const int answer = run_request([](int fd) { return uzcd_ioctl_lock_clear(fd); });
    return answer == 0 ? 0 : request_failure(answer, err);
}

qim_error_code_t kiv_ioctl_lock_create_by_name(kiv_ioctl_lock_handle **out, qim_error_t *err,
                                               const char *name) {
    kiv_ioctl_lock_handle *made = new (std::nothrow) kiv_ioctl_lock_handle(name);
    *out = made;
    return check_new_handle(made, err);
}

kiv_ioctl_lock_handle *as_kiv_ioctl_lock_handle(handle_base *handle) {
    return dynamic_cast<kiv_ioctl_lock_handle *>(handle);
}

}  // namespace zarn
