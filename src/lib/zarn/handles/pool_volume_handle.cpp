// pool_volume_handle: the pool-volume kind over its platform object.
#include "zarn/handles/pool_volume_handle.hpp"

#include <zarn/fields.h>
#include <zarn/handle_types.h>

#include "zarn/core/error.hpp"
#include "zarn/handles/kind_blocks.hpp"
#include "zarn/handles/kind_groups.hpp"
#include "zarn/handles/pool_handle.hpp"
#include "zarn/platform/property_bits.hpp"
#include "zarn/platform/storage_factory.hpp"

namespace zarn {

// Presents one volume of a storage pool as a block-device handle, with its attributes split over
// two groups. Handles are made from a path, by copying another handle, or by walking the volumes
// of a given pool, which ties this kind to pool_handle's platform object. load_attribute_group
// dispatches to a loader that moves properties from the platform object into the handle's store.
// Persistent paths are served by the block_device_handle base and belong to neither group.
pool_volume_handle::~pool_volume_handle() = default;

qim_error_code_t pool_volume_handle::create_by_path(pool_volume_handle **out, qim_error_t *err,
                                                    std::uint32_t key) {
    return create_by_path_with_platform(out, err, key);
}

qim_error_code_t pool_volume_handle::create_by_copy(pool_volume_handle **out, qim_error_t *err,
                                                    handle_base *source) {
    return copy_with_platform(out, err, source);
}

bool pool_volume_handle::iterate_from_pool(pool_volume_handle **cursor, handle_base *pool,
                                           bool release_previous, qim_error_t *err) {
    // The cast yields null both for a null `pool` and for a handle of another kind, so one test
    // covers these and a pool without a platform object. It has to precede the walk, because the
    // step below passes the pool's platform to the back end.
    auto *owner = dynamic_cast<pool_handle *>(pool);
    if (owner == nullptr || owner->platform() == nullptr) {
        set_error_plain(err::invalid_handle, err);
        return false;
    }
    // The template drives the cursor and the lambda supplies the next volume's platform object. It
    // captures `owner` and `err` by reference, so it may only run while this call is active.
    return iterate_with_platform(cursor, release_previous, [&](pool_volume_handle_platform **next) {
        return pool_volume_handle_platform::hooks().iterate_from_pool(next, owner->platform(), err);
    });
}

bool pool_volume_handle::is_pool_volume(const void *object) {
    return pool_volume_handle_platform::hooks().is_pool_volume(object);
}

qim_error_code_t pool_volume_handle::load_attribute_group(std::uint16_t group, qim_error_t *err) {
    // Plain functions over the members, one per row.
    using loader = qim_error_code_t (*)(pool_volume_handle &);
// Expands one row of pool_volume.def into one table entry, in file order. The macro must stay
// defined until the include inside the braces has been read.
#define ZARN_GROUP(number, name, requests, loader) \
    [](pool_volume_handle &self) { return self.loader(); },
    static constexpr loader loaders[] = {
#include "zarn/handles/groups/pool_volume.def"
    };
#undef ZARN_GROUP
    return record_group_result(group, run_group_loader(loaders, group, *this), err);
}

qim_error_code_t pool_volume_handle::load_name_and_size_group() {
    if (platform() == nullptr) {
        return 0;
    }
    using p = pool_volume_handle_platform;
    property_group_loader<p> loader(*platform());
    loader.property(p::device_name_property, [this](const p &v) {
        // The capacity is a constant, not the length of the current name, because the first store
        // fixes the buffer: after a cache clear, a longer name must still fit. The path below gets
        // 1024 for the same reason.
        write_string_value(ZARN_FIELD_DEVICE_NAME, v.device_name.c_str(), 100);
    });
    loader.property(p::device_path_property, [this](const p &v) {
        write_string_value(ZARN_FIELD_DEVICE_PATH, v.device_path.c_str(), 1024);
    });
    loader.property(p::size_property,
                    [this](const p &v) { write_u64_value(ZARN_FIELD_SIZE_BYTES, v.size); });
    loader.property(p::sector_count_property, [this](const p &v) {
        write_u64_value(ZARN_FIELD_SECTOR_COUNT, v.sector_count);
    });
    loader.property(p::physical_extent_count_property, [this](const p &v) {
        write_u64_value(ZARN_FIELD_PHYSICAL_EXTENT_COUNT, v.physical_extent_count);
    });
    return loader.result();
}

qim_error_code_t pool_volume_handle::load_uid_and_geometry_group() {
    // Repeated in each loader, since either group can be requested first.
    if (platform() == nullptr) {
        return 0;
    }
    using p = pool_volume_handle_platform;
    property_group_loader<p> loader(*platform());
    loader.property(p::persistent_uid_property, [this](const p &v) {
        write_string_value(ZARN_FIELD_PERSISTENT_UID, v.persistent_uid.c_str(), 255);
    });
    loader.property(p::sector_size_property, [this](const p &v) {
        write_u32_value(ZARN_FIELD_SECTOR_SIZE_BYTES, v.sector_size);
    });
    loader.property(p::physical_extent_size_property, [this](const p &v) {
        write_u64_value(ZARN_FIELD_PHYSICAL_EXTENT_SIZE_BYTES, v.physical_extent_size);
    });
    return loader.result();
}

}  // namespace zarn
