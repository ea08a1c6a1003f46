// The RAID-volume platform class: its hooks forward to the RAID hook table in use.
#include "zarn/platform/storage_backend.hpp"

namespace zarn {

// Hands RAID-volume creation, copying, iteration and kind tests to the table from raid_hooks(),
// fetched anew for each call, and returns the back end's answer as it is.
raid_handle_platform::~raid_handle_platform() = default;

qim_error_code_t raid_handle_platform::create_by_path(raid_handle_platform **out, qim_error_t *err,
                                                      std::uint32_t key) {
    return raid_hooks().create_by_path(out, err, key);
}

qim_error_code_t raid_handle_platform::create_by_copy(raid_handle_platform **out,
                                                      const raid_handle_platform *source,
                                                      qim_error_t *err) {
    // The hook must make a new object rather than return the source's, because each handle deletes
    // the object it adopted.
    return raid_hooks().create_by_copy(out, source, err);
}

bool raid_handle_platform::iterate(raid_handle_platform **cursor, const void *parent,
                                   qim_error_t *err) {
    return raid_hooks().iterate(cursor, parent, err);
}

bool raid_handle_platform::is_raid(const void *object) {
    return raid_hooks().is_raid(object);
}

}  // namespace zarn
