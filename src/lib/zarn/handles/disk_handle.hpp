/*
 * The disk kind ("disk", handle type id 5): a disk of the host operating system, perhaps
 * one backed by a card's VSU (is_kiv).
 *
 * The handle holds one disk platform object (storage_platforms.hpp) through a platform_ref
 * record and loads its only attribute group from the object's properties, in this order:
 * device_name, device_path, persistent_uid, sector_size_bytes, size_bytes, sector_count,
 * serial_number, device_major, device_minor, is_kiv. Handles come only from the factories
 * below, which never hand one out without a platform object.
 *
 * Slot set_internal_access is used by create_from_vsu to read the restricted is_kiv.
 */
#ifndef ZARN_HANDLES_DISK_HANDLE_HPP
#define ZARN_HANDLES_DISK_HANDLE_HPP

#include <cstdint>

#include "zarn/handles/kind_blocks.hpp"
#include "zarn/handles/platform_handle.hpp"
#include "zarn/platform/storage_platforms.hpp"

namespace zarn {

class disk_handle
    : public kind_class<ZARN_HANDLE_TYPE_DISK, block_device_handle<disk_handle_platform>> {
  public:
    disk_handle() = default;
    ~disk_handle() override;

    // A handle for the disk that the back end finds for `key`: 0 and the handle in *out; the
    // hook's failure, 15 when the back end delivers no object, or 6, with *out untouched.
    static qim_error_code_t create_by_path(disk_handle **out, qim_error_t *err, std::uint32_t key);
    // A handle over a new platform object made from the source's: 1 when `source` is null or
    // not a disk handle; otherwise as create_by_path.
    static qim_error_code_t create_by_copy(disk_handle **out, qim_error_t *err,
                                           handle_base *source);
    // One step of the walk over every disk: *cursor is the previous handle (null to start);
    // true leaves the next disk's handle in it, false null. With release_previous the
    // previous handle is destroyed in both cases.
    static bool iterate(disk_handle **cursor, bool release_previous, qim_error_t *err);
    static bool is_disk(const void *object);
    // The disk backed by a VSU: *out is set to null, the VSU's device handle is made (its
    // failure returned unchanged; 12 when it has no serial number), and the disks are walked
    // for the first one whose is_kiv is true and whose serial number is the device's. A
    // match goes to *out with 0, with internal access off again (it is switched on only to
    // read is_kiv during the walk); otherwise the walk's failure, or 2 ("Device not found.").
    static qim_error_code_t create_from_vsu(disk_handle **out, qim_error_t *err, handle_base *vsu);

    qim_error_code_t load_attribute_group(std::uint16_t group, qim_error_t *err) override;

  private:
    qim_error_code_t load_group_1();
};

}  // namespace zarn

#endif
