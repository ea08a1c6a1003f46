/*
 * Library start and shutdown, handle destruction and the SDK version queries.
 *
 * A client calls zarn_init once before anything else and zarn_fini once at the end; in
 * between it creates handles through the kinds' create functions and releases each with
 * zarn_destroy. The library's process-wide objects (type schemas, semaphores) are created
 * on first use and released by zarn_fini; after zarn_fini the library may be used again.
 */
#ifndef ZARN_LIFECYCLE_H
#define ZARN_LIFECYCLE_H

#include <stdbool.h>
#include <stdint.h>

#include <zarn/error.h>
#include <zarn/export.h>
#include <zarn/handle.h>

ZARN_BEGIN_DECLS

/* Clears the record, stores the access code (0 for ordinary use; the installation's
 * access code unlocks the restricted attributes) and probes for the driver.
 * Returns 0; 3 ("Permission denied.") when no node opens and some node refused the
 * caller's rights; else 27 ("The driver is not loaded."). The library is usable after 3
 * (nodes that do open answer as usual). The code stays stored either way and a later call
 * replaces it. */
ZARN_EXPORT qim_error_code_t zarn_init(uint32_t access_code, qim_error_t *err);

/* Runs the shutdown registries: first every cleanup callback in registration order, then
 * every shutdown function in registration order. Handles still held stay alive. */
ZARN_EXPORT void zarn_fini(void);

/* Probes for the driver at every call: true when a control device node opens and passes
 * the interface-version check. Needs no zarn_init. */
ZARN_EXPORT bool zarn_is_driver_loaded(void);

/* Destroys *handle (an operation first finishes its run) and sets *handle to null.
 * 1 ("Invalid handle.") when handle or *handle is null. */
ZARN_EXPORT qim_error_code_t zarn_destroy(zarn_handle_t **handle, qim_error_t *err);

/* Writes the SDK version and build number through the pointers that are not null. */
ZARN_EXPORT void zarn_get_sdk_versions(uint32_t *major, uint32_t *minor, uint32_t *micro,
                                       uint32_t *build);

/* Writes true through the pointer when it is not null. */
ZARN_EXPORT void zarn_get_sdk_bridge_support(bool *supported);

/* Writes the build flags (0) through the pointer when it is not null. */
ZARN_EXPORT void zarn_get_sdk_build_flags(uint32_t *flags);

ZARN_END_DECLS

#endif
