// The file-system platform class: its mount-point list.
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

}  // namespace zarn
