// The exported iterations of the storage-object kinds. Each clears the record, builds the
// kind's schema on first use, treats a cursor holding a handle of another kind as null
// (that handle is neither destroyed nor kept) and calls the handle class's iteration.
#include <zarn/handle_types.h>
#include <zarn/storage.h>

#include "zarn/core/error.hpp"
#include "zarn/handles/disk_handle.hpp"
#include "zarn/handles/exception_guard.hpp"
#include "zarn/handles/extent_handle.hpp"
#include "zarn/handles/kind_blocks.hpp"
#include "zarn/handles/pool_handle.hpp"
#include "zarn/handles/pool_volume_handle.hpp"
#include "zarn/handles/raid_handle.hpp"

using namespace zarn;

namespace {

// `step` receives the cursor's handle as a Handle (null for null or another kind) and
// answers whether it left the next handle in it. Out of memory: 6, false, cursor untouched.
template <typename Handle, typename Step>
bool iterate(bool (*build_schema)(), zarn_handle_t **cursor, qim_error_t *err, Step step) {
    // Clearing comes first because the record is what separates the two meanings of false: the
    // failure paths below return false as well, so a caller that gets false has to look at the
    // record, and a code left by an earlier call would mislead it.
    clear_error_record(err);
    // The schema is tried before the cursor is tested, so a call that fails on both counts reports
    // out_of_memory and not invalid_input.
    if (!build_schema()) {
        set_error_plain(err::out_of_memory, err);
        return false;
    }
    // Only the address of the cursor must be present, since the result is stored through it; a
    // null handle inside the cursor is accepted and reaches `step` as a null position.
    if (cursor == nullptr) {
        set_error_plain(err::invalid_input, err);
        return false;
    }
    return guard_value(err, false, [&] {
        // The cast gives null both for an empty cursor and for a handle of another kind, which is
        // why `step` needs no kind check of its own.
        Handle *position = dynamic_cast<Handle *>(handle_from_opaque(*cursor));
        // `step` works on a typed local because the caller's cursor is a zarn_handle_t **, not a
        // Handle **. Whatever it leaves there, null included, is converted back and stored whether
        // it found a handle or not.
        const bool found = step(&position);
        *cursor = to_opaque(position);
        return found;
    });
}

// The relation iterations: a parent that is null or of another kind gives 1 and false
// before the cursor is looked at, so the cursor stays as it was.
template <typename Handle, typename Step>
bool iterate_related(bool (*build_schema)(), zarn_handle_t *parent, zarn_handle_t **cursor,
                     qim_error_t *err, std::uint64_t parent_kind, Step step) {
    clear_error_record(err);
    if (!build_schema()) {
        set_error_plain(err::out_of_memory, err);
        return false;
    }
    handle_base *owner = handle_from_opaque(parent);
    // The null test has to stand before type_id(), which is called through the pointer. A disk
    // handle passed where ZARN_HANDLE_TYPE_RAID is expected fails on the second half and ends with
    // invalid_handle, even if the cursor is null too.
    if (owner == nullptr || owner->type_id() != parent_kind) {
        set_error_plain(err::invalid_handle, err);
        return false;
    }
    if (cursor == nullptr) {
        set_error_plain(err::invalid_input, err);
        return false;
    }
    return guard_value(err, false, [&] {
        // The cursor's kind is independent of the parent's: a walk over the extents of a raid
        // checks the parent against the raid kind and casts the cursor to extent_handle.
        Handle *position = dynamic_cast<Handle *>(handle_from_opaque(*cursor));
        // The parent is handed over as a plain handle_base; its kind was established above by type
        // id, not by a cast.
        const bool found = step(owner, &position);
        *cursor = to_opaque(position);
        return found;
    });
}

}  // namespace

extern "C" {

bool zarn_disk_iterate(zarn_handle_t **cursor, bool release_previous, qim_error_t *err) {
    // Capturing by reference is enough here, as the lambda is used only while this call is
    // running. Handle has to be spelled out as a template argument, while Step is deduced.
    return iterate<disk_handle>(disk_build_schema, cursor, err, [&](disk_handle **position) {
        return disk_handle::iterate(position, release_previous, err);
    });
}

bool zarn_raid_iterate(zarn_handle_t **cursor, bool release_previous, qim_error_t *err) {
    return iterate<raid_handle>(raid_build_schema, cursor, err, [&](raid_handle **position) {
        return raid_handle::iterate(position, release_previous, err);
    });
}

bool zarn_pool_iterate(zarn_handle_t **cursor, bool release_previous, qim_error_t *err) {
    return iterate<pool_handle>(pool_build_schema, cursor, err, [&](pool_handle **position) {
        return pool_handle::iterate(position, release_previous, err);
    });
}

// The same cursor variable is passed from call to call, and each call replaces its content with
// the position that the handle class left.
bool zarn_extent_iterate_used_by_raid(zarn_handle_t *raid, zarn_handle_t **cursor,
                                      bool release_previous, qim_error_t *err) {
    return iterate_related<extent_handle>(
        extent_build_schema, raid, cursor, err, ZARN_HANDLE_TYPE_RAID,
        [&](handle_base *parent, extent_handle **position) {
            return extent_handle::iterate_used_by_raid(position, parent, release_previous, err);
        });
}

bool zarn_extent_iterate_allocated_from_raid(zarn_handle_t *raid, zarn_handle_t **cursor,
                                             bool release_previous, qim_error_t *err) {
    // The parent kind is the same as for the used-by-raid walk, so these checks cannot tell the
    // two relations apart; only the function called in the lambda does.
    return iterate_related<extent_handle>(extent_build_schema, raid, cursor, err,
                                          ZARN_HANDLE_TYPE_RAID,
                                          [&](handle_base *parent, extent_handle **position) {
                                              return extent_handle::iterate_allocated_from_raid(
                                                  position, parent, release_previous, err);
                                          });
}

bool zarn_extent_iterate_allocated_from_disk(zarn_handle_t *disk, zarn_handle_t **cursor,
                                             bool release_previous, qim_error_t *err) {
    // Here the parent must be a disk, so a raid handle that suits the two walks above gets
    // invalid_handle.
    return iterate_related<extent_handle>(extent_build_schema, disk, cursor, err,
                                          ZARN_HANDLE_TYPE_DISK,
                                          [&](handle_base *parent, extent_handle **position) {
                                              return extent_handle::iterate_allocated_from_disk(
                                                  position, parent, release_previous, err);
                                          });
}

bool zarn_extent_iterate_used_by_pool(zarn_handle_t *pool, zarn_handle_t **cursor,
                                      bool release_previous, qim_error_t *err) {
    return iterate_related<extent_handle>(
        extent_build_schema, pool, cursor, err, ZARN_HANDLE_TYPE_POOL,
        [&](handle_base *parent, extent_handle **position) {
            return extent_handle::iterate_used_by_pool(position, parent, release_previous, err);
        });
}

bool zarn_pool_volume_iterate_from_pool(zarn_handle_t *pool, zarn_handle_t **cursor,
                                        bool release_previous, qim_error_t *err) {
    // The schema built is that of the kind being listed, the pool volume, although the parent is a
    // pool. A pool handle left in the cursor therefore counts as null.
    return iterate_related<pool_volume_handle>(
        pool_volume_build_schema, pool, cursor, err, ZARN_HANDLE_TYPE_POOL,
        [&](handle_base *parent, pool_volume_handle **position) {
            return pool_volume_handle::iterate_from_pool(position, parent, release_previous, err);
        });
}

}  // extern "C"
