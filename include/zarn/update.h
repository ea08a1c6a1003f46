/*
 * Firmware update: an operation handle (<zarn/operation.h>) that programs a card's components
 * from a firmware archive (a tpk file), and the driver's per-card ioctl lock that the update
 * holds while it runs.
 *
 * Creation copies the device handle (the caller's may be destroyed afterwards), opens the
 * archive, reads the card's versions and plans the update. The plan's verdict does not fail
 * the creation: zarn_kiv_update_validate reports it, and zarn_op_start refuses to run while
 * it is an error. The options (<zarn/update_accessors.h>) change the plan until the start;
 * afterwards the per-stage results read 1 (succeeded) or 2 (failed).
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

/* A lock handle on the control device node `name` ("/dev/zcd0"). Only memory can fail it
 * (6); a name that is no control node makes every operation answer 2. */
ZARN_EXPORT qim_error_code_t zarn_kiv_ioctl_lock_create_by_name(const char *name,
                                                                zarn_handle_t **out,
                                                                qim_error_t *err);

/* Takes the lock for this process: *acquired true; false with 0 when another process holds
 * it; 11 for any other failure, 2 without a device, 1 for a handle of another kind (with
 * *acquired unwritten). */
ZARN_EXPORT qim_error_code_t zarn_kiv_ioctl_lock_acquire(zarn_handle_t *lock, bool *acquired,
                                                         qim_error_t *err);

/* Whether some process holds the lock; when it does, its process id becomes owner_pid. */
ZARN_EXPORT qim_error_code_t zarn_kiv_ioctl_lock_query(zarn_handle_t *lock, bool *locked,
                                                       qim_error_t *err);

/* Gives the lock up: 26 when it is not held, 11 for another failure. */
ZARN_EXPORT qim_error_code_t zarn_kiv_ioctl_lock_release(zarn_handle_t *lock, qim_error_t *err);

/* Removes the lock whoever holds it (a lock left by a process that ended): 11 on failure. */
ZARN_EXPORT qim_error_code_t zarn_kiv_ioctl_lock_clear_lock(zarn_handle_t *lock, qim_error_t *err);

ZARN_END_DECLS

#endif
