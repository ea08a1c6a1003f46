// The driver's ioctl lock handle (see kiv_ioctl_lock_handle.hpp).
#include "zarn/handles/kiv_ioctl_lock_handle.hpp"

#include <unistd.h>
#include <zarn/fields.h>

#include <cerrno>
#include <new>

#include "qim/driver/uzcd_requests.hpp"
#include "zarn/core/error.hpp"
#include "zarn/handles/kiv_handle.hpp"

namespace zarn {

kiv_ioctl_lock_handle::kiv_ioctl_lock_handle(const char *name)
    : name_(name != nullptr ? name : "") {
    kiv_create_by_name(&device_, nullptr, name);
    write_u32_value(ZARN_FIELD_KIV_IOCTL_LOCK_OWNER_PID, 0);
}

kiv_ioctl_lock_handle::~kiv_ioctl_lock_handle() {
    delete device_;
}

qim_error_code_t kiv_ioctl_lock_handle::load_attribute_group(std::uint16_t, qim_error_t *) {
    return 0;
}

template <typename Request>
qim_error_code_t kiv_ioctl_lock_handle::with_node(Request request, int *errnum, qim_error_t *err) {
    if (device_ == nullptr || device_->open(nullptr) != 0) {
        return set_error_plain(err::device_not_found, err);
    }
    errno = 0;
    *errnum = request(device_->device_fd()) < 0 ? (errno != 0 ? errno : EIO) : 0;
    device_->close(nullptr);
    return 0;
}

qim_error_code_t kiv_ioctl_lock_handle::internal_failure(qim_error_t *err) const {
    return set_error_formatted(err::internal_failure, err, name_.c_str());
}

qim_error_code_t kiv_ioctl_lock_handle::ioctl_lock_acquire(bool *acquired, qim_error_t *err) {
    *acquired = false;
    const std::uint32_t pid = static_cast<std::uint32_t>(::getpid());
    int errnum = 0;
    if (const qim_error_code_t code =
            with_node([pid](int fd) { return uzcd_ioctl_lock_acquire(fd, pid); }, &errnum, err)) {
        return code;
    }
    if (errnum == 0) {
        write_u32_value(ZARN_FIELD_KIV_IOCTL_LOCK_OWNER_PID, pid);
        *acquired = true;
        return 0;
    }
    return errnum == EBUSY ? 0 : internal_failure(err);
}

qim_error_code_t kiv_ioctl_lock_handle::ioctl_lock_query(bool *held, qim_error_t *err) {
    *held = false;
    std::uint32_t holder = 0;
    int errnum = 0;
    if (const qim_error_code_t code = with_node(
            [&holder](int fd) { return uzcd_ioctl_lock_query(fd, &holder); }, &errnum, err)) {
        return code;
    }
    if (errnum == 0) {
        return 0;
    }
    if (errnum == EBUSY) {
        write_u32_value(ZARN_FIELD_KIV_IOCTL_LOCK_OWNER_PID, holder);
        *held = true;
        return 0;
    }
    return internal_failure(err);
}

qim_error_code_t kiv_ioctl_lock_handle::ioctl_lock_release(qim_error_t *err) {
    int errnum = 0;
    if (const qim_error_code_t code =
            with_node([](int fd) { return uzcd_ioctl_lock_release(fd); }, &errnum, err)) {
        return code;
    }
    if (errnum == 0) {
        return 0;
    }
    return errnum == EINVAL ? set_error_plain(err::already_in_state, err) : internal_failure(err);
}

qim_error_code_t kiv_ioctl_lock_handle::ioctl_lock_clear(qim_error_t *err) {
    int errnum = 0;
    if (const qim_error_code_t code =
            with_node([](int fd) { return uzcd_ioctl_lock_clear(fd); }, &errnum, err)) {
        return code;
    }
    return errnum == 0 ? 0 : internal_failure(err);
}

kiv_ioctl_lock_handle *as_kiv_ioctl_lock_handle(handle_base *handle) {
    return dynamic_cast<kiv_ioctl_lock_handle *>(handle);
}

qim_error_code_t kiv_ioctl_lock_create_by_name(kiv_ioctl_lock_handle **out, qim_error_t *err,
                                               const char *name) {
    *out = new (std::nothrow) kiv_ioctl_lock_handle(name);
    return check_new_handle(*out, err);
}

}  // namespace zarn
