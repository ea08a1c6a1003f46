// The operation utilities' exit statuses, one per SDK error code 0 to 47.
#include <zarn/error_codes.h>

#include <array>

#include "op_utility.h"

namespace op_utility {

namespace {

struct exit_status_entry {
    qim_error_code_t code;
    int status;
};

// The codes whose status is not 1; every other code of the table's range exits with 1.
constexpr exit_status_entry distinct_statuses[] = {
    {ZARN_ERR_SUCCESS, 0},
    {ZARN_ERR_DEVICE_NOT_FOUND, 3},
    {ZARN_ERR_PERMISSION_DENIED, 4},
    {ZARN_ERR_DEVICE_NOT_DETACHED, 7},
    {ZARN_ERR_NO_PERSISTENT_LEB_MAP, 6},
    {ZARN_ERR_DEVICE_BUSY, 7},
    {ZARN_ERR_FORMAT_SIZE_TOO_LARGE, 2},
    {ZARN_ERR_FORMAT_SIZE_TOO_SMALL, 2},
    {ZARN_ERR_SECTOR_SIZE_MULTIPLIER_MISMATCH, 2},
    {ZARN_ERR_SECTOR_SIZE_NOT_POWER_OF_TWO, 2},
    {ZARN_ERR_SECTOR_SIZE_OUT_OF_RANGE, 2},
    {ZARN_ERR_UNSUPPORTED_DATA_FORMAT, 5},
};

constexpr std::size_t table_size = ZARN_ERR_UNSUPPORTED_DATA_FORMAT + 1;

constexpr std::array<int, table_size> build_table() {
    std::array<int, table_size> table{};
    table.fill(1);
    for (const exit_status_entry &entry : distinct_statuses) {
        table[entry.code] = entry.status;
    }
    return table;
}

constexpr std::array<int, table_size> exit_status_table = build_table();

}  // namespace

int exit_status_for_error(qim_error_code_t code) {
    if ((code >> 32) != 0 || code >= exit_status_table.size()) {
        return 1;
    }
    return exit_status_table[code];
}

}  // namespace op_utility
