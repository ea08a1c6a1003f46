// The carry-over block in the card's NOR, and the request that changes the card's virtual
// controllers (see vc_stats.hpp).
#include <cerrno>

#include "qim/driver/uzcd_requests.hpp"
#include "zarn/handles/kiv_handle.hpp"
#include "zarn/handles/update/nor_flash.hpp"
#include "zarn/handles/update/vc_stats.hpp"

namespace zarn {

namespace {

bool inside_block(std::uint32_t length, std::uint32_t offset) {
    return std::uint64_t{offset} + length <= vc_stats_block_bytes;
}

}  // namespace

int vc_stats_read_nor(const csr_context *csr, void *buffer, std::uint32_t length,
                      std::uint32_t offset) {
    if (!inside_block(length, offset)) {
        return EINVAL;
    }
    if (nor_window_open(csr) != 0) {
        return EBUSY;  // another user keeps the window past the wait
    }
    nor_read(csr, nor_layout::statistics_block + offset, length, buffer);
    nor_window_close(csr);
    return 0;
}

int vc_stats_write_nor(const csr_context *csr, const void *data, std::uint32_t length,
                       std::uint32_t offset) {
    if (!inside_block(length, offset)) {
        return EINVAL;
    }
    if (nor_window_open(csr) != 0) {
        return EBUSY;  // another user keeps the window past the wait
    }
    const int programmed =
        nor_program(csr, data, length, nor_layout::statistics_block + offset, nullptr);
    nor_window_close(csr);
    return programmed;
}

int apply_virtual_controller_change(kiv_handle &device, bool split, std::uint16_t argument) {
    const int fd = device.device_fd();
    if (fd < 0) {
        return 1;
    }
    return uzcd_virtual_controller_change(fd, split ? uzcd_vc_change_split : uzcd_vc_change_merge,
                                          argument);
}

}  // namespace zarn
