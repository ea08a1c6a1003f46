// pool_handle: the pool kind over its platform object.
#include "zarn/handles/pool_handle.hpp"

#include <zarn/fields.h>
#include <zarn/handle_types.h>

#include "zarn/core/error.hpp"
#include "zarn/handles/kind_blocks.hpp"
#include "zarn/handles/kind_groups.hpp"
#include "zarn/platform/property_bits.hpp"
#include "zarn/platform/storage_factory.hpp"

namespace zarn {

// Presents a storage pool as a handle whose attributes come from one platform object. The static
// factories go through the shared platform templates, while is_pool puts its question straight to
// the back end. A load request enters at load_attribute_group, which selects a loader by group;
// the loader takes properties from the platform object and writes them into the handle's own
// store. The inherited clear_cache resets both sides, so the next load fetches again.
pool_handle::~pool_handle() = default;

qim_error_code_t pool_handle::create_by_path(pool_handle **out, qim_error_t *err,
                                             std::uint32_t key) {
    return create_by_path_with_platform(out, err, key);
}

bool pool_handle::iterate(pool_handle **cursor, bool release_previous, qim_error_t *err) {
    return iterate_all_with_platform(cursor, release_previous, err);
}

bool pool_handle::is_pool(const void *object) {
    return pool_handle_platform::hooks().is_pool(object);
}

qim_error_code_t pool_handle::load_attribute_group(std::uint16_t group, qim_error_t *err) {
    // Plain functions over the members, one per row.
    using loader = qim_error_code_t (*)(pool_handle &);
// Each row becomes a captureless lambda, which converts to the plain function pointer the table
// holds and may call the private loaders because it is written inside a member. The number column
// is dropped, so row order alone fixes a loader's place.
#define ZARN_GROUP(number, name, requests, loader) [](pool_handle &self) { return self.loader(); },
    static constexpr loader loaders[] = {
#include "zarn/handles/groups/pool.def"
    };
#undef ZARN_GROUP
    return record_group_result(group, run_group_loader(loaders, group, *this), err);
}

qim_error_code_t pool_handle::load_name_and_size_group() {
    // A default-constructed handle has no platform object until one is adopted. The group then
    // answers 0 with nothing written, and the null pointer is never dereferenced below.
    if (platform() == nullptr) {
        return 0;
    }
    using p = pool_handle_platform;
    property_group_loader<p> loader(*platform());
    loader.property(p::device_name_property, [this](const p &o) {
        write_string_value(ZARN_FIELD_DEVICE_NAME, o.device_name.c_str(), 100);
    });
    loader.property(p::physical_extent_count_property, [this](const p &o) {
        write_u64_value(ZARN_FIELD_PHYSICAL_EXTENT_COUNT, o.physical_extent_count);
    });
    loader.property(p::size_property,
                    [this](const p &o) { write_u64_value(ZARN_FIELD_SIZE_BYTES, o.size); });
    return loader.result();
}

qim_error_code_t pool_handle::load_uid_and_extent_size_group() {
    if (platform() == nullptr) {
        return 0;
    }
    using p = pool_handle_platform;
    property_group_loader<p> loader(*platform());
    loader.property(p::persistent_uid_property, [this](const p &o) {
        write_string_value(ZARN_FIELD_PERSISTENT_UID, o.persistent_uid.c_str(), 255);
    });
    loader.property(p::physical_extent_size_property, [this](const p &o) {
        write_u64_value(ZARN_FIELD_PHYSICAL_EXTENT_SIZE_BYTES, o.physical_extent_size);
    });
    return loader.result();
}

}  // namespace zarn
