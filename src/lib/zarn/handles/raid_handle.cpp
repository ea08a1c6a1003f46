// raid_handle: the RAID-volume kind over its platform object.
#include "zarn/handles/raid_handle.hpp"

#include <zarn/fields.h>
#include <zarn/handle_types.h>

#include "zarn/core/error.hpp"
#include "zarn/handles/kind_blocks.hpp"
#include "zarn/platform/property_bits.hpp"
#include "zarn/platform/storage_factory.hpp"

namespace zarn {

// Presents a software RAID volume as a block-device handle with a single attribute group.
// Factories create it from a path, from another handle or by iterating over the host's volumes,
// each through the shared platform templates. A load of group 1 copies identity, geometry and RAID
// state from the platform object into the handle's store, and the outcome passes through
// record_group_result on its way to the caller.
raid_handle::~raid_handle() = default;

qim_error_code_t raid_handle::create_by_path(raid_handle **out, qim_error_t *err,
                                             std::uint32_t key) {
    return create_by_path_with_platform(out, err, key);
}

qim_error_code_t raid_handle::create_by_copy(raid_handle **out, qim_error_t *err,
                                             handle_base *source) {
    return copy_with_platform(out, err, source);
}

bool raid_handle::iterate(raid_handle **cursor, bool release_previous, qim_error_t *err) {
    return iterate_all_with_platform(cursor, release_previous, err);
}

bool raid_handle::is_raid(const void *object) {
    return raid_handle_platform::hooks().is_raid(object);
}

qim_error_code_t raid_handle::load_attribute_group(std::uint16_t group, qim_error_t *err) {
    // With one group there is no loader table. Any other number, such as 0 or 2, loads nothing and
    // is recorded with result 0, so an unknown group is not reported as an error here.
    return record_group_result(group, group == 1 ? load_group_1() : 0, err);
}

qim_error_code_t raid_handle::load_group_1() {
    // Without a platform object there is nothing to read: the group answers 0 and leaves the store
    // as it was.
    if (platform() == nullptr) {
        return 0;
    }
    using p = raid_handle_platform;
    // One loader object serves the whole group, so its result() at the end gives a single answer
    // for all the properties requested through it.
    property_group_loader<p> loader(*platform());
    loader.property(p::device_name_property, [this](const p &r) {
        write_string_value(ZARN_FIELD_DEVICE_NAME, r.device_name.c_str(), 100);
    });
    loader.property(p::device_path_property, [this](const p &r) {
        write_string_value(ZARN_FIELD_DEVICE_PATH, r.device_path.c_str(), 1024);
    });
    // Sector size is written as a 32-bit value, unlike the sizes and counts around it, which are
    // 64-bit.
    loader.property(p::sector_size_property, [this](const p &r) {
        write_u32_value(ZARN_FIELD_SECTOR_SIZE_BYTES, r.sector_size);
    });
    loader.property(p::size_property,
                    [this](const p &r) { write_u64_value(ZARN_FIELD_SIZE_BYTES, r.size); });
    loader.property(p::sector_count_property, [this](const p &r) {
        write_u64_value(ZARN_FIELD_SECTOR_COUNT, r.sector_count);
    });
    loader.property(p::persistent_uid_property, [this](const p &r) {
        write_string_value(ZARN_FIELD_PERSISTENT_UID, r.persistent_uid.c_str(), 255);
    });
    loader.property(p::raid_type_property,
                    [this](const p &r) { write_u64_value(ZARN_FIELD_RAID_TYPE, r.raid_type); });
    loader.property(p::raid_status_property,
                    [this](const p &r) { write_u64_value(ZARN_FIELD_RAID_STATUS, r.raid_status); });
    loader.property(p::stripe_size_property, [this](const p &r) {
        write_u64_value(ZARN_FIELD_STRIPE_SIZE_BYTES, r.stripe_size);
    });
    return loader.result();
}

}  // namespace zarn
