// The storage back end of this build: it knows no storage object of the host.
//
// Creation by path and by copy succeed without delivering a platform object (the handle
// factories then hand out no handle), iterations end at once, kind tests answer false, the
// file-system hooks are not supported on this operating system and the pool and
// pool-volume settings are accepted without effect. None of them touches the record except
// the file-system hooks.
#include "zarn/core/error.hpp"
#include "zarn/platform/storage_backend.hpp"

namespace zarn {

namespace {

template <typename Platform, typename... Args>
qim_error_code_t deliver_nothing(Platform **, Args...) {
    return 0;
}

template <typename Platform, typename Parent>
bool find_nothing(Platform **cursor, Parent, qim_error_t *) {
    *cursor = nullptr;  // the end: the cursor is emptied, as every iterate hook must
    return false;
}

bool is_none(const void *) {
    return false;
}

qim_error_code_t accept_enabled(bool, qim_error_t *) {
    return 0;
}
qim_error_code_t accept_recache(qim_error_t *) {
    return 0;
}
qim_error_code_t accept_interval(std::uint32_t, qim_error_t *) {
    return 0;
}

template <typename Platform, typename Source>
qim_error_code_t unsupported_create(Platform **, const Source *, qim_error_t *err) {
    return set_error_plain(err::unsupported_os, err);
}
qim_error_code_t unsupported_enabled(bool, qim_error_t *err) {
    return set_error_plain(err::unsupported_os, err);
}
qim_error_code_t unsupported_recache(qim_error_t *err) {
    return set_error_plain(err::unsupported_os, err);
}
qim_error_code_t unsupported_interval(std::uint32_t, qim_error_t *err) {
    return set_error_plain(err::unsupported_os, err);
}

}  // namespace

disk_platform_hooks empty_disk_hooks() {
    return {deliver_nothing<disk_handle_platform, qim_error_t *, std::uint32_t>,
            deliver_nothing<disk_handle_platform, const disk_handle_platform *, qim_error_t *>,
            find_nothing<disk_handle_platform, const void *>, is_none};
}

extent_platform_hooks empty_extent_hooks() {
    return {deliver_nothing<extent_handle_platform, std::uint32_t, qim_error_t *, std::uint32_t>,
            deliver_nothing<extent_handle_platform, const extent_handle_platform *, qim_error_t *>,
            find_nothing<extent_handle_platform, const raid_handle_platform *>,
            find_nothing<extent_handle_platform, const raid_handle_platform *>,
            find_nothing<extent_handle_platform, const disk_handle_platform *>,
            find_nothing<extent_handle_platform, const pool_handle_platform *>,
            is_none};
}

file_system_platform_hooks empty_file_system_hooks() {
    return {unsupported_create<file_system_handle_platform, extent_handle_platform>,
            unsupported_create<file_system_handle_platform, pool_volume_handle_platform>,
            unsupported_enabled, unsupported_recache, unsupported_interval};
}

pool_platform_hooks empty_pool_hooks() {
    return {deliver_nothing<pool_handle_platform, qim_error_t *, std::uint32_t>,
            find_nothing<pool_handle_platform, const void *>,
            is_none,
            accept_enabled,
            accept_recache,
            accept_interval};
}

pool_volume_platform_hooks empty_pool_volume_hooks() {
    return {deliver_nothing<pool_volume_handle_platform, qim_error_t *, std::uint32_t>,
            deliver_nothing<pool_volume_handle_platform, const pool_volume_handle_platform *,
                            qim_error_t *>,
            find_nothing<pool_volume_handle_platform, const pool_handle_platform *>,
            is_none,
            accept_enabled,
            accept_recache,
            accept_interval};
}

raid_platform_hooks empty_raid_hooks() {
    return {deliver_nothing<raid_handle_platform, qim_error_t *, std::uint32_t>,
            deliver_nothing<raid_handle_platform, const raid_handle_platform *, qim_error_t *>,
            find_nothing<raid_handle_platform, const void *>, is_none};
}

}  // namespace zarn
