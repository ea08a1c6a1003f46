/*
 * The host kind ("host", handle type id 10): the handle of the computer the library runs on.
 *
 * zarn_host_create makes the handle; it belongs to the caller until zarn_destroy. Its
 * attributes (all flags are true/false):
 *   driver_loaded                  whether a compatible card driver answers (a probe of the
 *                                  control device nodes, made at the first read and kept
 *                                  until zarn_clear_cache)
 *   is_cluster_master              whether this host masters its cluster
 *   ram_*_bytes                    the host's memory figures
 *   trim_enabled, os_trim_supported, os_trim_active, trelvan_trim_running
 *                                  the operating system's and the card driver's trim state
 * On the operating systems this build serves, only driver_loaded has a value; every other
 * attribute fails with 15 ("Not supported on current OS."), and keeps failing with it until
 * zarn_clear_cache (after which it reads as not available, 17).
 *
 * For every attribute <name> of value type T:
 *   T    zarn_<name>(zarn_handle_t *handle, qim_error_t *err);
 *   bool zarn_has_<name>(zarn_handle_t *handle, qim_error_t *err);
 * The getter clears the record and answers the value, or false/0 with the reason (1 null
 * handle, 20 not a host handle, the group's failure); the availability test leaves the
 * record as it was when it answers true.
 *
 * The list of accessors is generated from <zarn/catalogue.def> (rows whose scope is host).
 */
#ifndef ZARN_HOST_H
#define ZARN_HOST_H

#include <stdbool.h>
#include <stdint.h>

#include <zarn/accessors.h>
#include <zarn/error.h>
#include <zarn/export.h>
#include <zarn/handle.h>
#include <zarn/host_accessors.h>

ZARN_BEGIN_DECLS

/* A new host handle in *out and 0. 6 without memory, or the back end's failure, with *out
 * untouched. */
ZARN_EXPORT qim_error_code_t zarn_host_create(zarn_handle_t **out, qim_error_t *err);

/* Switches the operating system's trim on or off. 1 for a null handle, 20 for another kind;
 * on a host 5 ("Attribute %u is not settable for object.") on this build's operating
 * systems, and trim_enabled is left as it was. */
ZARN_EXPORT qim_error_code_t zarn_set_trim_enabled(zarn_handle_t *handle, bool value,
                                                   qim_error_t *err);

ZARN_END_DECLS

#endif
