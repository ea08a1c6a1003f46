/*
 * The VSU factory ("vsu_factory", handle type id 24): creates a new VSU on an attached
 * card and hands back its VSU handle.
 *
 * Calling order: zarn_vsu_factory_create on a device handle, the parameter setters, then
 * zarn_vsu_factory_execute as often as VSUs are wanted; zarn_destroy releases the factory.
 * Each VSU handle that execute hands out belongs to the caller (zarn_destroy) and may
 * outlive the factory. The factory works on its own copy of the device handle, so the
 * caller's device handle may be destroyed at any time.
 *
 * Every parameter is restricted: without the library's access code given to zarn_init the
 * setters answer 17 ("<name> is not available."). Each setter answers 1 for a null handle
 * and 20 for a handle of another kind.
 */
#ifndef ZARN_VSU_FACTORY_H
#define ZARN_VSU_FACTORY_H

#include <stdint.h>

#include <zarn/error.h>
#include <zarn/export.h>
#include <zarn/handle.h>

ZARN_BEGIN_DECLS

/* The two VSU types the driver knows (any other value is sent as type code 0). */
enum zarn_vsu_type { ZARN_VSU_TYPE_0 = 0, ZARN_VSU_TYPE_1 = 1 };

/*
 * A new factory for `device` in *out. 1 ("Invalid handle.") for a null handle or one that
 * is not a device handle; the failure of copying the device handle; 6 ("Out of memory.");
 * *out is null after every failure. The card's sector size, when it reports one, becomes
 * the default (and only accepted) sector size; the usable sector counts and the
 * clean-address-space flag start at 0.
 */
ZARN_EXPORT qim_error_code_t zarn_vsu_factory_create(zarn_handle_t *device, zarn_handle_t **out,
                                                     qim_error_t *err);

/*
 * Creates a VSU from the parameters and puts its VSU handle into *out (null after every
 * failure). 1 for a handle that is not a factory; 72 ("The device is not attached.");
 * 12 ("Missing required to perform function..") while logical_sector_count, vsu_type or the
 * sector size has no value; the failure of opening the device; 36 ("Invalid input.") when
 * persistent_uid is not a UUID text; the driver's refusal mapped from its errno (35, 6,
 * 36, ...). Nothing is sent to the driver before those checks have passed. Without
 * persistent_uid every execute sends a newly generated UUID.
 */
ZARN_EXPORT qim_error_code_t zarn_vsu_factory_execute(zarn_handle_t *factory, zarn_handle_t **out,
                                                      qim_error_t *err);

/* The new VSU's number of logical sectors; must be set before execute. */
ZARN_EXPORT qim_error_code_t zarn_vsu_factory_set_logical_sector_count(zarn_handle_t *factory,
                                                                       uint64_t count,
                                                                       qim_error_t *err);

/* The most sectors the VSU may use (default 0). */
ZARN_EXPORT qim_error_code_t zarn_vsu_factory_set_maximum_usable_sector_count(
    zarn_handle_t *factory, uint64_t count, qim_error_t *err);

/* The fewest sectors kept for the VSU (default 0). */
ZARN_EXPORT qim_error_code_t zarn_vsu_factory_set_minimum_usable_sector_count(
    zarn_handle_t *factory, uint64_t count, qim_error_t *err);

/* The VSU's persistent id as UUID text (36 characters). 36 ("Invalid input.") for null or
 * a longer text, the earlier value kept; a text that is not a UUID fails execute. */
ZARN_EXPORT qim_error_code_t zarn_vsu_factory_set_persistent_uid(zarn_handle_t *factory,
                                                                 const char *uid, qim_error_t *err);

/* Non-zero: the VSU needs a clean address space (sent unchanged). */
ZARN_EXPORT qim_error_code_t zarn_vsu_factory_set_requires_clean_address_space(
    zarn_handle_t *factory, uint8_t required, qim_error_t *err);

/* Only the card's own sector size is accepted: 33 ("The specified sector size is invalid.")
 * for any other value, and for every value when the card reports no sector size. */
ZARN_EXPORT qim_error_code_t zarn_vsu_factory_set_sector_size_bytes(zarn_handle_t *factory,
                                                                    uint32_t bytes,
                                                                    qim_error_t *err);

/* The VSU type (enum zarn_vsu_type), widened to 64 bits; must be set before execute. */
ZARN_EXPORT qim_error_code_t zarn_vsu_factory_set_vsu_type(zarn_handle_t *factory, uint32_t type,
                                                           qim_error_t *err);

ZARN_END_DECLS

#endif
