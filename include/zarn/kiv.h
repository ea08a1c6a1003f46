/*
 * The device kind ("kiv", handle type id 11): the handle of one card's control device node
 * /dev/zcdN.
 *
 * Creation probes the node once (open with the driver check, then close), so a handle that
 * a create function hands out is known to open; it comes out closed. Every handle made here
 * belongs to the caller until zarn_destroy (or zarn_kiv_iterate with release_previous).
 *
 * Attributes load lazily, group by group, mostly one driver request per group, and are
 * cached in the handle until zarn_clear_cache. For an attribute <name> of value type T that
 * only the device kind carries:
 *   T    zarn_<name>(zarn_handle_t *handle, qim_error_t *err);
 *   bool zarn_has_<name>(zarn_handle_t *handle, qim_error_t *err);
 * and, for the five settable ones, zarn_set_<name>(handle, value, err). Restricted
 * attributes answer only while the library is unlocked (zarn_init with the access code) or
 * the handle has internal access; otherwise they fail with 17 ("<name> is not available.").
 * Flags and small numbers (T = uint8_t) answer the whole stored byte. The attributes the
 * device shares with other kinds (serial number, PCI and firmware facts, ...) are read
 * through <zarn/accessors.h>.
 *
 * The list of accessors is generated from <zarn/catalogue.def> (rows whose scope is kiv).
 */
#ifndef ZARN_KIV_H
#define ZARN_KIV_H

#include <stdbool.h>
#include <stdint.h>

#include <zarn/accessors.h>
#include <zarn/error.h>
#include <zarn/export.h>
#include <zarn/handle.h>
#include <zarn/kiv_accessors.h>

ZARN_BEGIN_DECLS

/* A device handle for a control device path such as "/dev/zcd0". 36 for a null path; 99
 * ("Device '<path>' is not a control device.") for a node of another kind; the open's
 * failure (2 "Device not found.", 3 "Permission denied.") for a node that does not open or
 * fails the driver check; 6 without memory. *out is the new handle, or null on failure. */
ZARN_EXPORT qim_error_code_t zarn_kiv_create_by_name(const char *path, zarn_handle_t **out,
                                                     qim_error_t *err);

/* A device handle for /dev/zcd<index>. An index above 65535 names no node and gives 2. */
ZARN_EXPORT qim_error_code_t zarn_kiv_create_by_index(uint32_t index, zarn_handle_t **out,
                                                      qim_error_t *err);

/* A fresh handle of the same device as `source` (same path, or same index): empty cache,
 * closed, sharing nothing. A source that is not a device handle gives 1 with the record
 * left at code 0. */
ZARN_EXPORT qim_error_code_t zarn_kiv_create_by_copy(zarn_handle_t *source, zarn_handle_t **out,
                                                     qim_error_t *err);

/* The device handle of the device a VSU handle belongs to. An argument that is not a VSU
 * handle gives 1 with the record left at code 0. */
ZARN_EXPORT qim_error_code_t zarn_kiv_create_by_vsu(zarn_handle_t *vsu, zarn_handle_t **out,
                                                    qim_error_t *err);

/* Steps *cursor to the next device. Start with a null variable (a handle of another kind
 * counts as null and is left alone); each true answer leaves the next device's handle in it,
 * destroying the previous one when release_previous is true; the end leaves null and answers
 * false. Devices are the nodes 0..254 that open, in ascending order; nodes that do not open
 * are skipped without a report (the record stays at code 0). */
ZARN_EXPORT bool zarn_kiv_iterate(zarn_handle_t **cursor, bool release_previous, qim_error_t *err);

/* Orders two device handles by their serial numbers (strcmp); a serial number that cannot be
 * read counts as the empty text. -1 when a's key is null, 1 when only b's is. */
ZARN_EXPORT int zarn_compare_kiv(zarn_handle_t *a, zarn_handle_t *b);

/* The descriptor of the open control device node: 0 and *out_fd; 1 ("Invalid handle.") for a
 * handle that is not a device handle; 1 with neither the record nor *out_fd written while the
 * handle is not open. The descriptor stays the handle's (closed by its last close). */
ZARN_EXPORT qim_error_code_t zarn_kiv_get_raw_handle(zarn_handle_t *handle, int32_t *out_fd,
                                                     qim_error_t *err);

/* Stores the device gather switch (process-wide, initially true). */
ZARN_EXPORT qim_error_code_t zarn_kiv_set_gather_os_storage_fields(bool gather, qim_error_t *err);

ZARN_END_DECLS

#endif
