// The exported kind tests, compare functions, kind-wide cache settings and the mount points
// of the storage-object kinds.
#include <zarn/accessors.h>
#include <zarn/storage.h>

#include "zarn/api/compare_by_key.hpp"
#include "zarn/core/error.hpp"
#include "zarn/handles/disk_handle.hpp"
#include "zarn/handles/exception_guard.hpp"
#include "zarn/handles/extent_handle.hpp"
#include "zarn/handles/file_system_handle.hpp"
#include "zarn/handles/kind_blocks.hpp"
#include "zarn/handles/pool_handle.hpp"
#include "zarn/handles/pool_volume_handle.hpp"
#include "zarn/handles/raid_handle.hpp"

using namespace zarn;

namespace {

// Kind tests touch no record and build no schema; a back end that throws answers false.
template <typename Test>
bool kind_test(Test test) noexcept {
    // The function is noexcept, so an exception that got past this block would end the process
    // through std::terminate.
    try {
        return test();
    } catch (...) {
        // The tests have no error parameter, so a caller cannot distinguish "another kind" from
        // "the test failed"; both come back as false.
        return false;
    }
}

// Orders by the persistent uids, read through the shared getter whatever the handles' kind
// (a key that cannot be read is the empty text).
int compare_by_persistent_uid(zarn_handle_t *a, zarn_handle_t *b) {
    // Passing the getter as the key source keeps one ordering for all the compare functions below.
    // Two handles whose uids cannot be read are compared as two empty texts.
    return compare_by_key(a, b, zarn_persistent_uid);
}

// A kind-wide setting: record cleared, the kind's schema built (6), then the back end.
template <typename Body>
qim_error_code_t setting(bool (*build_schema)(), qim_error_t *err, Body body) {
    clear_error_record(err);
    // The body must not run without the schema, so a failed build returns here and the setting
    // stays as it was.
    if (!build_schema()) {
        return set_error_plain(err::out_of_memory, err);
    }
    // The body returns the back end's own code, and the guard around it is what every setting
    // below shares.
    return guard_code(err, body);
}

}  // namespace

extern "C" {

// The second argument is unnamed and ignored: the answer depends on `object` alone, which is
// passed on untyped to the handle class.
bool zarn_is_extent(const void *object, const void *) {
    return kind_test([&] { return extent_handle::is_extent(object); });
}
bool zarn_is_disk(const void *object, const void *) {
    return kind_test([&] { return disk_handle::is_disk(object); });
}
bool zarn_is_raid(const void *object, const void *) {
    return kind_test([&] { return raid_handle::is_raid(object); });
}
bool zarn_is_pool_volume(const void *object, const void *) {
    return kind_test([&] { return pool_volume_handle::is_pool_volume(object); });
}
bool zarn_is_pool(const void *object, const void *) {
    return kind_test([&] { return pool_handle::is_pool(object); });
}

// No kind is checked here, so the five compare functions give the same result for the same pair,
// even when an extent is compared with a disk. The function chosen does not restrict what may be
// passed.
int zarn_compare_extent(zarn_handle_t *a, zarn_handle_t *b) {
    return compare_by_persistent_uid(a, b);
}
int zarn_compare_disk(zarn_handle_t *a, zarn_handle_t *b) {
    return compare_by_persistent_uid(a, b);
}
int zarn_compare_raid(zarn_handle_t *a, zarn_handle_t *b) {
    return compare_by_persistent_uid(a, b);
}
int zarn_compare_pool_volume(zarn_handle_t *a, zarn_handle_t *b) {
    return compare_by_persistent_uid(a, b);
}
int zarn_compare_pool(zarn_handle_t *a, zarn_handle_t *b) {
    return compare_by_persistent_uid(a, b);
}

// There is no handle argument, because the setting belongs to the kind as a whole. The record is
// handed over twice: `setting` uses it for the schema failure, and the lambda passes it to the
// back end for failures of the operation itself.
qim_error_code_t zarn_pool_set_cache_file_enabled(bool enabled, qim_error_t *err) {
    return setting(pool_build_schema, err,
                   [&] { return pool_handle::set_cache_file_enabled(enabled, err); });
}
qim_error_code_t zarn_pool_set_immediate_recache(qim_error_t *err) {
    return setting(pool_build_schema, err, [&] { return pool_handle::set_immediate_recache(err); });
}
qim_error_code_t zarn_pool_set_recache_interval_seconds(uint32_t seconds, qim_error_t *err) {
    // No range is applied at this level; a value of 0 reaches the pool class as 0.
    return setting(pool_build_schema, err,
                   [&] { return pool_handle::set_recache_interval_seconds(seconds, err); });
}

qim_error_code_t zarn_pool_volume_set_cache_file_enabled(bool enabled, qim_error_t *err) {
    // Pool volumes go through their own schema and handle class, so this call does not pass
    // through pool_handle; a caller wanting both kinds changed makes both calls.
    return setting(pool_volume_build_schema, err,
                   [&] { return pool_volume_handle::set_cache_file_enabled(enabled, err); });
}
qim_error_code_t zarn_pool_volume_set_immediate_recache(qim_error_t *err) {
    return setting(pool_volume_build_schema, err,
                   [&] { return pool_volume_handle::set_immediate_recache(err); });
}
qim_error_code_t zarn_pool_volume_set_recache_interval_seconds(uint32_t seconds, qim_error_t *err) {
    return setting(pool_volume_build_schema, err,
                   [&] { return pool_volume_handle::set_recache_interval_seconds(seconds, err); });
}

qim_error_code_t zarn_file_system_set_cache_file_enabled(bool enabled, qim_error_t *err) {
    return setting(file_system_build_schema, err,
                   [&] { return file_system_handle::set_cache_file_enabled(enabled, err); });
}
qim_error_code_t zarn_file_system_set_immediate_recache(qim_error_t *err) {
    return setting(file_system_build_schema, err,
                   [&] { return file_system_handle::set_immediate_recache(err); });
}
qim_error_code_t zarn_file_system_set_recache_interval_seconds(uint32_t seconds, qim_error_t *err) {
    return setting(file_system_build_schema, err,
                   [&] { return file_system_handle::set_recache_interval_seconds(seconds, err); });
}

qim_error_code_t zarn_file_system_mount_points(zarn_handle_t *handle, char ***points,
                                               uint16_t *count, qim_error_t *err) {
    clear_error_record(err);
    // This follows the order of `setting` but cannot use it, because the handle has to be checked
    // between building the schema and entering the guard.
    if (!file_system_build_schema()) {
        return set_error_plain(err::out_of_memory, err);
    }
    auto *fs = dynamic_cast<file_system_handle *>(handle_from_opaque(handle));
    // A null handle and a handle of another kind both arrive here as null and get the same code.
    if (fs == nullptr) {
        return set_error_plain(err::invalid_handle, err);
    }
    // `points` and `count` are passed on without a check and are not written by the earlier
    // returns, so the caller must look at the code before reading either.
    return guard_code(err, [&] { return fs->mount_points(points, count, err); });
}

}  // extern "C"
