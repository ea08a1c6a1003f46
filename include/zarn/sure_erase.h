/*
 * The sure-erase ("kiv_sure_erase", handle type id 17): wipes every erase block of a
 * detached card, then formats the card again or, on request, leaves it without firmware.
 *
 * A sure-erase handle is an operation handle (<zarn/operation.h>) made from a device handle.
 * It works on its own copy of the device handle, so the caller's device handle may be
 * destroyed right after the create. Calling order: create, set the options, zarn_op_start,
 * poll, zarn_op_wait_for_result, zarn_destroy.
 *
 * Options (8-bit flags, 0 at creation, any non-zero value counts as set), with their getters,
 * availability tests and setters in <zarn/kiv_sure_erase_accessors.h>:
 *   purge                      write zeros into every page of a block between two erases
 *   default_format_parameters  re-format with the driver's default sector size and largest
 *                              default size instead of the card's current format
 *   make_inoperable            clear the identification data and firmware instead of the
 *                              re-format: the card is unusable afterwards
 *
 * The run's failures: 9 the channel cannot be opened; 8 the card is not detached; 10 the
 * channel lock is refused; 70 / 71 the LEB map cannot be saved / cleared (nothing has been
 * erased then); 98 / 66 the re-format's geometry / request fails, 31, 24 or the errno's code
 * when the driver fails or ends the format with an error; 7 / 67 / 68 register access,
 * identification clear or firmware clear fails. After the erase has run, a failure leaves
 * the card erased.
 */
#ifndef ZARN_SURE_ERASE_H
#define ZARN_SURE_ERASE_H

#include <zarn/error.h>
#include <zarn/export.h>
#include <zarn/handle.h>
#include <zarn/kiv_sure_erase_accessors.h>

ZARN_BEGIN_DECLS

/* A new sure-erase handle for the device `kiv` in *out (destroy it with zarn_destroy).
 * 1 for a handle that is not a device handle (*out not written); the copy's failure (2 the
 * node is gone, 3 no access, 6) with *out null; 6 ("Out of memory.") with *out null. */
ZARN_EXPORT qim_error_code_t zarn_kiv_sure_erase_create(zarn_handle_t *kiv, zarn_handle_t **out,
                                                        qim_error_t *err);

/* The sure-erase report: this build defines none. Both answer 18 ("This capability is not
 * currently implemented.") on a sure-erase handle and 1 on any other, and never touch
 * `report`. */
ZARN_EXPORT qim_error_code_t zarn_kiv_sure_erase_read_report(zarn_handle_t *sure_erase,
                                                             void *report, qim_error_t *err);
ZARN_EXPORT qim_error_code_t zarn_kiv_sure_erase_free_report(zarn_handle_t *sure_erase,
                                                             void *report, qim_error_t *err);

ZARN_END_DECLS

#endif
