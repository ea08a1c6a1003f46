/*
 * The pool-volume kind ("pool_volume", handle type id 21): a volume of a storage pool.
 *
 * The handle holds one pool-volume platform object (storage_platforms.hpp) through a
 * platform_ref record. Attribute groups, loaded from the object's properties in this order:
 *   1  device_name, device_path, size_bytes, sector_count, physical_extent_count
 *   2  persistent_uid, sector_size_bytes, physical_extent_size_bytes
 * The kind-wide settings (cache file, recache) go to the pool-volume back end as a whole.
 * Handles come only from the factories below, which never hand one out without a platform
 * object.
 */
#ifndef ZARN_HANDLES_POOL_VOLUME_HANDLE_HPP
#define ZARN_HANDLES_POOL_VOLUME_HANDLE_HPP

#include <cstdint>

#include "zarn/handles/kind_blocks.hpp"
#include "zarn/handles/platform_handle.hpp"
#include "zarn/platform/storage_platforms.hpp"

namespace zarn {

class pool_volume_handle : public kind_class<ZARN_HANDLE_TYPE_POOL_VOLUME,
                                             block_device_handle<pool_volume_handle_platform>> {
  public:
    pool_volume_handle() = default;
    ~pool_volume_handle() override;

    // As disk_handle's factories, for pool volumes.
    static qim_error_code_t create_by_path(pool_volume_handle **out, qim_error_t *err,
                                           std::uint32_t key);
    static qim_error_code_t create_by_copy(pool_volume_handle **out, qim_error_t *err,
                                           handle_base *source);
    // The walk over the volumes of a pool: `pool` must be a pool handle, else 1 and false
    // with the cursor untouched; otherwise as disk_handle::iterate.
    static bool iterate_from_pool(pool_volume_handle **cursor, handle_base *pool,
                                  bool release_previous, qim_error_t *err);
    static bool is_pool_volume(const void *object);

    qim_error_code_t load_attribute_group(std::uint16_t group, qim_error_t *err) override;

  private:
    // The loaders of groups/pool_volume.def: each answers its group's result.
    qim_error_code_t load_name_and_size_group();
    qim_error_code_t load_uid_and_geometry_group();
};

}  // namespace zarn

#endif
