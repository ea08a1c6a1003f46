// The bases of the storage platform classes (the persistent-path list of the kinds that keep
// one, with the bits of its property) and the classes without code of their own.
#include "zarn/platform/property_bits.hpp"
#include "zarn/platform/storage_platforms.hpp"

namespace zarn {

storage_platform::~storage_platform() = default;

block_device_platform::~block_device_platform() {
    clear_persistent_paths();
}

void block_device_platform::clear_persistent_paths() {
    fetched_properties &= ~property_bit(paths_property_);
    available_properties &= ~property_bit(paths_property_);
    persistent_paths.clear();
}

void block_device_platform::add_persistent_path(const char *path) {
    persistent_paths.add_path(path != nullptr ? path : "");
    mark_property_filled(*this, paths_property_);
}

disk_handle_platform::~disk_handle_platform() = default;
extent_handle_platform::~extent_handle_platform() = default;
pool_handle_platform::~pool_handle_platform() = default;
pool_volume_handle_platform::~pool_volume_handle_platform() = default;
raid_handle_platform::~raid_handle_platform() = default;

}  // namespace zarn
