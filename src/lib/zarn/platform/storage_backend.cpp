// The hook tables in use for the storage kinds, and the selection of this build's back end.
#include "zarn/platform/storage_backend.hpp"

namespace zarn {

namespace {

// This build's back end for each table.
disk_platform_hooks selected(const disk_platform_hooks *) {
    return empty_disk_hooks();
}
extent_platform_hooks selected(const extent_platform_hooks *) {
    return empty_extent_hooks();
}
file_system_platform_hooks selected(const file_system_platform_hooks *) {
    return empty_file_system_hooks();
}
pool_platform_hooks selected(const pool_platform_hooks *) {
    return empty_pool_hooks();
}
pool_volume_platform_hooks selected(const pool_volume_platform_hooks *) {
    return empty_pool_volume_hooks();
}
raid_platform_hooks selected(const raid_platform_hooks *) {
    return empty_raid_hooks();
}

}  // namespace

// Each table is made on first use, so no table depends on the order of static
// initialisation between sources.
template <typename Hooks>
Hooks &storage_hooks_in_use() {
    static Hooks table = selected(static_cast<const Hooks *>(nullptr));
    return table;
}

template disk_platform_hooks &storage_hooks_in_use<disk_platform_hooks>();
template extent_platform_hooks &storage_hooks_in_use<extent_platform_hooks>();
template file_system_platform_hooks &storage_hooks_in_use<file_system_platform_hooks>();
template pool_platform_hooks &storage_hooks_in_use<pool_platform_hooks>();
template pool_volume_platform_hooks &storage_hooks_in_use<pool_volume_platform_hooks>();
template raid_platform_hooks &storage_hooks_in_use<raid_platform_hooks>();

}  // namespace zarn
