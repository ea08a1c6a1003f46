// The bases of the storage platform classes: the persistent-path list of the kinds that keep
// one, with the bits of its property.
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

}  // namespace zarn
