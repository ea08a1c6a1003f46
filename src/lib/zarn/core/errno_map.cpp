// The fixed map from operating-system error numbers to SDK error codes.
#include "zarn/core/error.hpp"

#include <cerrno>

namespace zarn {
namespace {

struct errno_mapping {
    unsigned errnum;
    qim_error_code_t code;
};

constexpr errno_mapping errno_map[] = {
    {EPERM, err::operation_not_supported},
    {ENOENT, err::device_not_found},
    {EINTR, err::canceled},
    {EIO, err::device_io_failed},
    {ENXIO, err::device_not_found},
    {ENOMEM, err::out_of_memory},
    {EACCES, err::permission_denied},
    {EBUSY, err::device_busy},
    {ENODEV, err::device_not_found},
    {EINVAL, err::invalid_input},
};

}  // namespace

qim_error_code_t error_code_for_errno(int errnum) noexcept {
    // The sign carries no meaning here (drivers and wrappers answer both -EBUSY and EBUSY);
    // the magnitude is taken without negating, which INT_MIN would overflow.
    const unsigned magnitude =
        errnum < 0 ? 0u - static_cast<unsigned>(errnum) : static_cast<unsigned>(errnum);
    if (magnitude == 0) {
        return 0;
    }
    for (const errno_mapping &entry : errno_map) {
        if (entry.errnum == magnitude) {
            return entry.code;
        }
    }
    return err::internal_failure;
}

qim_error_code_t error_from_errno(int errnum, qim_error_t *record) noexcept {
    const qim_error_code_t code = error_code_for_errno(errnum);
    return code == 0 ? 0 : set_error_plain(code, record);
}

qim_error_code_t error_from_errno_if_failed(bool succeeded, qim_error_t *record) noexcept {
    return succeeded ? 0 : error_from_errno(errno, record);
}

}  // namespace zarn
