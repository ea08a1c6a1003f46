/*
 * In-process control of the card simulator.
 *
 * libzcdsim.so is the preload shim that answers /dev/zcdN, /dev/mem, the redirected system
 * paths and the clock calls. A program linked against it (a unit test) or started with it in
 * LD_PRELOAD (`zcd-sim run`) is inert until a state directory is attached: by ZCDSIM_DIR at
 * start-up, or by zcdsim_attach() here. These functions set up a fresh simulated system, change
 * its state, inject faults and read back the request log, without spawning processes.
 *
 * Every change is written to the state directory at once, so a child process started later
 * sees it. All functions answer 0 on success or a positive errno (EINVAL for a bad argument,
 * ENXIO when no state directory is attached); none of them changes errno.
 *
 * Nodes are numbered 0..255. "Any node" is ZCDSIM_ANY_NODE; "every node" in the version
 * setters is ZCDSIM_ALL_NODES (the driver-wide value, which per-node values override).
 */
#ifndef ZCDSIM_CONTROL_H
#define ZCDSIM_CONTROL_H

#include <stddef.h>
#include <stdint.h>

#if defined(__GNUC__)
#define ZCDSIM_API __attribute__((visibility("default")))
#else
#define ZCDSIM_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

#define ZCDSIM_NODE_COUNT 256
#define ZCDSIM_ANY_NODE (-1)
#define ZCDSIM_ALL_NODES (-1)

/* Pseudo request codes for faults on the system calls themselves. Real request codes never
 * have these values (their type byte is 'h' or 'w'). */
#define ZCDSIM_ANY_REQUEST 0u
#define ZCDSIM_OP_OPEN 1u  /* open of the node: the fault's errno fails it */
#define ZCDSIM_OP_CLOSE 2u /* close of a node descriptor: the descriptor stays open */
/* Log only: mmap and munmap of the /dev/mem window (node -1; the record is the 16 bytes
 * {u64 offset in /dev/mem, u64 length}). */
#define ZCDSIM_OP_MMAP 3u
#define ZCDSIM_OP_MUNMAP 4u

/* ---- state directory and attachment ------------------------------------------------- */

/* Creates (or resets) the state directory DIR from a profile file (NULL: the default profile
 * built into the simulator). CARDS < 0 keeps the profile's cards; otherwise the profile's
 * cards are repeated or cut to CARDS cards on nodes 0..CARDS-1. */
ZCDSIM_API int zcdsim_init_state(const char *dir, const char *profile_file, int cards);

/* Attaches this process to DIR (made by zcdsim_init_state or `zcd-sim init`): from now on the
 * shim answers for the simulated system. Detaches first from any previous directory. */
ZCDSIM_API int zcdsim_attach(const char *dir);

/* Detaches: closes nothing, but every interposed call passes straight to the C library again.
 * Descriptors of simulated nodes that are still open stay registered until closed. */
ZCDSIM_API void zcdsim_detach(void);

/* 1 while a state directory is attached. */
ZCDSIM_API int zcdsim_is_attached(void);

/* ---- nodes and driver --------------------------------------------------------------- */

ZCDSIM_API int zcdsim_set_node_present(int node, int present);
/* errno for every open of the node (0: opens normally); EACCES, EIO, ... */
ZCDSIM_API int zcdsim_set_node_open_errno(int node, int err);
/* Answer of request 'h'31 (2 control device). */
ZCDSIM_API int zcdsim_set_node_kind(int node, uint32_t kind);
ZCDSIM_API int zcdsim_set_interface_version(int node, uint32_t major, uint32_t minor);
ZCDSIM_API int zcdsim_set_driver_version(int node, uint32_t major, uint32_t minor, uint32_t micro,
                                         uint32_t build);
/* Version text of request 'h'22 and of +40 of request 'h'50. */
ZCDSIM_API int zcdsim_set_version_text(int node, const char *text);

/* Driver swap: after AFTER_CALLS further requests (on any node, counted across processes), the
 * running driver is replaced by one of interface 63.6 that answers 'h'23 and nothing else
 * (every other request: ENOTTY). 0 swaps at once. */
ZCDSIM_API int zcdsim_swap_driver(uint32_t after_calls);

/* Generic state access for what has no setter of its own: PATH is a dotted path into the
 * state document ("nodes.0.card.beacon", "driver.leb_map_present"), JSON is the new value in
 * JSON syntax ("1", "\"text\"", "{...}"). Later card models keep their state the same way. */
ZCDSIM_API int zcdsim_set_json(const char *path, const char *json);
/* Writes the value at PATH as JSON text into BUF (cut to SIZE, always terminated). ENOENT
 * when the path does not exist. */
ZCDSIM_API int zcdsim_get_json(const char *path, char *buf, size_t size);

/* ---- /dev/mem ----------------------------------------------------------------------- */

enum zcdsim_dev_mem_mode {
    ZCDSIM_DEV_MEM_ABSENT = 0,    /* access/stat/open fail with ENOENT (the default) */
    ZCDSIM_DEV_MEM_READ_ONLY = 1, /* exists, but not writable: W_OK and O_RDWR give EACCES */
    ZCDSIM_DEV_MEM_WINDOW = 2     /* open works; mmap at offset P maps the shared, passive
                                     memory file mem/<P in hex> of the state directory */
};
ZCDSIM_API int zcdsim_set_dev_mem(int mode);

/* ---- faults and scripted answers ---------------------------------------------------- */

/* A fault matches requests with its node (or any node) and code (or any code). The first
 * SKIP matching calls pass; the next COUNT matching calls (COUNT < 0: every one after) are
 * answered by the fault:
 *   - ANSWER (ANSWER_LEN bytes) is written into the caller's record at ANSWER_OFFSET, after
 *     the model's own answer when there is one;
 *   - then the call fails with ERR when ERR is not 0; otherwise it succeeds and returns
 *     RESULT (a request without a model then succeeds too, answered only by the bytes).
 * For ZCDSIM_OP_OPEN and ZCDSIM_OP_CLOSE only ERR is used. Faults are checked in the order
 * they were added; the first one that answers a call ends the search. Counts are shared by
 * all processes of the state directory. */
typedef struct zcdsim_fault {
    int node;      /* 0..255 or ZCDSIM_ANY_NODE */
    uint32_t code; /* request code, ZCDSIM_ANY_REQUEST, ZCDSIM_OP_OPEN or ZCDSIM_OP_CLOSE */
    uint32_t skip;
    int32_t count;
    int err;
    int32_t result;
    uint32_t answer_offset;
    const uint8_t *answer;
    size_t answer_len;
} zcdsim_fault;

/* Zero-initialised fault of one call on NODE/CODE failing with ERR. */
ZCDSIM_API zcdsim_fault zcdsim_fault_errno(int node, uint32_t code, int err);
ZCDSIM_API int zcdsim_add_fault(const zcdsim_fault *fault);

/* Opens (the open family and fopen) of redirected system paths beginning with PREFIX (e.g.
 * "/etc/modprobe.d/") fail with ERR, after SKIP matching opens, for COUNT opens (< 0: all).
 * ERR = ENOSPC stands for a full disk instead: opens for writing succeed, on a descriptor of
 * /dev/full, so that every write fails with ENOSPC; opens for reading do not match. */
ZCDSIM_API int zcdsim_add_path_fault(const char *prefix, int err, int32_t count, uint32_t skip);
ZCDSIM_API int zcdsim_clear_faults(void);

/* ---- request log -------------------------------------------------------------------- */

/* When enabled, every request on a simulated node is logged: in this process's memory (read
 * with the functions below) and as one line in requests.log of the state directory (all
 * processes). Opens and closes of nodes are logged too, with code ZCDSIM_OP_OPEN/CLOSE. */
ZCDSIM_API int zcdsim_log_enable(int on);
ZCDSIM_API int zcdsim_log_clear(void);
ZCDSIM_API size_t zcdsim_log_size(void);

typedef struct zcdsim_log_entry {
    int32_t pid;
    int32_t node;
    uint32_t code;
    uint32_t length;         /* real length of the record (0 for none) */
    int32_t result;          /* what the call returned */
    int32_t err;             /* errno the call left (0 on success) */
    const uint8_t *data_in;  /* LENGTH bytes as the caller passed them (NULL when none) */
    const uint8_t *data_out; /* LENGTH bytes as the caller got them back */
} zcdsim_log_entry;
/* Entry INDEX of this process's log; the pointers stay valid until the log is cleared or a
 * state directory is attached. */
ZCDSIM_API int zcdsim_log_get(size_t index, zcdsim_log_entry *out);

/* ---- virtual clock ------------------------------------------------------------------ */

/* On: the sleep calls advance the clock instantly (and yield), every clock read advances it
 * by one microsecond, so busy waits end. Off: the real clock. On by default. */
ZCDSIM_API int zcdsim_clock_set_virtual(int on);
/* Nanoseconds the virtual clock has advanced since this process attached. */
ZCDSIM_API uint64_t zcdsim_clock_elapsed_ns(void);
/* The lengths in nanoseconds of this process's virtual sleeps since it attached or since the
 * last clear (the last MAX at most, oldest first; 4096 are kept), into OUT; *COUNT gets the
 * number stored. Sleeps on the real clock are not logged. */
ZCDSIM_API int zcdsim_sleep_log(int64_t *out, size_t max, size_t *count);
ZCDSIM_API void zcdsim_sleep_log_clear(void);

#ifdef __cplusplus
}
#endif

#endif /* ZCDSIM_CONTROL_H */
