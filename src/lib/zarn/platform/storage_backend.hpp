/*
 * The hook tables of the storage kinds: which back end answers the static hooks of the
 * platform classes (storage_platforms.hpp).
 *
 * Each kind has one table of function pointers. The table in use starts as this build's
 * selection, the back end that finds nothing (empty_storage_backend.cpp): iteration ends at
 * once, kind tests answer false, the by-path and by-copy hooks answer 0 without an object,
 * the file-system hooks answer error 15 and the pool and pool-volume settings succeed
 * without effect. A back end for an operating system is selected by starting the tables
 * from its own hooks instead: storage_backend.cpp is the one place that chooses.
 *
 * replace_<kind>_platform_hooks exists for tests, which script back ends through it; it is
 * not part of the exported interface. It answers the table it replaced, so a test can put
 * it back.
 */
#ifndef ZARN_PLATFORM_STORAGE_BACKEND_HPP
#define ZARN_PLATFORM_STORAGE_BACKEND_HPP

#include "zarn/platform/storage_platforms.hpp"

namespace zarn {

struct disk_platform_hooks {
    decltype(&disk_handle_platform::create_by_path) create_by_path;
    decltype(&disk_handle_platform::create_by_copy) create_by_copy;
    decltype(&disk_handle_platform::iterate) iterate;
    decltype(&disk_handle_platform::is_disk) is_disk;
};

struct extent_platform_hooks {
    decltype(&extent_handle_platform::create_by_path) create_by_path;
    decltype(&extent_handle_platform::create_by_copy) create_by_copy;
    decltype(&extent_handle_platform::iterate_used_by_raid) iterate_used_by_raid;
    decltype(&extent_handle_platform::iterate_allocated_from_raid) iterate_allocated_from_raid;
    decltype(&extent_handle_platform::iterate_allocated_from_disk) iterate_allocated_from_disk;
    decltype(&extent_handle_platform::iterate_used_by_pool) iterate_used_by_pool;
    decltype(&extent_handle_platform::is_extent) is_extent;
};

struct file_system_platform_hooks {
    decltype(&file_system_handle_platform::create_from_extent) create_from_extent;
    decltype(&file_system_handle_platform::create_from_pool_volume) create_from_pool_volume;
    decltype(&file_system_handle_platform::set_cache_file_enabled) set_cache_file_enabled;
    decltype(&file_system_handle_platform::set_immediate_recache) set_immediate_recache;
    decltype(&file_system_handle_platform::set_recache_interval_seconds)
        set_recache_interval_seconds;
};

struct pool_platform_hooks {
    decltype(&pool_handle_platform::create_by_path) create_by_path;
    decltype(&pool_handle_platform::iterate) iterate;
    decltype(&pool_handle_platform::is_pool) is_pool;
    decltype(&pool_handle_platform::set_cache_file_enabled) set_cache_file_enabled;
    decltype(&pool_handle_platform::set_immediate_recache) set_immediate_recache;
    decltype(&pool_handle_platform::set_recache_interval_seconds) set_recache_interval_seconds;
};

struct pool_volume_platform_hooks {
    decltype(&pool_volume_handle_platform::create_by_path) create_by_path;
    decltype(&pool_volume_handle_platform::create_by_copy) create_by_copy;
    decltype(&pool_volume_handle_platform::iterate_from_pool) iterate_from_pool;
    decltype(&pool_volume_handle_platform::is_pool_volume) is_pool_volume;
    decltype(&pool_volume_handle_platform::set_cache_file_enabled) set_cache_file_enabled;
    decltype(&pool_volume_handle_platform::set_immediate_recache) set_immediate_recache;
    decltype(&pool_volume_handle_platform::set_recache_interval_seconds)
        set_recache_interval_seconds;
};

struct raid_platform_hooks {
    decltype(&raid_handle_platform::create_by_path) create_by_path;
    decltype(&raid_handle_platform::create_by_copy) create_by_copy;
    decltype(&raid_handle_platform::iterate) iterate;
    decltype(&raid_handle_platform::is_raid) is_raid;
};

// This build's back end that finds nothing.
disk_platform_hooks empty_disk_hooks();
extent_platform_hooks empty_extent_hooks();
file_system_platform_hooks empty_file_system_hooks();
pool_platform_hooks empty_pool_hooks();
pool_volume_platform_hooks empty_pool_volume_hooks();
raid_platform_hooks empty_raid_hooks();

// The tables in use (the selection on first use).
disk_platform_hooks &disk_hooks();
extent_platform_hooks &extent_hooks();
file_system_platform_hooks &file_system_hooks();
pool_platform_hooks &pool_hooks();
pool_volume_platform_hooks &pool_volume_hooks();
raid_platform_hooks &raid_hooks();

// Tests only: install `hooks`, answer the table that was in use.
disk_platform_hooks replace_disk_platform_hooks(const disk_platform_hooks &hooks);
extent_platform_hooks replace_extent_platform_hooks(const extent_platform_hooks &hooks);
file_system_platform_hooks replace_file_system_platform_hooks(
    const file_system_platform_hooks &hooks);
pool_platform_hooks replace_pool_platform_hooks(const pool_platform_hooks &hooks);
pool_volume_platform_hooks replace_pool_volume_platform_hooks(
    const pool_volume_platform_hooks &hooks);
raid_platform_hooks replace_raid_platform_hooks(const raid_platform_hooks &hooks);

}  // namespace zarn

#endif
