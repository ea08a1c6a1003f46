/*
 * The extent kind ("extent", handle type id 6): a piece of storage allocated from a disk or
 * a RAID volume and used by a RAID volume or a pool.
 *
 * The handle holds one extent platform object (storage_platforms.hpp) through a
 * platform_ref record and loads its only attribute group from the object's properties, in
 * this order: device_name, device_path, persistent_uid, sector_count, sector_size_bytes,
 * size_bytes, storage_used_by, storage_allocated_from, allocated_from_uid. Handles come only
 * from the factories below, which never hand one out without a platform object.
 */
#ifndef ZARN_HANDLES_EXTENT_HANDLE_HPP
#define ZARN_HANDLES_EXTENT_HANDLE_HPP

#include <cstdint>

#include "zarn/handles/kind_blocks.hpp"
#include "zarn/handles/platform_handle.hpp"
#include "zarn/platform/storage_platforms.hpp"

namespace zarn {

class extent_handle
    : public kind_class<ZARN_HANDLE_TYPE_EXTENT, block_device_handle<extent_handle_platform>> {
  public:
    extent_handle() = default;
    ~extent_handle() override;

    // As disk_handle's factories; the two keys go to the back end unchanged.
    static qim_error_code_t create_by_path(extent_handle **out, std::uint32_t key1,
                                           qim_error_t *err, std::uint32_t key2);
    static qim_error_code_t create_by_copy(extent_handle **out, qim_error_t *err,
                                           handle_base *source);
    // Walks over the extents related to a parent: the parent must be a handle of the named
    // kind (RAID, RAID, disk, pool), else 1 and false with the cursor untouched; otherwise
    // as disk_handle::iterate.
    static bool iterate_used_by_raid(extent_handle **cursor, handle_base *raid,
                                     bool release_previous, qim_error_t *err);
    static bool iterate_allocated_from_raid(extent_handle **cursor, handle_base *raid,
                                            bool release_previous, qim_error_t *err);
    static bool iterate_allocated_from_disk(extent_handle **cursor, handle_base *disk,
                                            bool release_previous, qim_error_t *err);
    static bool iterate_used_by_pool(extent_handle **cursor, handle_base *pool,
                                     bool release_previous, qim_error_t *err);
    static bool is_extent(const void *object);

    qim_error_code_t load_attribute_group(std::uint16_t group, qim_error_t *err) override;

  private:
    qim_error_code_t load_group_1();
};

}  // namespace zarn

#endif
