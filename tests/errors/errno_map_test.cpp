// Mapping operating-system error numbers to SDK codes.
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "zarn/core/error.hpp"

namespace {

// Feeds operating-system error numbers to the SDK's mapping and checks the returned code together
// with the record. Listed numbers give the same code with either sign, numbers such as 1029 give
// 11, and the record's text must equal what the plain setter writes for that code. Zero and a
// success flag leave the record untouched.
TEST(ErrnoMap, MapsEveryListedNumberAndIgnoresTheSign) {
    const struct {
        int errnum;
        qim_error_code_t code;
    } cases[] = {
        {EPERM, 25},  {ENOENT, 2}, {EINTR, 23}, {EIO, 35},     {ENXIO, 2},
        {ENOMEM, 6},  {EACCES, 3}, {EBUSY, 32}, {ENODEV, 2},   {EINVAL, 36},
        {ENOTTY, 11}, {ESRCH, 11}, {1029, 11},  {INT_MAX, 11}, {INT_MIN, 11},
    };
    for (const auto &c : cases) {
        for (int sign : {1, -1}) {
            // Negating INT_MIN overflows a signed int, so it is tried twice as it stands.
            const int errnum = (c.errnum == INT_MIN && sign == -1) ? c.errnum : c.errnum * sign;
            qim_error_t record{};
            EXPECT_EQ(zarn::error_from_errno(errnum, &record), c.code) << errnum;
            EXPECT_EQ(record.code, c.code);
            qim_error_t plain{};
            zarn::set_error_plain(c.code, &plain);
            EXPECT_STREQ(record.message, plain.message);
        }
    }
}

TEST(ErrnoMap, NegativeBusyReadsAsBusyDevice) {
    qim_error_t record{};
    EXPECT_EQ(zarn::error_from_errno(-16, &record), 32u);
    EXPECT_STREQ(record.message, "The device is busy.");
}

TEST(ErrnoMap, ZeroAndSuccessLeaveTheRecordAlone) {
    qim_error_t record;
    record.code = 77;
    std::strcpy(record.message, "kept");
    EXPECT_EQ(zarn::error_from_errno(0, &record), 0u);
    EXPECT_EQ(zarn::error_from_errno_if_failed(true, &record), 0u);
    EXPECT_EQ(record.code, ZARN_ERR_PPS_VERSION_UNEXPECTED);
    EXPECT_STREQ(record.message, "kept");
}

TEST(ErrnoMap, FailureFlagMapsTheCurrentErrno) {
    qim_error_t record{};
    // Set right before the call, because any library call in between may change errno.
    errno = EACCES;
    EXPECT_EQ(zarn::error_from_errno_if_failed(false, &record), 3u);
    EXPECT_STREQ(record.message, "Permission denied.");
}

}  // namespace
