/*
 * The shared steps of the storage handles' factories: creation through a creating hook and
 * iteration through an iterate hook, each given as a callable that receives the platform
 * out-pointer (or cursor), and the forms that every kind with such a hook shares (by path,
 * by copy, the walk over all objects), which call the platform class's hook themselves.
 *
 * A storage handle is never handed out without a platform object: its group loaders and
 * cache slots need one. So a creation whose hook answers success without delivering an
 * object deletes the new handle, leaves *out untouched and answers 15 ("Not supported on
 * current OS."), which is what every by-path and by-copy creation of this build answers.
 *
 * Iteration adopts only an object that the hook delivered for this step: the hook answered
 * true and left in the cursor neither null nor the previous handle's object (which stays
 * the previous handle's). Any other outcome ends the walk with a null cursor and false, so
 * a hook that forgets to move or empty the cursor cannot make two handles own one object.
 *
 * Handle requirements: `platform_type`, platform() and adopt_platform(unique_ptr).
 * These functions let std::bad_alloc leave (the callers answer error 6 with *out or the
 * cursor untouched).
 */
#ifndef ZARN_PLATFORM_STORAGE_FACTORY_HPP
#define ZARN_PLATFORM_STORAGE_FACTORY_HPP

#include <zarn/error.h>

#include <cstdint>
#include <memory>

#include "zarn/core/error.hpp"
#include "zarn/platform/persistent_path_manager.hpp"
#include "zarn/platform/property_bits.hpp"

namespace zarn {

class handle_base;

template <typename Handle, typename Hook>
qim_error_code_t create_with_platform(Handle **out, qim_error_t *err, Hook &&hook) {
    using platform_type = typename Handle::platform_type;
    auto handle = std::make_unique<Handle>();
    platform_type *delivered = nullptr;
    const qim_error_code_t code = hook(&delivered);
    if (code != 0) {
        return code;
    }
    if (delivered == nullptr) {
        return set_error_plain(err::unsupported_os, err);
    }
    handle->adopt_platform(std::unique_ptr<platform_type>(delivered));
    *out = handle.release();
    return 0;
}

// Creation by path: a handle over the platform object that the kind's by-path hook finds for
// `key`; as create_with_platform.
template <typename Handle>
qim_error_code_t create_by_path_with_platform(Handle **out, qim_error_t *err, std::uint32_t key) {
    using platform_type = typename Handle::platform_type;
    return create_with_platform(out, err, [&](platform_type **delivered) {
        return platform_type::hooks().create_by_path(delivered, err, key);
    });
}

// Creation by copy: a handle over a new platform object that the kind's copy hook makes from
// the source's. 1 when `source` is not a handle of the kind or has no platform object;
// otherwise as create_with_platform.
template <typename Handle>
qim_error_code_t copy_with_platform(Handle **out, qim_error_t *err, handle_base *source) {
    using platform_type = typename Handle::platform_type;
    auto *original = dynamic_cast<Handle *>(source);
    if (original == nullptr || original->platform() == nullptr) {
        return set_error_plain(err::invalid_handle, err);
    }
    return create_with_platform(out, err, [&](platform_type **delivered) {
        return platform_type::hooks().create_by_copy(delivered, original->platform(), err);
    });
}

template <typename Handle, typename Hook>
bool iterate_with_platform(Handle **cursor, bool release_previous, Hook &&hook) {
    using platform_type = typename Handle::platform_type;
    Handle *previous = *cursor;
    auto next = std::make_unique<Handle>();
    platform_type *const previous_platform = previous != nullptr ? previous->platform() : nullptr;
    platform_type *platform_cursor = previous_platform;
    const bool more = hook(&platform_cursor);
    const bool delivered =
        more && platform_cursor != nullptr && platform_cursor != previous_platform;
    if (delivered) {
        next->adopt_platform(std::unique_ptr<platform_type>(platform_cursor));
    }
    if (release_previous && previous != nullptr) {
        delete previous;
    }
    *cursor = delivered ? next.release() : nullptr;
    return delivered;
}

// One step of the walk over every object of the kind (its iterate hook without a parent);
// as iterate_with_platform.
template <typename Handle>
bool iterate_all_with_platform(Handle **cursor, bool release_previous, qim_error_t *err) {
    using platform_type = typename Handle::platform_type;
    return iterate_with_platform(cursor, release_previous, [&](platform_type **next) {
        return platform_type::hooks().iterate(next, nullptr, err);
    });
}

// Slot persistent_paths of the storage kinds that keep a path list: loads the paths
// property once (its failure stays in `err` only until the record is set to success), then
// hands out the platform's own array and count, valid until the handle's cache is cleared,
// the property is loaded again or the handle is destroyed. Always 0.
template <typename Platform>
qim_error_code_t hand_out_persistent_paths(Platform *platform, std::uint32_t paths_property,
                                           const char ***paths, std::uint16_t *count,
                                           qim_error_t *err) {
    char **list = nullptr;
    std::uint16_t listed = 0;
    if (platform != nullptr) {
        if (!property_fetched(*platform, paths_property)) {
            platform->load_property(paths_property, err);
            platform->fetched_properties |= property_bit(paths_property);
        }
        list = persistent_path_list(platform->persistent_paths, &listed);
    }
    if (paths != nullptr) {
        *paths = const_cast<const char **>(list);
    }
    if (count != nullptr) {
        *count = listed;
    }
    clear_error_record(err);
    return 0;
}

}  // namespace zarn

#endif
