/*
 * The cluster kind ("cluster", handle type id 1): the cluster the host belongs to, with its
 * name (below) and address (zarn_ip_address, <zarn/accessors.h>).
 *
 * On the operating systems this build serves no cluster can be detected:
 * zarn_create_cluster_handle answers 15 ("Not supported on current OS.") and leaves *out as
 * it was. A cluster handle has no cache to clear (zarn_clear_cache answers 1).
 */
#ifndef ZARN_CLUSTER_H
#define ZARN_CLUSTER_H

#include <stdbool.h>

#include <zarn/error.h>
#include <zarn/export.h>
#include <zarn/handle.h>

ZARN_BEGIN_DECLS

/* A new cluster handle in *out and 0; the failure (15 on this build's operating systems, 6
 * without memory) with *out untouched. */
ZARN_EXPORT qim_error_code_t zarn_create_cluster_handle(zarn_handle_t **out, qim_error_t *err);

/* The cluster's name, a text owned by the handle; the empty text when unavailable (1 null
 * handle, 20 not a cluster handle). */
ZARN_EXPORT const char *zarn_cluster_name(zarn_handle_t *handle, qim_error_t *err);

/* Whether the name is available; the record is left as it was on true. */
ZARN_EXPORT bool zarn_has_cluster_name(zarn_handle_t *handle, qim_error_t *err);

ZARN_END_DECLS

#endif
