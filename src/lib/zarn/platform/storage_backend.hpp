/*
 * The back ends of the storage kinds' hook tables (storage_platforms.hpp): which back end
 * answers the hooks of the platform classes.
 *
 * Each kind has one table of function pointers. The table in use (Platform::hooks()) starts
 * as this build's
 * selection, the back end that finds nothing (empty_storage_backend.cpp): iteration ends at
 * once, kind tests answer false, the by-path and by-copy hooks answer 0 without an object,
 * the file-system hooks answer error 15 and the pool and pool-volume settings succeed
 * without effect. A back end for an operating system is selected by starting the tables
 * from its own hooks instead: storage_backend.cpp is the one place that chooses.
 *
 * replace_platform_hooks (storage_platforms.hpp) exists for tests, which script back ends
 * through it; it is not part of the exported interface. It answers the table it replaced,
 * so a test can put it back.
 */
#ifndef ZARN_PLATFORM_STORAGE_BACKEND_HPP
#define ZARN_PLATFORM_STORAGE_BACKEND_HPP

#include "zarn/platform/storage_platforms.hpp"

namespace zarn {

// This build's back end that finds nothing.
disk_platform_hooks empty_disk_hooks();
extent_platform_hooks empty_extent_hooks();
file_system_platform_hooks empty_file_system_hooks();
pool_platform_hooks empty_pool_hooks();
pool_volume_platform_hooks empty_pool_volume_hooks();
raid_platform_hooks empty_raid_hooks();

}  // namespace zarn

#endif
