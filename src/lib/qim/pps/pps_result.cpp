// Request outcomes as pps_result values, the key rule and the structure-version rule.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "qim/pps/pps.hpp"

namespace {

struct errno_result {
    int error;
    pps_result result;
};

// Searched from the top by pps_result_from_errno. EFBIG and ENOSPC share a result, so callers
// cannot tell them apart; an errno without a row becomes pps_failed.
constexpr errno_result errno_results[] = {
    {0, pps_ok},
    {ENOENT, pps_not_found},
    {ENXIO, pps_no_device},
    {ENOMEM, pps_no_memory},
    {ENODEV, pps_open_failed},
    {EINVAL, pps_invalid_argument},
    {EFBIG, pps_too_small},
    {ENOSPC, pps_too_small},
};

// Both type bounds are inclusive: 6 and 65530 pass, 5 and 65531 give pps_bad_type.
constexpr uint16_t lowest_type = 6;
constexpr uint16_t highest_type = 65530;
constexpr uint16_t reserved_id = 0xFFFF;

}  // namespace

pps_result pps_result_from_errno(int request_result) {
    if (request_result >= 0) {
        return pps_ok;
    }
    // Saved at once, because the fprintf below may change errno. For the same reason callers must
    // pass the request's result straight in, with no call in between.
    const int error = errno;
    for (const errno_result &row : errno_results) {
        if (row.error == error) {
            return row.result;
        }
    }
    std::fprintf(stderr, "Error: IOCTL Error %d not mapped to PPS SDK result.\n", error);
    return pps_failed;
}

pps_result pps_check_key(uint16_t type, uint16_t first_id, uint16_t second_id) {
    if (type < lowest_type || type > highest_type) {
        return pps_bad_type;
    }
    if (first_id == reserved_id) {
        return pps_bad_first_id;
    }
    if (second_id == reserved_id) {
        return pps_bad_second_id;
    }
    return pps_ok;
}

bool pps_version_valid(const void *record) {
    if (record == nullptr) {
        return false;
    }
    uint32_t version;
    // Takes the first four bytes of whatever record is given, so a checked structure must begin
    // with its version. Copying avoids any demand on the pointer's type or alignment.
    std::memcpy(&version, record, sizeof version);
    return version >= pps_min_version && version <= pps_max_version;
}
