/*
 * The NAND-module kinds ("nand_module", type id 19, and "csr_nand_module", type id 4). No
 * function of this build makes a handle of either kind: their iterations find nothing.
 * Their board attributes would be read through <zarn/accessors.h>.
 */
#ifndef ZARN_NAND_MODULE_H
#define ZARN_NAND_MODULE_H

#include <stdbool.h>

#include <zarn/error.h>
#include <zarn/export.h>
#include <zarn/handle.h>

ZARN_BEGIN_DECLS

/* Order two handles by their serial numbers (strcmp; an unreadable one is the empty text;
 * -1 when a's key is null, 1 when only b's is). */
ZARN_EXPORT int zarn_compare_nand_module(zarn_handle_t *a, zarn_handle_t *b);
ZARN_EXPORT int zarn_compare_csr_nand_module(zarn_handle_t *a, zarn_handle_t *b);

/* Always false with code 0. A handle of the kind in *cursor stays there; any other handle is
 * replaced by null and is neither destroyed nor used. `parent` and release_previous have no
 * effect. */
ZARN_EXPORT bool zarn_nand_module_iterate(zarn_handle_t *parent, zarn_handle_t **cursor,
                                          bool release_previous, qim_error_t *err);
ZARN_EXPORT bool zarn_csr_nand_module_iterate(zarn_handle_t *parent, zarn_handle_t **cursor,
                                              bool release_previous, qim_error_t *err);

ZARN_END_DECLS

#endif
