/*
 * Firmware update: an operation handle (<zarn/operation.h>) that programs a card's components
 * from a firmware archive (a tpk file).
 *
 * Creation copies the device handle (the caller's may be destroyed afterwards), opens the
 * archive, reads the card's versions and plans the update. The plan's verdict does not fail
 * the creation: zarn_kiv_update_validate reports it, and zarn_op_start refuses to run while
 * it is an error. The options (<zarn/update_accessors.h>) change the plan until the start;
 * afterwards the per-stage results read 1 (succeeded) or 2 (failed). While it runs it holds
 * the driver's ioctl lock of the card (<zarn/kiv_ioctl_lock.h>).
 */
#ifndef ZARN_UPDATE_H
#define ZARN_UPDATE_H

#include <stdbool.h>
#include <stdint.h>

#include <zarn/error.h>
#include <zarn/export.h>
#include <zarn/handle.h>

ZARN_BEGIN_DECLS

/*
 * A new update of `device` from the archive at `path` in *out (a null path plans nothing:
 * for an option-ROM wipe). 1 for a null or unusable device, 88 for a card that cannot be
 * updated, 15 without the driver, 50 for a path that does not exist, 51 for a file that is
 * not an archive, 6 without memory; *out is null on every failure.
 */
ZARN_EXPORT qim_error_code_t zarn_kiv_update_create_from_tpk(zarn_handle_t *device,
                                                             const char *path, zarn_handle_t **out,
                                                             qim_error_t *err);

/* The plan's verdict: 0 when there is something to program, else for example 53 ("The
 * firmware is already up to date.") or 52 ("No firmware for part in the tpk file."). 1 for
 * a handle that is not an update. */
ZARN_EXPORT qim_error_code_t zarn_kiv_update_validate(zarn_handle_t *update, qim_error_t *err);

ZARN_END_DECLS

#endif
