/*
 * The low-level format ("kiv_format", handle type id 14): lays a new logical layout over a
 * detached card, with a chosen size and sector size.
 *
 * A format handle is an operation handle (<zarn/operation.h>) made from a device handle. It
 * works on its own copy of the device handle, so the caller's device handle may be destroyed
 * right after the create. Calling order: create, set the options, optionally read the
 * limits and validate, zarn_op_start, poll, zarn_op_wait_for_result, zarn_destroy.
 *
 * The size is given either in bytes (zarn_kiv_format_set_size_bytes, at least 10^9) or as a
 * percentage of max_size_bytes (zarn_kiv_format_set_size_pct, 100 at creation); the other
 * unit is derived. The limits come from the driver and are asked for again after a change
 * of the sector size, size mode or target.
 *
 * Getters and availability tests, for every readable attribute <name> of type T:
 *   T    zarn_kiv_format_<name>(zarn_handle_t *format, qim_error_t *err);
 *   bool zarn_kiv_format_has_<name>(zarn_handle_t *format, qim_error_t *err);
 * (declared in <zarn/kiv_format_accessors.h>, generated from the catalogue). A getter answers 0
 * with the reason in the record when the value cannot be had (1 null handle, 20 another
 * kind, or the failure of the driver request behind it).
 *
 * Validation (zarn_kiv_format_validate, and again when the run starts) refuses, in this
 * order: 8 / 24 a device that is not detached; 12 a limit that cannot be had; 45, 44, 43 a
 * sector size out of range, not a power of two, or not a multiple of the card's multiplier;
 * 39 / 38 a size above the maximum or of zero; 31 a card without a persistent LEB map; 37 a
 * card whose NV-data scan was skipped, unless forced; 46 no reserve space left; 91
 * persistent trim or atomic writes without the fast-rescan index. The run's own failures:
 * 31 (EAGAIN) and 24 (EBUSY) from the driver, 46 when the card's reserve is exhausted after
 * the format.
 */
#ifndef ZARN_FORMAT_H
#define ZARN_FORMAT_H

#include <stdbool.h>
#include <stdint.h>

#include <zarn/error.h>
#include <zarn/export.h>
#include <zarn/handle.h>
#include <zarn/kiv_format_accessors.h>

/* Size modes (zarn_kiv_format_set_size_mode). */
enum zarn_format_size_mode {
    ZARN_FORMAT_SIZE_DEFAULT = 10,    /* up to the default capacity */
    ZARN_FORMAT_SIZE_OVERFORMAT = 11, /* up to the largest physical capacity */
    ZARN_FORMAT_SIZE_SPARSE = 12      /* a sparse layout, larger than the media */
};

/* Erase-block index types (zarn_kiv_format_set_eb_index_type); above 2 counts as 2. */
enum zarn_format_index_type {
    ZARN_FORMAT_INDEX_NONE = 0,        /* no index: no persistent trim, no atomic writes */
    ZARN_FORMAT_INDEX_FAST_RESCAN = 1, /* the default */
    ZARN_FORMAT_INDEX_SLOW_RESCAN = 2  /* regains some capacity, slower after a crash */
};

/* Format targets (zarn_kiv_format_set_target). */
enum zarn_format_target { ZARN_FORMAT_TARGET_DEFAULT = 0, ZARN_FORMAT_TARGET_CACHE = 1 };

ZARN_BEGIN_DECLS

/*
 * A new format handle for `device` (a device handle) in *out, with the size at 100 % of the
 * default maximum, the driver's default sector size, size mode 10 and index type 1.
 * 1 ("Invalid handle.") for a null handle or one that is not a device handle, or the
 * failure of copying it: *out not written. 36 for a null out pointer. 6 ("Out of memory.")
 * with *out null.
 */
ZARN_EXPORT qim_error_code_t zarn_kiv_format_create(zarn_handle_t *device, zarn_handle_t **out,
                                                    qim_error_t *err);

/* Runs the checks above; 0 at once when they passed before and no option changed since.
 * 1 for a null handle or a handle of another kind. */
ZARN_EXPORT qim_error_code_t zarn_kiv_format_validate(zarn_handle_t *format, qim_error_t *err);

/*
 * The option setters: 1 for a null handle, 20 for another kind. Every accepted call makes
 * the next validation run the checks again.
 */
ZARN_EXPORT qim_error_code_t zarn_kiv_format_set_atomic_writes_available(zarn_handle_t *format,
                                                                         uint8_t on,
                                                                         qim_error_t *err);
ZARN_EXPORT qim_error_code_t zarn_kiv_format_set_create_pstore(zarn_handle_t *format, uint8_t on,
                                                               qim_error_t *err);
ZARN_EXPORT qim_error_code_t zarn_kiv_format_set_eb_index_type(zarn_handle_t *format,
                                                               uint32_t index_type,
                                                               qim_error_t *err);
/* Formats although the driver skipped its NV-data scan (and outside the standard limits). */
ZARN_EXPORT qim_error_code_t zarn_kiv_format_set_force(zarn_handle_t *format, uint8_t on,
                                                       qim_error_t *err);
ZARN_EXPORT qim_error_code_t zarn_kiv_format_set_pstore_reserved_bytes(zarn_handle_t *format,
                                                                       uint64_t bytes,
                                                                       qim_error_t *err);
ZARN_EXPORT qim_error_code_t zarn_kiv_format_set_ptrim_available(zarn_handle_t *format, uint8_t on,
                                                                 qim_error_t *err);
/* 0 asks the driver for its default sector size. */
ZARN_EXPORT qim_error_code_t zarn_kiv_format_set_sector_size_bytes(zarn_handle_t *format,
                                                                   uint32_t bytes,
                                                                   qim_error_t *err);
/* Bytes become the size's unit. 40 ("Minimum format size is 1 GByte. ...") for a size that,
 * as a single-precision float, is below 10^9; nothing changes then. */
ZARN_EXPORT qim_error_code_t zarn_kiv_format_set_size_bytes(zarn_handle_t *format, uint64_t bytes,
                                                            qim_error_t *err);
ZARN_EXPORT qim_error_code_t zarn_kiv_format_set_size_mode(zarn_handle_t *format, uint32_t mode,
                                                           qim_error_t *err);
/* Percent becomes the size's unit; the byte is kept as given (validation refuses a size
 * above the maximum). */
ZARN_EXPORT qim_error_code_t zarn_kiv_format_set_size_pct(zarn_handle_t *format, uint8_t pct,
                                                          qim_error_t *err);
/* Restricted; never settable: 17 while restricted attributes are locked, else 5. */
ZARN_EXPORT qim_error_code_t zarn_kiv_format_set_sparse_min_required_sectors(zarn_handle_t *format,
                                                                             uint64_t sectors,
                                                                             qim_error_t *err);
ZARN_EXPORT qim_error_code_t zarn_kiv_format_set_target(zarn_handle_t *format, uint32_t target,
                                                        qim_error_t *err);

ZARN_END_DECLS

#endif
