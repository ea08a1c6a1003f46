/*
 * The pool kind ("pool", handle type id 20): a storage pool of the host's volume manager.
 *
 * The handle holds one pool platform object (storage_platforms.hpp) through a platform_ref
 * record. Attribute groups, loaded from the object's properties in this order:
 *   1  device_name, physical_extent_count, size_bytes
 *   2  persistent_uid, physical_extent_size_bytes
 * The kind-wide settings (cache file, recache) go to the pool back end as a whole. Handles
 * come only from the factories below, which never hand one out without a platform object.
 */
#ifndef ZARN_HANDLES_POOL_HANDLE_HPP
#define ZARN_HANDLES_POOL_HANDLE_HPP

#include <cstdint>

#include "zarn/handles/kind_blocks.hpp"
#include "zarn/handles/platform_handle.hpp"
#include "zarn/platform/storage_platforms.hpp"

namespace zarn {

class pool_handle : public kind_class<ZARN_HANDLE_TYPE_POOL,
                                      platform_handle<pool_handle_platform, cachable_handle>> {
  public:
    pool_handle() = default;
    ~pool_handle() override;

    // As disk_handle's factories, for pools.
    static qim_error_code_t create_by_path(pool_handle **out, qim_error_t *err, std::uint32_t key);
    static bool iterate(pool_handle **cursor, bool release_previous, qim_error_t *err);
    static bool is_pool(const void *object);

    qim_error_code_t load_attribute_group(std::uint16_t group, qim_error_t *err) override;

  private:
    // The loaders of groups/pool.def: each answers its group's result.
    qim_error_code_t load_name_and_size_group();
    qim_error_code_t load_uid_and_extent_size_group();
};

}  // namespace zarn

#endif
