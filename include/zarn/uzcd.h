/*
 * Control device nodes of the card driver, as the utilities use them.
 *
 * Every card appears as a control device node /dev/zcdN. These functions open and close such
 * nodes (checking on each open that the running driver speaks the interface and has the
 * version this library was built for), probe whether the driver is loaded, read the driver's
 * version text and print the report a utility shows when the driver does not match it.
 * They answer plain values and errno-style numbers; none of them fills a qim_error_t.
 */
#ifndef ZARN_UZCD_H
#define ZARN_UZCD_H

#include <stdbool.h>
#include <stdint.h>

#include <zarn/export.h>

ZARN_BEGIN_DECLS

/* Carried in errno and in error out-parameters like an errno value: the driver speaks
 * another ioctl interface version than this library. Lies outside the system errno range. */
#define UZCD_API_VERSION_MISMATCH 1029

/* One open control device node. */
typedef struct uzcd_device {
    int32_t users; /* channel objects currently open on this node; close is refused above 0 */
    int32_t fd;    /* the node's descriptor, opened read-write */
} uzcd_device;

/* Opens `path` read-write and checks the driver (interface 63.5, driver 3.2.15).
 * Null on failure; `*error` (may be null) receives the open's errno, ENOMEM, the failed
 * check request's errno, UZCD_API_VERSION_MISMATCH, or 0 when only the driver version
 * differs. On success `*error` is 0. A failed open leaves nothing open or allocated. */
ZARN_EXPORT uzcd_device *uzcd_open_r(const char *path, int *error);
/* uzcd_open_r without the error; errno is left as the failure left it. */
ZARN_EXPORT uzcd_device *uzcd_open(const char *path);
/* Opens "/dev/zcd<index>"; the index is taken modulo 65536 (a 16-bit node number). */
ZARN_EXPORT uzcd_device *uzcd_open_index_r(uint32_t index, int *error);
/* uzcd_open_index_r; on failure the error value is stored into errno. */
ZARN_EXPORT uzcd_device *uzcd_open_index(uint32_t index);

/* Closes and frees the node: 0; -1 with EINVAL for null, -1 with EBUSY while channel
 * objects are open (the node stays as it is); when the system close fails, -1 with its
 * errno, and the node is freed all the same: the system releases the descriptor even then,
 * so it must not be closed again. */
ZARN_EXPORT int uzcd_close_r(uzcd_device *node, int *error);
/* uzcd_close_r; on failure the error value is stored into errno. */
ZARN_EXPORT int uzcd_close(uzcd_device *node);

/* True when some control device node 0..254 opens and passes the driver check. A driver of
 * another interface or driver version therefore counts as not loaded. */
ZARN_EXPORT bool uzcd_driver_loaded(void);

/* The running driver's version text from the first node that opens and answers:
 * 0, or 14 when the driver is not loaded or no node answered. */
ZARN_EXPORT int uzcd_driver_version_text(char *buffer, uint32_t length);

/* Asks the node at `path` for its kind: 0 it is `wanted_kind`, 1 it is another kind,
 * 2 the path does not open read-write, the request fails, or `wanted_kind` is neither 2
 * (control device) nor 3 (then errno is EINVAL and no request is made). */
ZARN_EXPORT int uzcd_check_node_kind(const char *path, uint32_t wanted_kind);

/* Prints the four-line driver-incompatibility report of utility `program_name` on
 * standard error, ending with the running driver's version (or that none is available). */
ZARN_EXPORT void report_driver_incompatible(const char *program_name);

ZARN_END_DECLS

#endif
