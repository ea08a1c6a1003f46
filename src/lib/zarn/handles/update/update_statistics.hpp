// Where the firmware update meets the virtual-controller statistics carry-over: the plan of a
// merge collects both controllers' statistics into one block before anything is written.
#ifndef ZARN_HANDLES_UPDATE_UPDATE_STATISTICS_HPP
#define ZARN_HANDLES_UPDATE_UPDATE_STATISTICS_HPP

#include <zarn/error.h>

#include <cstdint>

#include "zarn/handles/handle_base.hpp"

namespace zarn {

// Packs the statistics, LEB erase counts and event logs of DEVICE and PARTNER into BLOCK
// (BYTES bytes): 0, or the failure in RECORD. The carry-over block's writer is not part of
// the library yet: until it is, a merge cannot be planned and this answers 18.
qim_error_code_t merge_controller_statistics(handle_base &device, handle_base &partner,
                                             std::uint8_t *block, std::uint32_t bytes,
                                             qim_error_t *record);

// Asks the driver of DEVICE (an open control node, descriptor FD) for the virtual-controller
// change: the 1056-byte change record of request 'h'38, all zero but the mode at byte 20 (2
// split, 1 merge) and ARGUMENT at bytes 22-23. 0, or -1 with errno.
int apply_virtual_controller_change(int fd, bool split, std::uint16_t argument);

}  // namespace zarn

#endif
