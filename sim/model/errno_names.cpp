// The errno names the simulator accepts and prints.
#include "errno_names.hpp"

#include <cctype>
#include <cerrno>
#include <cstdlib>

namespace zcdsim {

namespace {

// Translates errno values to and from text through one table that both directions scan in order.
// Input may be a name in either case or a decimal number, and a value outside the table prints as
// its number, which reads back if it lies within 0 to 99999.
struct Name {
    int value;
    const char *name;
};

const Name names[] = {
    {EPERM, "EPERM"},           {ENOENT, "ENOENT"},
    {EINTR, "EINTR"},           {EIO, "EIO"},
    {ENXIO, "ENXIO"},           {E2BIG, "E2BIG"},
    {EBADF, "EBADF"},           {EAGAIN, "EAGAIN"},
    {ENOMEM, "ENOMEM"},         {EACCES, "EACCES"},
    {EFAULT, "EFAULT"},         {EBUSY, "EBUSY"},
    {EEXIST, "EEXIST"},         {ENODEV, "ENODEV"},
    {EINVAL, "EINVAL"},         {ENOSPC, "ENOSPC"},
    {ENOTTY, "ENOTTY"},         {EROFS, "EROFS"},
    {ERANGE, "ERANGE"},         {ENOSYS, "ENOSYS"},
    {ETIMEDOUT, "ETIMEDOUT"},   {EOVERFLOW, "EOVERFLOW"},
    {EOPNOTSUPP, "EOPNOTSUPP"},
};

}  // namespace

int errno_from_text(const std::string &text) {
    if (text.empty()) {
        return -1;
    }
    if (std::isdigit(static_cast<unsigned char>(text[0]))) {
        char *end = nullptr;
        const long v = std::strtol(text.c_str(), &end, 10);
        // The whole text must be digits: "5" gives 5, while "5x" stops at the x and gives -1. The
        // bound also rejects the clamped result of an overflowing number and keeps the cast to int
        // exact.
        return *end == 0 && v >= 0 && v < 100000 ? static_cast<int>(v) : -1;
    }
    std::string upper;
    for (char c : text) {
        upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    for (const Name &n : names) {
        if (upper == n.name) {
            return n.value;
        }
    }
    return -1;
}

std::string errno_name(int err) {
    for (const Name &n : names) {
        if (n.value == err) {
            return n.name;
        }
    }
    return std::to_string(err);
}

}  // namespace zcdsim
