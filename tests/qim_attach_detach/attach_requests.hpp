// What the attach and detach end-to-end tests look for: the requests of the two operations
// and the closing line of their error reports.
#pragma once

#include "utility_run.hpp"

namespace utility_test {

// Request codes as the driver fixes them.
inline constexpr const char *leb_map = "0xc0086829";       // 'h'41
inline constexpr const char *attach_req = "0x40046895";    // 'h'149
inline constexpr const char *detach_req = "0x40046896";    // 'h'150
inline constexpr const char *detach_start = "0x40046897";  // 'h'151

inline const char *details = "Additional details about the error may be found in system logs.\n";

}  // namespace utility_test
