/*
 * Calls between the C interposers (interpose.c) and the C++ simulator core (bridge.cpp).
 * Internal to libzcdsim.so; nothing here is exported.
 */
#ifndef ZCDSIM_BRIDGE_H
#define ZCDSIM_BRIDGE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ZCDSIM_FD_TABLE_SIZE 65536
#define ZCDSIM_DEVMEM_ENTRY 0x300
/* Descriptor table: 0 none, node + 1, or ZCDSIM_DEVMEM_ENTRY (written by the core). */
extern int16_t zcdsim_fd_table[ZCDSIM_FD_TABLE_SIZE];

int zcdsim_b_attach(const char *dir); /* errno */
void zcdsim_b_detach(void);
int zcdsim_b_attached(void);
int zcdsim_b_clock_virtual(void);
int zcdsim_b_dev_mem_mode(void); /* 0 absent, 1 read only, 2 window */
/* The node or ZCDSIM_DEVMEM_ENTRY behind FD (also for duplicated placeholders), or -1. */
int zcdsim_b_lookup_fd(int fd);
void zcdsim_b_register_devmem(int fd);
void zcdsim_b_forget_fd(int fd);
/* 1 present, 0 absent; *OPEN_ERRNO the node's configured open errno. */
int zcdsim_b_node_present(int node, int *open_errno);
int zcdsim_b_open_node(int node, int flags, int *err);
int zcdsim_b_close(int fd, int *err);
int zcdsim_b_ioctl(int fd, int node, uint32_t code, void *arg, int *err);
/* errno of a path fault for an open of the system path PATH (0 none, ENOSPC: /dev/full). */
int zcdsim_b_path_fault(const char *path, int writing);
/* Logs a window mmap (code 3) or munmap (code 4) of OFFSET/LENGTH. */
void zcdsim_b_log_window(uint32_t code, uint64_t offset, uint64_t length, int result, int err);

/* Provided by interpose.c for the core. */
void zcdsim_shim_set_dir(const char *dir); /* NULL: detached */
void zcdsim_shim_clock_reset(void);
uint64_t zcdsim_shim_clock_elapsed(void);
/* The virtual sleeps (oldest first, at most MAX) and their reset. */
size_t zcdsim_shim_sleep_log(int64_t *out, size_t max);
void zcdsim_shim_sleep_log_clear(void);
/* The realtime or monotonic clock in ns as this process sees it, without advancing it. */
int64_t zcdsim_shim_clock_now(int monotonic);
/* Moves this process's virtual clock on by NS when it is on (the cost of a simulated access). */
void zcdsim_shim_clock_charge(int64_t ns);
/* Guard against re-entry: while the core runs, the interposers pass straight through. */
void zcdsim_shim_enter(void);
void zcdsim_shim_leave(void);

#ifdef __cplusplus
}
#endif

#endif
