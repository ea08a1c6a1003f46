// extent_handle: the extent kind over its platform object.
#include "zarn/handles/extent_handle.hpp"

#include <zarn/fields.h>
#include <zarn/handle_types.h>

#include "zarn/core/error.hpp"
#include "zarn/handles/disk_handle.hpp"
#include "zarn/handles/kind_blocks.hpp"
#include "zarn/handles/pool_handle.hpp"
#include "zarn/handles/raid_handle.hpp"
#include "zarn/platform/property_bits.hpp"
#include "zarn/platform/storage_factory.hpp"

namespace zarn {

namespace {

// The walk over the extents related to `parent`, a handle of class Parent; `hook` is the
// platform hook of the relation.
template <typename Parent, typename Hook>
bool iterate_related(extent_handle **cursor, handle_base *parent, bool release_previous,
                     qim_error_t *err, Hook hook) {
    // The cast also gives null for a null parent, so a missing parent, one of another kind and one
    // without a platform object all end in invalid_handle. This comes before the cursor is used,
    // so the previous handle is not released even when release_previous is true.
    auto *owner = dynamic_cast<Parent *>(parent);
    if (owner == nullptr || owner->platform() == nullptr) {
        set_error_plain(err::invalid_handle, err);
        return false;
    }
    // The shared helper does the cursor work; the lambda only asks the back end for the next
    // extent. It passes the parent's own platform object, so the parent must stay alive for the
    // whole step.
    return iterate_with_platform(cursor, release_previous, [&](extent_handle_platform **next) {
        return hook(next, owner->platform(), err);
    });
}

}  // namespace

extent_handle::~extent_handle() = default;

qim_error_code_t extent_handle::create_by_path(extent_handle **out, std::uint32_t key1,
                                               qim_error_t *err, std::uint32_t key2) {
    // The lambda fits the two-key hook to the helper, which wants a function of the output pointer
    // alone. Both get err, so either can report a failure.
    return create_with_platform(out, err, [&](extent_handle_platform **delivered) {
        return extent_handle_platform::hooks().create_by_path(delivered, key1, err, key2);
    });
}

qim_error_code_t extent_handle::create_by_copy(extent_handle **out, qim_error_t *err,
                                               handle_base *source) {
    return copy_with_platform(out, err, source);
}

// Asks for the extents the volume uses, whereas iterate_allocated_from_raid asks for those taken
// out of it. Both need a raid_handle, so only the hook tells them apart.
bool extent_handle::iterate_used_by_raid(extent_handle **cursor, handle_base *raid,
                                         bool release_previous, qim_error_t *err) {
    return iterate_related<raid_handle>(cursor, raid, release_previous, err,
                                        extent_handle_platform::hooks().iterate_used_by_raid);
}

bool extent_handle::iterate_allocated_from_raid(extent_handle **cursor, handle_base *raid,
                                                bool release_previous, qim_error_t *err) {
    return iterate_related<raid_handle>(
        cursor, raid, release_previous, err,
        extent_handle_platform::hooks().iterate_allocated_from_raid);
}

bool extent_handle::iterate_allocated_from_disk(extent_handle **cursor, handle_base *disk,
                                                bool release_previous, qim_error_t *err) {
    // The template argument decides which parent is accepted: an extent handle passed as the disk
    // fails the cast and gives false.
    return iterate_related<disk_handle>(
        cursor, disk, release_previous, err,
        extent_handle_platform::hooks().iterate_allocated_from_disk);
}

// The pool must be named again at each step, because iterate_related keeps no state between calls;
// changing it during a walk would ask another parent for the next extent.
bool extent_handle::iterate_used_by_pool(extent_handle **cursor, handle_base *pool,
                                         bool release_previous, qim_error_t *err) {
    return iterate_related<pool_handle>(cursor, pool, release_previous, err,
                                        extent_handle_platform::hooks().iterate_used_by_pool);
}

bool extent_handle::is_extent(const void *object) {
    // The pointer goes to the back end unchecked, null included.
    return extent_handle_platform::hooks().is_extent(object);
}

// Only group 1 has a loader; another number is recorded with result 0 and stores nothing.
qim_error_code_t extent_handle::load_attribute_group(std::uint16_t group, qim_error_t *err) {
    return record_group_result(group, group == 1 ? load_group_1() : 0, err);
}

qim_error_code_t extent_handle::load_group_1() {
    // Without a platform object there is nothing to ask, which counts as success and not as an
    // error.
    if (platform() == nullptr) {
        return 0;
    }
    using p = extent_handle_platform;
    property_group_loader<p> loader(*platform());
    // The constant and the member read in the callback must belong together: the constant names
    // what the loader asks for, while the callback stores whatever its member then holds.
    loader.property(p::device_name_property, [this](const p &e) {
        write_string_value(ZARN_FIELD_DEVICE_NAME, e.device_name.c_str(), 100);
    });
    loader.property(p::device_path_property, [this](const p &e) {
        write_string_value(ZARN_FIELD_DEVICE_PATH, e.device_path.c_str(), 1024);
    });
    loader.property(p::persistent_uid_property, [this](const p &e) {
        write_string_value(ZARN_FIELD_PERSISTENT_UID, e.persistent_uid.c_str(), 255);
    });
    loader.property(p::sector_count_property, [this](const p &e) {
        write_u64_value(ZARN_FIELD_SECTOR_COUNT, e.sector_count);
    });
    loader.property(p::sector_size_property, [this](const p &e) {
        write_u32_value(ZARN_FIELD_SECTOR_SIZE_BYTES, e.sector_size);
    });
    // Taken from the back end and not computed, so nothing here makes it equal the product of the
    // two sector values: 1000 sectors of 512 bytes need not read as 512000.
    loader.property(p::size_property,
                    [this](const p &e) { write_u64_value(ZARN_FIELD_SIZE_BYTES, e.size); });
    // This value and the next are stored as delivered, with no check against the relation walks
    // above.
    loader.property(p::storage_used_by_property, [this](const p &e) {
        write_u64_value(ZARN_FIELD_STORAGE_USED_BY, e.storage_used_by);
    });
    loader.property(p::storage_allocated_from_property, [this](const p &e) {
        write_u64_value(ZARN_FIELD_STORAGE_ALLOCATED_FROM, e.storage_allocated_from);
    });
    loader.property(p::allocated_from_uid_property, [this](const p &e) {
        write_string_value(ZARN_FIELD_ALLOCATED_FROM_UID, e.allocated_from_uid.c_str(), 255);
    });
    // Read after all nine properties have been requested; load_attribute_group records it as the
    // status of the whole group.
    return loader.result();
}

}  // namespace zarn
