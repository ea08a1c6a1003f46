// file_system_handle: the file-system kind over its platform object.
#include "zarn/handles/file_system_handle.hpp"

#include <zarn/fields.h>
#include <zarn/handle_types.h>

#include "zarn/core/error.hpp"
#include "zarn/handles/extent_handle.hpp"
#include "zarn/handles/kind_blocks.hpp"
#include "zarn/handles/pool_volume_handle.hpp"
#include "zarn/platform/property_bits.hpp"
#include "zarn/platform/storage_factory.hpp"

namespace zarn {

namespace {

// Bit of file_system_flags that stands for the platform's flag property.
constexpr std::uint64_t file_system_flag_bit = 2;

}  // namespace

// Makes handles from an extent or a pool volume and fills their attribute store from the
// file-system platform object. Both factories check the source handle first, then give
// create_with_platform a lambda that calls the matching back-end hook. Attribute group 1 copies
// properties from the platform object into the store, whereas mount_points bypasses the store and
// hands out the platform object's own list. The two paths therefore need separate clearing, which
// clear_cache does.
file_system_handle::~file_system_handle() = default;

qim_error_code_t file_system_handle::create_from_extent(file_system_handle **out, qim_error_t *err,
                                                        handle_base *source) {
    // A dynamic_cast of null gives null, so a null source, a handle of another kind and an extent
    // without a platform object all end in invalid_handle. The hook below can therefore count on a
    // non-null platform.
    auto *extent = dynamic_cast<extent_handle *>(source);
    if (extent == nullptr || extent->platform() == nullptr) {
        return set_error_plain(err::invalid_handle, err);
    }
    // The lambda holds extent and err by reference, so it is usable only while this call is
    // running.
    return create_with_platform(out, err, [&](file_system_handle_platform **delivered) {
        return file_system_handle_platform::hooks().create_from_extent(delivered,
                                                                       extent->platform(), err);
    });
}

qim_error_code_t file_system_handle::create_from_pool_volume(file_system_handle **out,
                                                             qim_error_t *err,
                                                             handle_base *source) {
    auto *volume = dynamic_cast<pool_volume_handle *>(source);
    if (volume == nullptr || volume->platform() == nullptr) {
        return set_error_plain(err::invalid_handle, err);
    }
    return create_with_platform(out, err, [&](file_system_handle_platform **delivered) {
        return file_system_handle_platform::hooks().create_from_pool_volume(
            delivered, volume->platform(), err);
    });
}

qim_error_code_t file_system_handle::mount_points(char ***points, std::uint16_t *count,
                                                  qim_error_t *err) {
    file_system_handle_platform *fs = platform();
    // Without a platform object nothing is loaded and the call still succeeds, with null and 0 as
    // the answers.
    if (fs != nullptr &&
        !property_fetched(*fs, file_system_handle_platform::mount_points_property)) {
        fs->load_property(file_system_handle_platform::mount_points_property, err);
        // Set whatever load_property returned, so that the next call finds the property fetched
        // and does not ask the back end again.
        fs->fetched_properties |= property_bit(file_system_handle_platform::mount_points_property);
    }
    // Each output is optional: a caller may pass null for the one it does not need.
    if (points != nullptr) {
        *points = fs != nullptr ? fs->mount_points() : nullptr;
    }
    if (count != nullptr) {
        *count = fs != nullptr ? fs->mount_point_count() : 0;
    }
    // A failed load may have filled the record, which must not contradict the 0 returned here.
    clear_error_record(err);
    return 0;
}

qim_error_code_t file_system_handle::load_attribute_group(std::uint16_t group, qim_error_t *err) {
    // A group other than 1 is recorded as loaded with 0 although it stores nothing, so its
    // attributes then read as not available.
    return record_group_result(group, group == 1 ? load_group_1() : 0, err);
}

qim_error_code_t file_system_handle::load_group_1() {
    if (platform() == nullptr) {
        return 0;
    }
    using p = file_system_handle_platform;
    property_group_loader<p> loader(*platform());
    loader.property(p::mount_points_property, [](const p &) {});
    loader.property(p::type_property,
                    [this](const p &f) { write_u64_value(ZARN_FIELD_FILE_SYSTEM_TYPE, f.type); });
    // 255 is the buffer size with its terminator, so at most 254 characters of the label are kept.
    loader.property(p::label_property, [this](const p &f) {
        write_string_value(ZARN_FIELD_FILE_SYSTEM_LABEL, f.label.c_str(), 255);
    });
    loader.property(p::used_bytes_property,
                    [this](const p &f) { write_u64_value(ZARN_FIELD_USED_BYTES, f.used_bytes); });
    // These two callbacks store nothing because the field needs both properties and is put
    // together only after both loads.
    loader.property(p::flag_value_property, [](const p &) {});
    loader.property(p::flag_property, [](const p &) {});
    const p &fs = *platform();
    if (property_available(fs, p::flag_value_property) &&
        property_available(fs, p::flag_property)) {
        // With a flag_value of 1, a true flag gives 1 | 2 = 3 and a false one leaves 1.
        const std::uint64_t flags =
            std::uint64_t{fs.flag_value} | (fs.flag ? file_system_flag_bit : 0);
        write_u64_value(ZARN_FIELD_FILE_SYSTEM_FLAGS, flags);
    }
    return loader.result();
}

qim_error_code_t file_system_handle::clear_cache(qim_error_t *err) {
    // Arrays that mount_points handed out earlier end here. The base call must follow, because it
    // clears the masks that would otherwise keep the list from being loaded again.
    if (platform() != nullptr) {
        platform()->clear_mount_points();
    }
    return platform_handle::clear_cache(err);
}

}  // namespace zarn
