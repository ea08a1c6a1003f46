/*
 * Handles and the functions that work on a handle of any kind.
 *
 * Every object of the library (device, adapter, VSU, operation, archive, host storage
 * object, ...) reaches the caller as an opaque zarn_handle_t pointer. The library owns the
 * object from its create function until the caller passes it to zarn_destroy
 * (<zarn/lifecycle.h>). Each function here takes the caller's error record last (it may be
 * null) and clears it on entry, except zarn_is_handle_open, which leaves it untouched.
 */
#ifndef ZARN_HANDLE_H
#define ZARN_HANDLE_H

#include <stdbool.h>
#include <stdint.h>

#include <zarn/error.h>
#include <zarn/export.h>

ZARN_BEGIN_DECLS

/* Opaque handle of any kind; the kind is told by its handle type id. */
typedef struct zarn_handle zarn_handle_t;

/* Opens the handle's resource (device kinds count nested opens); 1 for a null handle,
 * 20 for a kind without open semantics. */
ZARN_EXPORT qim_error_code_t zarn_open(zarn_handle_t *handle, qim_error_t *err);

/* Closes one open of the handle; 1 for a null handle, 20 without open semantics. */
ZARN_EXPORT qim_error_code_t zarn_close(zarn_handle_t *handle, qim_error_t *err);

/* Whether the handle is open. False for a null handle, and then the record is untouched;
 * otherwise the handle's answer, which may fill the record (never cleared first). */
ZARN_EXPORT bool zarn_is_handle_open(zarn_handle_t *handle, qim_error_t *err);

/* Drops every cached attribute value and group status, so that the next read loads
 * again. Texts read earlier stay valid (they become empty). 1 for a null handle or a
 * kind without a cache (operations, the cluster). */
ZARN_EXPORT qim_error_code_t zarn_clear_cache(zarn_handle_t *handle, qim_error_t *err);

/* The handle's persistent paths: an array of *count texts owned by the handle (never
 * freed by the caller), or null and 0 for kinds that keep none. 1 for a null handle or a
 * kind that has no such list. */
ZARN_EXPORT qim_error_code_t zarn_persistent_paths(zarn_handle_t *handle, const char ***paths,
                                                   uint16_t *count, qim_error_t *err);

ZARN_END_DECLS

#endif
