/*
 * Attach and detach: the two operations that bring a card into service (the driver scans
 * its metadata and exposes its block devices) and take it out again.
 *
 * Both are operation handles (<zarn/operation.h>) made from a device handle. The operation
 * keeps a pointer to that device handle and does not copy it, so the device handle must
 * stay alive until the operation handle has been destroyed. Calling order: create, set the
 * options, zarn_op_start, poll, zarn_op_wait_for_result, zarn_destroy.
 *
 * Results of the wait: 0, or 26 ("The device is already in the requested state.") for a
 * device that is attached (detached) already, which callers usually count as success;
 * 8 for an attach of a failed device or one in minimal mode; 9 when the device's channel
 * cannot be opened; 31 when the device keeps no persistent LEB map; 47, 48 and 32 from the
 * attach request; 32 when the device stays busy through the detach's 10 retries.
 */
#ifndef ZARN_ATTACH_H
#define ZARN_ATTACH_H

#include <stdbool.h>
#include <stdint.h>

#include <zarn/error.h>
#include <zarn/export.h>
#include <zarn/handle.h>

ZARN_BEGIN_DECLS

/* Scan modes of an attach (any other value is stored and acts like the default). */
enum zarn_attach_scan_mode {
    ZARN_ATTACH_SCAN_DEFAULT = 0, /* the driver's default scan */
    ZARN_ATTACH_SCAN_CLEAN = 1,   /* attach only if clean; 48 when a full scan is needed */
    ZARN_ATTACH_SCAN_RESCAN = 2   /* force a metadata rescan */
};

/*
 * A new attach operation on `device` (a device handle) in *out, with scan mode 0 and every
 * VSU brought online. 1 ("Invalid handle.") for a null handle or one that is not a device
 * handle, *out not written; 6 ("Out of memory.") with *out null.
 */
ZARN_EXPORT qim_error_code_t zarn_kiv_attach_create(zarn_handle_t *device, zarn_handle_t **out,
                                                    qim_error_t *err);

/* Sets the scan mode (stored unchanged, widened to 64 bits). 1 for null, 20 for a handle of
 * another kind. */
ZARN_EXPORT qim_error_code_t zarn_kiv_attach_set_scan_mode(zarn_handle_t *attach, uint32_t mode,
                                                           qim_error_t *err);

/* Whether the attach brings every VSU online (non-zero, the default). A restricted option:
 * 17 ("auto_online_all_vsu is not available.") unless the library was started with its
 * access code. */
ZARN_EXPORT qim_error_code_t zarn_kiv_attach_set_auto_online_all_vsu(zarn_handle_t *attach,
                                                                     uint8_t on, qim_error_t *err);

/* The scan mode; 0 with the failure in the record when it cannot answer. */
ZARN_EXPORT uint64_t zarn_kiv_attach_scan_mode(zarn_handle_t *attach, qim_error_t *err);

/* True on every attach handle; false with the failure in the record otherwise (the record
 * is not cleared first). */
ZARN_EXPORT bool zarn_kiv_attach_has_scan_mode(zarn_handle_t *attach, qim_error_t *err);

/* A new detach operation on `device`; results as zarn_kiv_attach_create. */
ZARN_EXPORT qim_error_code_t zarn_kiv_detach_create(zarn_handle_t *device, zarn_handle_t **out,
                                                    qim_error_t *err);

/* The detach's force option: stored; the detach runs the same whatever it holds. */
ZARN_EXPORT qim_error_code_t zarn_kiv_detach_set_force(zarn_handle_t *detach, uint8_t force,
                                                       qim_error_t *err);

ZARN_END_DECLS

#endif
