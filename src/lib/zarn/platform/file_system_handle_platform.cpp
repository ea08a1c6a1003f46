// The file-system platform class: its mount-point list and the hooks, which forward to the
// file-system hook table in use.
#include <cstdlib>
#include <cstring>

#include "zarn/platform/property_bits.hpp"
#include "zarn/platform/storage_backend.hpp"

namespace zarn {

file_system_handle_platform::~file_system_handle_platform() {
    clear_mount_points();
}

void file_system_handle_platform::add_mount_point(const char *path) {
    if (mount_point_count_ == max_mount_points) {
        return;
    }
    if (!reserve_string_slot(mount_points_, mount_point_count_, mount_point_capacity_)) {
        return;
    }
    // A text that cannot be copied still takes its place, as a null entry.
    char *copy = nullptr;
    if (path != nullptr) {
        const std::size_t size = std::strlen(path) + 1;
        copy = static_cast<char *>(std::malloc(size));
        if (copy != nullptr) {
            std::memcpy(copy, path, size);
        }
    }
    mount_points_[mount_point_count_++] = copy;
    mark_property_filled(*this, mount_points_property);
}

void file_system_handle_platform::clear_mount_points() {
    for (std::uint16_t i = 0; i < mount_point_count_; ++i) {
        std::free(mount_points_[i]);
    }
    std::free(mount_points_);
    mount_points_ = nullptr;
    mount_point_count_ = 0;
    mount_point_capacity_ = 0;
}

qim_error_code_t file_system_handle_platform::create_from_extent(
    file_system_handle_platform **out, const extent_handle_platform *source, qim_error_t *err) {
    return file_system_hooks().create_from_extent(out, source, err);
}

qim_error_code_t file_system_handle_platform::create_from_pool_volume(
    file_system_handle_platform **out, const pool_volume_handle_platform *source,
    qim_error_t *err) {
    return file_system_hooks().create_from_pool_volume(out, source, err);
}

qim_error_code_t file_system_handle_platform::set_cache_file_enabled(bool enabled,
                                                                     qim_error_t *err) {
    return file_system_hooks().set_cache_file_enabled(enabled, err);
}

qim_error_code_t file_system_handle_platform::set_immediate_recache(qim_error_t *err) {
    return file_system_hooks().set_immediate_recache(err);
}

qim_error_code_t file_system_handle_platform::set_recache_interval_seconds(std::uint32_t seconds,
                                                                           qim_error_t *err) {
    return file_system_hooks().set_recache_interval_seconds(seconds, err);
}

}  // namespace zarn
