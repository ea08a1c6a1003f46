// The extent platform class: its hooks forward to the extent hook table in use.
#include "zarn/platform/storage_backend.hpp"

namespace zarn {

// Routes extent creation, copying, the four walks over a parent's extents and the kind test
// through a hook table fetched anew on every call. No state is kept here, so a walk's position has
// to travel in the caller's cursor.
extent_handle_platform::~extent_handle_platform() = default;

qim_error_code_t extent_handle_platform::create_by_path(extent_handle_platform **out,
                                                        std::uint32_t key1, qim_error_t *err,
                                                        std::uint32_t key2) {
    // The two keys sit on either side of err and share one type, so swapping them would still
    // compile.
    return extent_hooks().create_by_path(out, key1, err, key2);
}

qim_error_code_t extent_handle_platform::create_by_copy(extent_handle_platform **out,
                                                        const extent_handle_platform *source,
                                                        qim_error_t *err) {
    // As with creation by path, 0 may come back with *out unwritten, so the pointer needs its own
    // check.
    return extent_hooks().create_by_copy(out, source, err);
}

bool extent_handle_platform::iterate_used_by_raid(extent_handle_platform **cursor,
                                                  const raid_handle_platform *raid,
                                                  qim_error_t *err) {
    // This walk and the next take identical parameters, so the compiler would not notice if their
    // hooks were exchanged.
    return extent_hooks().iterate_used_by_raid(cursor, raid, err);
}

bool extent_handle_platform::iterate_allocated_from_raid(extent_handle_platform **cursor,
                                                         const raid_handle_platform *raid,
                                                         qim_error_t *err) {
    return extent_hooks().iterate_allocated_from_raid(cursor, raid, err);
}

bool extent_handle_platform::iterate_allocated_from_disk(extent_handle_platform **cursor,
                                                         const disk_handle_platform *disk,
                                                         qim_error_t *err) {
    return extent_hooks().iterate_allocated_from_disk(cursor, disk, err);
}

bool extent_handle_platform::iterate_used_by_pool(extent_handle_platform **cursor,
                                                  const pool_handle_platform *pool,
                                                  qim_error_t *err) {
    return extent_hooks().iterate_used_by_pool(cursor, pool, err);
}

bool extent_handle_platform::is_extent(const void *object) {
    // Accepts a pointer to any kind of object; the empty back end answers false for all.
    return extent_hooks().is_extent(object);
}

}  // namespace zarn
