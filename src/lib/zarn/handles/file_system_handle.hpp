/*
 * The file-system kind ("file_system", handle type id 7): a file system of the host, made
 * from the extent or the pool volume it lives on.
 *
 * The handle holds one file-system platform object (storage_platforms.hpp) through a
 * platform_ref record. Its only attribute group loads, in this order: the mount points
 * (nothing stored, but their load starts the group's result), file_system_type,
 * file_system_label, used_bytes, then the flag value and the flag together as
 * file_system_flags (the flag value, with bit 1 set when the flag is true; stored only when
 * both are available). The kind-wide settings (cache file, recache) go to the file-system
 * back end as a whole. Handles come only from the factories below, which never hand one
 * out without a platform object.
 */
#ifndef ZARN_HANDLES_FILE_SYSTEM_HANDLE_HPP
#define ZARN_HANDLES_FILE_SYSTEM_HANDLE_HPP

#include <cstdint>

#include "zarn/handles/kind_blocks.hpp"
#include "zarn/handles/platform_handle.hpp"
#include "zarn/platform/storage_platforms.hpp"

namespace zarn {

class file_system_handle
    : public kind_class<ZARN_HANDLE_TYPE_FILE_SYSTEM,
                        platform_handle<file_system_handle_platform, cachable_handle>> {
  public:
    file_system_handle() = default;
    ~file_system_handle() override;

    // A handle for the file system on `source`, which must be an extent (resp. a pool
    // volume) handle, else 1; otherwise as disk_handle::create_by_copy, with the back end's
    // create_from_extent (resp. create_from_pool_volume) hook.
    static qim_error_code_t create_from_extent(file_system_handle **out, qim_error_t *err,
                                               handle_base *source);
    static qim_error_code_t create_from_pool_volume(file_system_handle **out, qim_error_t *err,
                                                    handle_base *source);

    // Loads the mount points once (whatever the load's outcome), then hands out the platform
    // object's own array and count (null and 0 when nothing was loaded), valid until the
    // handle's cache is cleared or the handle is destroyed. The record ends at success; 0.
    qim_error_code_t mount_points(char ***points, std::uint16_t *count, qim_error_t *err);

    qim_error_code_t load_attribute_group(std::uint16_t group, qim_error_t *err) override;
    // Frees the mount-point list, then clears both property masks and the store.
    qim_error_code_t clear_cache(qim_error_t *err) override;

  private:
    qim_error_code_t load_group_1();
};

}  // namespace zarn

#endif
