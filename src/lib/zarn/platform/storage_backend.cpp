// The hook tables in use for the storage kinds, and the selection of this build's back end.
#include "zarn/platform/storage_backend.hpp"

#include <utility>

namespace zarn {

// Each table is made on first use, so no table depends on the order of static
// initialisation between sources.
disk_platform_hooks &disk_hooks() {
    static disk_platform_hooks table = empty_disk_hooks();
    return table;
}
extent_platform_hooks &extent_hooks() {
    static extent_platform_hooks table = empty_extent_hooks();
    return table;
}
file_system_platform_hooks &file_system_hooks() {
    static file_system_platform_hooks table = empty_file_system_hooks();
    return table;
}
pool_platform_hooks &pool_hooks() {
    static pool_platform_hooks table = empty_pool_hooks();
    return table;
}
pool_volume_platform_hooks &pool_volume_hooks() {
    static pool_volume_platform_hooks table = empty_pool_volume_hooks();
    return table;
}
raid_platform_hooks &raid_hooks() {
    static raid_platform_hooks table = empty_raid_hooks();
    return table;
}

disk_platform_hooks replace_disk_platform_hooks(const disk_platform_hooks &hooks) {
    return std::exchange(disk_hooks(), hooks);
}
extent_platform_hooks replace_extent_platform_hooks(const extent_platform_hooks &hooks) {
    return std::exchange(extent_hooks(), hooks);
}
file_system_platform_hooks replace_file_system_platform_hooks(
    const file_system_platform_hooks &hooks) {
    return std::exchange(file_system_hooks(), hooks);
}
pool_platform_hooks replace_pool_platform_hooks(const pool_platform_hooks &hooks) {
    return std::exchange(pool_hooks(), hooks);
}
pool_volume_platform_hooks replace_pool_volume_platform_hooks(
    const pool_volume_platform_hooks &hooks) {
    return std::exchange(pool_volume_hooks(), hooks);
}
raid_platform_hooks replace_raid_platform_hooks(const raid_platform_hooks &hooks) {
    return std::exchange(raid_hooks(), hooks);
}

}  // namespace zarn
