// The pool-volume platform class: its hooks forward to the pool-volume hook table in use.
#include "zarn/platform/storage_backend.hpp"

namespace zarn {

// Routes pool-volume creation, copying, iteration, kind tests and cache settings to the function
// pointers in the table from pool_volume_hooks(). Results and error records come back exactly as
// the back end left them, with no check or translation on the way. Iteration here starts from a
// given pool rather than from an untyped parent.
pool_volume_handle_platform::~pool_volume_handle_platform() = default;

qim_error_code_t pool_volume_handle_platform::create_by_path(pool_volume_handle_platform **out,
                                                             qim_error_t *err, std::uint32_t key) {
    // A result of 0 may come with no object in *out, as with the back end that finds nothing;
    // create_with_platform turns that case into error 15.
    return pool_volume_hooks().create_by_path(out, err, key);
}

qim_error_code_t pool_volume_handle_platform::create_by_copy(
    pool_volume_handle_platform **out, const pool_volume_handle_platform *source,
    qim_error_t *err) {
    return pool_volume_hooks().create_by_copy(out, source, err);
}

bool pool_volume_handle_platform::iterate_from_pool(pool_volume_handle_platform **cursor,
                                                    const pool_handle_platform *pool,
                                                    qim_error_t *err) {
    return pool_volume_hooks().iterate_from_pool(cursor, pool, err);
}

bool pool_volume_handle_platform::is_pool_volume(const void *object) {
    return pool_volume_hooks().is_pool_volume(object);
}

qim_error_code_t pool_volume_handle_platform::set_cache_file_enabled(bool enabled,
                                                                     qim_error_t *err) {
    // Success does not show that the setting took hold, since the back end that finds nothing also
    // answers 0 here.
    return pool_volume_hooks().set_cache_file_enabled(enabled, err);
}

qim_error_code_t pool_volume_handle_platform::set_immediate_recache(qim_error_t *err) {
    return pool_volume_hooks().set_immediate_recache(err);
}

qim_error_code_t pool_volume_handle_platform::set_recache_interval_seconds(std::uint32_t seconds,
                                                                           qim_error_t *err) {
    return pool_volume_hooks().set_recache_interval_seconds(seconds, err);
}

}  // namespace zarn
