/*
 * The driver ioctl lock kind ("kiv_ioctl_lock", handle type id 15): the lock that the driver
 * keeps per card and that a process takes under its process id, so that no other process
 * configures the card meanwhile. The firmware update holds it for its whole run.
 *
 * A lock handle is made from the name of a card's control device node; each operation asks
 * the driver anew (the handle keeps no node open between them). Typical use:
 *   create_by_name, acquire (check `acquired`), ... the work ..., release, zarn_destroy.
 * Destroying the handle does not release a lock it acquired: the driver keeps it for the
 * process id until it is released or cleared (clear_lock removes a stale lock).
 *
 * Every function returns 0 or an error code, also set in the record. The operations answer
 * 1 ("Invalid handle.") for a handle that is not a lock handle, without writing the out
 * bool; 2 ("Device not found.") when the node was not a control device node or does not
 * open; 11 ("Internal failure. <node name>") when the driver refuses the request otherwise.
 * The holder's process id is read with zarn_kiv_ioctl_lock_owner_pid
 * (<zarn/kiv_ioctl_lock_accessors.h>).
 */
#ifndef ZARN_KIV_IOCTL_LOCK_H
#define ZARN_KIV_IOCTL_LOCK_H

#include <stdbool.h>

#include <zarn/error.h>
#include <zarn/export.h>
#include <zarn/handle.h>

ZARN_BEGIN_DECLS

/* A new lock handle on the control device node `name` (for example "/dev/zcd0") in *out
 * (destroy it with zarn_destroy). Succeeds for any name: a node that is not a control device
 * makes every operation answer 2. 6 ("Out of memory.") with *out null; 36 for a null out. */
ZARN_EXPORT qim_error_code_t zarn_kiv_ioctl_lock_create_by_name(const char *name,
                                                                zarn_handle_t **out,
                                                                qim_error_t *err);

/* Asks for the lock under the calling process's id. *acquired true when this process now
 * holds it (owner_pid becomes this process's id); false with 0 when another process holds
 * it (the holder's own second acquire included); false with the failure's code otherwise. */
ZARN_EXPORT qim_error_code_t zarn_kiv_ioctl_lock_acquire(zarn_handle_t *lock, bool *acquired,
                                                         qim_error_t *err);

/* *locked true when the driver reports the lock held (owner_pid becomes the holder's id),
 * false when it is free; false with the failure's code otherwise. */
ZARN_EXPORT qim_error_code_t zarn_kiv_ioctl_lock_query(zarn_handle_t *lock, bool *locked,
                                                       qim_error_t *err);

/* Gives up the lock this process holds; 26 ("The device is already in the requested state.")
 * when this process does not hold it. */
ZARN_EXPORT qim_error_code_t zarn_kiv_ioctl_lock_release(zarn_handle_t *lock, qim_error_t *err);

/* Removes the lock whoever holds it (a free lock stays free). */
ZARN_EXPORT qim_error_code_t zarn_kiv_ioctl_lock_clear_lock(zarn_handle_t *lock, qim_error_t *err);

ZARN_END_DECLS

#endif
