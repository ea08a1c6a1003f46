/*
 * The VSU kind ("vsu", handle type id 23): one block unit that the driver exposes on an
 * attached device.
 *
 * VSU handles come from zarn_vsu_iterate over a device handle, or are made by numeric id
 * or by copy; each holds its own copy of its device handle, so the device handle may be
 * destroyed while its VSU handles live on. Every handle made here belongs to the caller
 * until zarn_destroy (or zarn_vsu_iterate with release_previous).
 *
 * For the six attributes only the VSU kind carries (vsu_type, vsu_state, numeric_id,
 * min_physical_reserved_sectors, max_physical_allowed_sectors, in_use_physical_sectors):
 *   uint64_t zarn_<name>(zarn_handle_t *handle, qim_error_t *err);
 *   bool     zarn_has_<name>(zarn_handle_t *handle, qim_error_t *err);
 * The VSU's device_name, device_path, persistent_uid and sizes are read through
 * <zarn/accessors.h>. A driver without VSUs shows each device as one legacy VSU (numeric
 * id 0) whose unit id and sizes are the device's format values.
 *
 * The list of accessors is generated from <zarn/catalogue.def> (rows whose scope is vsu).
 */
#ifndef ZARN_VSU_H
#define ZARN_VSU_H

#include <stdbool.h>
#include <stdint.h>

#include <zarn/accessors.h>
#include <zarn/error.h>
#include <zarn/export.h>
#include <zarn/handle.h>
#include <zarn/vsu_accessors.h>

ZARN_BEGIN_DECLS

/* The VSU state is not settable: 5 ("Attribute 402 is not settable for object vsu.") on a
 * VSU handle, 20 on a handle of another kind, 1 for null. */
ZARN_EXPORT qim_error_code_t zarn_set_vsu_state(zarn_handle_t *handle, uint32_t value,
                                                qim_error_t *err);

/* Orders two VSU handles by their persistent unit ids (strcmp); an id that cannot be read
 * counts as the empty text. -1 when a's key is null, 1 when only b's is. */
ZARN_EXPORT int zarn_compare_vsu(zarn_handle_t *a, zarn_handle_t *b);

/* Steps *cursor to the next VSU of the device handle `parent`. Start with a null variable (a
 * handle of another kind counts as null and is left alone); each true answer leaves the next
 * VSU handle in it, destroying the previous one when release_previous is true; the end
 * leaves null and answers false. A device that is not attached has no VSUs (false, code 0). */
ZARN_EXPORT bool zarn_vsu_iterate(zarn_handle_t *parent, zarn_handle_t **cursor,
                                  bool release_previous, qim_error_t *err);

/* A VSU handle for the VSU `numeric_id` of `parent`, without asking the driver whether it
 * exists (a wrong id shows when an attribute is loaded). 6 with *out null without memory. */
ZARN_EXPORT qim_error_code_t zarn_vsu_create_by_numeric_id(zarn_handle_t *parent,
                                                           uint64_t numeric_id, zarn_handle_t **out,
                                                           qim_error_t *err);

/* A new handle of the same VSU as `source`; 1 ("Invalid handle.") with *out null when
 * `source` is not a VSU handle. */
ZARN_EXPORT qim_error_code_t zarn_vsu_create_by_copy(zarn_handle_t *source, zarn_handle_t **out,
                                                     qim_error_t *err);

/* Erases the VSU (device attached; a refused request gives the code of its errno, e.g. 32 for
 * a busy device) or deletes it (any refusal gives 11). 1 for a handle that is not a VSU. */
ZARN_EXPORT qim_error_code_t zarn_vsu_erase(zarn_handle_t *vsu, qim_error_t *err);
ZARN_EXPORT qim_error_code_t zarn_vsu_delete(zarn_handle_t *vsu, qim_error_t *err);

/* The process-wide switch of the VSUs' block-device paths (on when the library loads; kept
 * by zarn_fini). While it is off, device_path is never available. */
ZARN_EXPORT qim_error_code_t zarn_vsu_set_gather_os_storage_fields(bool gather, qim_error_t *err);

ZARN_END_DECLS

#endif
