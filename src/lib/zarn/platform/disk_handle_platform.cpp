// The disk platform class: its hooks forward to the disk hook table in use.
#include "zarn/platform/storage_backend.hpp"

namespace zarn {

// Forwards each static disk call to a hook table that is looked up again on every call, passing
// arguments and results through unchecked.
disk_handle_platform::~disk_handle_platform() = default;

qim_error_code_t disk_handle_platform::create_by_path(disk_handle_platform **out, qim_error_t *err,
                                                      std::uint32_t key) {
    // A code of 0 does not prove that an object was made: the empty back end returns 0 and leaves
    // *out as it was.
    return disk_hooks().create_by_path(out, err, key);
}

qim_error_code_t disk_handle_platform::create_by_copy(disk_handle_platform **out,
                                                      const disk_handle_platform *source,
                                                      qim_error_t *err) {
    return disk_hooks().create_by_copy(out, source, err);
}

bool disk_handle_platform::iterate(disk_handle_platform **cursor, const void *parent,
                                   qim_error_t *err) {
    // The hook must null the cursor when it answers false.
    return disk_hooks().iterate(cursor, parent, err);
}

bool disk_handle_platform::is_disk(const void *object) {
    return disk_hooks().is_disk(object);
}

}  // namespace zarn
