/*
 * The platform step of zarn_init: whatever the operating system needs before the library
 * probes for the driver. On Linux there is nothing to do.
 */
#ifndef ZARN_API_PLATFORM_INIT_HPP
#define ZARN_API_PLATFORM_INIT_HPP

#include <zarn/error.h>

namespace zarn {

// Sets the record to success and answers 0 on Linux.
qim_error_code_t platform_init(qim_error_t *err);

}  // namespace zarn

#endif
