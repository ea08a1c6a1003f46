// The operation utilities' exit statuses, one per SDK error code 0 to 47.
#include "op_utility.h"

namespace op_utility {

namespace {

// clang-format off
constexpr int exit_status_table[48] = {
    /*  0 success */ 0,
    /*  1 invalid handle */ 1,
    /*  2 device not found */ 3,
    /*  3 permission denied */ 4,
    /*  4..23 */ 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    /* 24 the device is not detached */ 7,
    /* 25..30 */ 1, 1, 1, 1, 1, 1,
    /* 31 no persistent LEB map */ 6,
    /* 32 the device is busy */ 7,
    /* 33..38 */ 1, 1, 1, 1, 1, 1,
    /* 39 format size above the default */ 2,
    /* 40 format size below the minimum */ 2,
    /* 41, 42 */ 1, 1,
    /* 43 sector size multiplier */ 2,
    /* 44 sector size not a power of two */ 2,
    /* 45 sector size out of range */ 2,
    /* 46 */ 1,
    /* 47 unsupported data format version */ 5,
};
// clang-format on

}  // namespace

int exit_status_for_error(qim_error_code_t code) {
    if ((code >> 32) != 0 || code >= sizeof exit_status_table / sizeof exit_status_table[0]) {
        return 1;
    }
    return exit_status_table[code];
}

}  // namespace op_utility
