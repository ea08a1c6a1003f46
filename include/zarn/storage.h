/*
 * The storage-object kinds: the host operating system's own objects in which a card's
 * capacity is used.
 *
 *   kind          type id  an operating-system
 *   disk             5     disk (is_kiv tells a disk backed by a card's VSU)
 *   extent           6     piece of storage allocated from a disk or a RAID volume and used
 *                          by a RAID volume or a pool
 *   file_system      7     file system
 *   pool            20     storage pool
 *   pool_volume     21     volume of a storage pool
 *   raid            22     RAID volume
 *
 * Handles are found by path, by copying another handle, by iterating over all objects of a
 * kind or over the objects related to a parent, or (file systems) from the extent or pool
 * volume they live on; each belongs to the caller until zarn_destroy. On the operating
 * systems this build serves, no storage object is known: every iteration ends at once,
 * every kind test answers false, creation by path or by copy answers 15 ("Not supported on
 * current OS.") with *out untouched, the file-system creations and settings answer 15, the
 * pool and pool-volume settings are accepted without effect, and no disk is found for a VSU.
 *
 * Iteration: pass the address of your handle variable, null to start. Each true answer
 * leaves the next object's handle in it (destroying the previous one when release_previous
 * is true); the end leaves null and answers false. A handle of another kind in the variable
 * counts as null and is neither destroyed nor kept.
 *
 * The attributes these kinds share with others (device_name, device_path, persistent_uid,
 * sector_count, sector_size_bytes, size_bytes, serial_number, physical_extent_count,
 * physical_extent_size_bytes) are read through <zarn/accessors.h>; the persistent paths of
 * disks, extents, pool volumes and RAID volumes through zarn_persistent_paths
 * (<zarn/handle.h>), whose array, like that of the mount points, stays valid until the next
 * zarn_clear_cache on the handle or its destruction. The accessors declared here are of restricted
 * attributes: they answer only while the library is unlocked or the handle has internal access
 * (else 17).
 *
 * Creation functions, iterations, settings and zarn_file_system_mount_points clear the
 * record first; kind tests and compare functions take none.
 */
#ifndef ZARN_STORAGE_H
#define ZARN_STORAGE_H

#include <stdbool.h>
#include <stdint.h>

#include <zarn/accessors.h>
#include <zarn/error.h>
#include <zarn/export.h>
#include <zarn/handle.h>
#include <zarn/storage_accessors.h>

ZARN_BEGIN_DECLS

/* The kind-specific attribute accessors of disks (is_kiv, device_major, device_minor),
 * extents (storage_used_by, storage_allocated_from, allocated_from_uid), RAID volumes
 * (stripe_size_bytes, raid_type, raid_status) and file systems (used_bytes,
 * file_system_type, file_system_flags, file_system_label):
 *   T    zarn_<name>(zarn_handle_t *handle, qim_error_t *err);
 *   bool zarn_has_<name>(zarn_handle_t *handle, qim_error_t *err);
 * are declared in <zarn/storage_accessors.h>. */

/* Creation by path. The record is not the last argument here. The path and the keys are
 * handed to the kind's back end unchanged. */
ZARN_EXPORT qim_error_code_t zarn_extent_create_handle_by_path(zarn_handle_t **out, uint32_t key1,
                                                               qim_error_t *err, uint32_t key2);
ZARN_EXPORT qim_error_code_t zarn_disk_create_handle_by_path(zarn_handle_t **out, qim_error_t *err,
                                                             uint32_t path);
ZARN_EXPORT qim_error_code_t zarn_raid_create_handle_by_path(zarn_handle_t **out, qim_error_t *err,
                                                             uint32_t path);
ZARN_EXPORT qim_error_code_t zarn_pool_volume_create_handle_by_path(zarn_handle_t **out,
                                                                    qim_error_t *err,
                                                                    uint32_t path);
ZARN_EXPORT qim_error_code_t zarn_pool_create_handle_by_path(zarn_handle_t **out, qim_error_t *err,
                                                             uint32_t path);

/* A new handle of the same object as `source`, sharing nothing with it. 1 ("Invalid
 * handle.") when the source is null or of another kind. */
ZARN_EXPORT qim_error_code_t zarn_extent_create_by_copy(zarn_handle_t *source, zarn_handle_t **out,
                                                        qim_error_t *err);
ZARN_EXPORT qim_error_code_t zarn_disk_create_by_copy(zarn_handle_t *source, zarn_handle_t **out,
                                                      qim_error_t *err);
ZARN_EXPORT qim_error_code_t zarn_raid_create_by_copy(zarn_handle_t *source, zarn_handle_t **out,
                                                      qim_error_t *err);
ZARN_EXPORT qim_error_code_t zarn_pool_volume_create_by_copy(zarn_handle_t *source,
                                                             zarn_handle_t **out, qim_error_t *err);

/* The host's disk that a VSU (<zarn/vsu.h>) backs: the disk whose is_kiv is true and whose
 * serial number is that of the VSU's device. *out is null unless 0 is returned. 1 when `vsu`
 * is not a VSU handle (the record left at code 0); the failure of creating the VSU's device;
 * 12 when the device has no serial number; 2 ("Device not found.") when no disk matches,
 * which is the answer on this build's operating systems. */
ZARN_EXPORT qim_error_code_t zarn_disk_create_handle_from_vsu(zarn_handle_t *vsu,
                                                              zarn_handle_t **out,
                                                              qim_error_t *err);

/* The file system on a pool volume or an extent. 1 when the source is null or of another
 * kind; 15 on this build's operating systems. */
ZARN_EXPORT qim_error_code_t zarn_file_system_create_handle_from_pool_volume(zarn_handle_t *source,
                                                                             zarn_handle_t **out,
                                                                             qim_error_t *err);
ZARN_EXPORT qim_error_code_t zarn_file_system_create_handle_from_extent(zarn_handle_t *source,
                                                                        zarn_handle_t **out,
                                                                        qim_error_t *err);

/* Iteration over all disks, RAID volumes or pools. */
ZARN_EXPORT bool zarn_disk_iterate(zarn_handle_t **cursor, bool release_previous, qim_error_t *err);
ZARN_EXPORT bool zarn_raid_iterate(zarn_handle_t **cursor, bool release_previous, qim_error_t *err);
ZARN_EXPORT bool zarn_pool_iterate(zarn_handle_t **cursor, bool release_previous, qim_error_t *err);

/* Iteration over the objects related to a parent: the extents used by or allocated from a
 * RAID volume, allocated from a disk or used by a pool; the volumes of a pool. A parent that
 * is null or of another kind gives 1 and false, with the cursor left as it was. */
ZARN_EXPORT bool zarn_extent_iterate_used_by_raid(zarn_handle_t *raid, zarn_handle_t **cursor,
                                                  bool release_previous, qim_error_t *err);
ZARN_EXPORT bool zarn_extent_iterate_allocated_from_raid(zarn_handle_t *raid,
                                                         zarn_handle_t **cursor,
                                                         bool release_previous, qim_error_t *err);
ZARN_EXPORT bool zarn_extent_iterate_allocated_from_disk(zarn_handle_t *disk,
                                                         zarn_handle_t **cursor,
                                                         bool release_previous, qim_error_t *err);
ZARN_EXPORT bool zarn_extent_iterate_used_by_pool(zarn_handle_t *pool, zarn_handle_t **cursor,
                                                  bool release_previous, qim_error_t *err);
ZARN_EXPORT bool zarn_pool_volume_iterate_from_pool(zarn_handle_t *pool, zarn_handle_t **cursor,
                                                    bool release_previous, qim_error_t *err);

/* Whether `object` (an operating-system object as the kind's back end understands it) is of
 * the kind. The second argument is not read. No record is touched. */
ZARN_EXPORT bool zarn_is_extent(const void *object, const void *unused);
ZARN_EXPORT bool zarn_is_disk(const void *object, const void *unused);
ZARN_EXPORT bool zarn_is_raid(const void *object, const void *unused);
ZARN_EXPORT bool zarn_is_pool_volume(const void *object, const void *unused);
ZARN_EXPORT bool zarn_is_pool(const void *object, const void *unused);

/* Orders two handles by strcmp of their persistent uids (zarn_persistent_uid); a uid that
 * cannot be read counts as the empty text, so two such handles compare equal. */
ZARN_EXPORT int zarn_compare_extent(zarn_handle_t *a, zarn_handle_t *b);
ZARN_EXPORT int zarn_compare_disk(zarn_handle_t *a, zarn_handle_t *b);
ZARN_EXPORT int zarn_compare_raid(zarn_handle_t *a, zarn_handle_t *b);
ZARN_EXPORT int zarn_compare_pool_volume(zarn_handle_t *a, zarn_handle_t *b);
ZARN_EXPORT int zarn_compare_pool(zarn_handle_t *a, zarn_handle_t *b);

/* Kind-wide cache settings of the pool, pool-volume and file-system back ends (no handle). */
ZARN_EXPORT qim_error_code_t zarn_pool_set_cache_file_enabled(bool enabled, qim_error_t *err);
ZARN_EXPORT qim_error_code_t zarn_pool_set_immediate_recache(qim_error_t *err);
ZARN_EXPORT qim_error_code_t zarn_pool_set_recache_interval_seconds(uint32_t seconds,
                                                                    qim_error_t *err);
ZARN_EXPORT qim_error_code_t zarn_pool_volume_set_cache_file_enabled(bool enabled,
                                                                     qim_error_t *err);
ZARN_EXPORT qim_error_code_t zarn_pool_volume_set_immediate_recache(qim_error_t *err);
ZARN_EXPORT qim_error_code_t zarn_pool_volume_set_recache_interval_seconds(uint32_t seconds,
                                                                           qim_error_t *err);
ZARN_EXPORT qim_error_code_t zarn_file_system_set_cache_file_enabled(bool enabled,
                                                                     qim_error_t *err);
ZARN_EXPORT qim_error_code_t zarn_file_system_set_immediate_recache(qim_error_t *err);
ZARN_EXPORT qim_error_code_t zarn_file_system_set_recache_interval_seconds(uint32_t seconds,
                                                                           qim_error_t *err);

/* The mount points of a file system: an array of *count texts owned by the handle (never
 * freed by the caller), null and 0 when there are none, valid until zarn_clear_cache on the
 * handle or its destruction. 1 when the handle is null or not a file system; otherwise 0,
 * also when the list could not be loaded. */
ZARN_EXPORT qim_error_code_t zarn_file_system_mount_points(zarn_handle_t *handle, char ***points,
                                                           uint16_t *count, qim_error_t *err);

ZARN_END_DECLS

#endif
