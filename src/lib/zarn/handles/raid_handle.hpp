/*
 * The RAID-volume kind ("raid", handle type id 22): a software RAID volume of the host.
 *
 * The handle holds one RAID platform object (storage_platforms.hpp) through a platform_ref
 * record and loads its only attribute group from the object's properties, in this order:
 * device_name, device_path, sector_size_bytes, size_bytes, sector_count, persistent_uid,
 * raid_type, raid_status, stripe_size_bytes. Handles come only from the factories below,
 * which never hand one out without a platform object.
 */
#ifndef ZARN_HANDLES_RAID_HANDLE_HPP
#define ZARN_HANDLES_RAID_HANDLE_HPP

#include <cstdint>

#include "zarn/handles/kind_blocks.hpp"
#include "zarn/handles/platform_handle.hpp"
#include "zarn/platform/storage_platforms.hpp"

namespace zarn {

class raid_handle
    : public kind_class<ZARN_HANDLE_TYPE_RAID, block_device_handle<raid_handle_platform>> {
  public:
    raid_handle() = default;
    ~raid_handle() override;

    // As disk_handle's factories, for RAID volumes.
    static qim_error_code_t create_by_path(raid_handle **out, qim_error_t *err, std::uint32_t key);
    static qim_error_code_t create_by_copy(raid_handle **out, qim_error_t *err,
                                           handle_base *source);
    static bool iterate(raid_handle **cursor, bool release_previous, qim_error_t *err);
    static bool is_raid(const void *object);

    qim_error_code_t load_attribute_group(std::uint16_t group, qim_error_t *err) override;

  private:
    qim_error_code_t load_group_1();
};

}  // namespace zarn

#endif
