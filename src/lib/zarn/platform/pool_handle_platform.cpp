// The pool platform class: its hooks forward to the pool hook table in use.
#include "zarn/platform/storage_backend.hpp"

namespace zarn {

// Passes each pool operation, arguments unchanged, to the matching function pointer in the table
// that pool_hooks() returns, and hands the result straight back. The table is looked up on every
// call and nothing is stored here. The templates in storage_factory.hpp call the hooks themselves,
// so logic added to these members would not reach them.
pool_handle_platform::~pool_handle_platform() = default;

qim_error_code_t pool_handle_platform::create_by_path(pool_handle_platform **out, qim_error_t *err,
                                                      std::uint32_t key) {
    return pool_hooks().create_by_path(out, err, key);
}

bool pool_handle_platform::iterate(pool_handle_platform **cursor, const void *parent,
                                   qim_error_t *err) {
    // True alone does not prove a new object: iterate_with_platform also checks that the cursor is
    // non-null and has moved.
    return pool_hooks().iterate(cursor, parent, err);
}

bool pool_handle_platform::is_pool(const void *object) {
    return pool_hooks().is_pool(object);
}

qim_error_code_t pool_handle_platform::set_cache_file_enabled(bool enabled, qim_error_t *err) {
    return pool_hooks().set_cache_file_enabled(enabled, err);
}

qim_error_code_t pool_handle_platform::set_immediate_recache(qim_error_t *err) {
    return pool_hooks().set_immediate_recache(err);
}

qim_error_code_t pool_handle_platform::set_recache_interval_seconds(std::uint32_t seconds,
                                                                    qim_error_t *err) {
    return pool_hooks().set_recache_interval_seconds(seconds, err);
}

}  // namespace zarn
