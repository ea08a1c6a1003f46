// The firmware update's call into the statistics carry-over (see update_statistics.hpp).
#include "zarn/handles/update/update_statistics.hpp"

#include <cstring>
#include <memory>

#include "qim/driver/uzcd_requests.hpp"
#include "zarn/core/error.hpp"

namespace zarn {

// Refuses each statistics merge with not_implemented, leaving the block untouched, and turns a
// controller split or merge into a zeroed identification record with mode and argument filled in,
// passed to uzcd_read_identification.
qim_error_code_t merge_controller_statistics(handle_base &, handle_base &, std::uint8_t *,
                                             std::uint32_t, qim_error_t *record) {
    return set_error_plain(err::not_implemented, record);
}

int apply_virtual_controller_change(int fd, bool split, std::uint16_t argument) {
    constexpr std::size_t mode_at = 20;
    constexpr std::size_t argument_at = 22;
    auto record = std::make_unique<uzcd_identification_record>();
    std::memset(record.get(), 0, sizeof *record);
    auto *bytes = reinterpret_cast<std::uint8_t *>(record.get());
    bytes[mode_at] = split ? 2 : 1;
    // Stored low byte first whatever the host's byte order: 0x0102 becomes 2 followed by 1.
    bytes[argument_at] = static_cast<std::uint8_t>(argument);
    bytes[argument_at + 1] = static_cast<std::uint8_t>(argument >> 8);
    return uzcd_read_identification(fd, record.get());
}

}  // namespace zarn
