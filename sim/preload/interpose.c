/*
 * The C library entry points that the simulator interposes.
 *
 * Each function passes straight to the C library (found with dlsym(RTLD_NEXT)) unless a
 * state directory is attached and the call concerns the simulated system: a /dev/zcdN path
 * or descriptor, /dev/mem, one of the redirected system paths, or the clock. Written in C so
 * that the definitions match the C library's declarations exactly.
 *
 * Re-entry: the core opens and closes its own files through these same functions (directly,
 * or through a sanitizer's interceptors); a per-thread depth counter makes those calls pass
 * through untouched.
 */
#define _GNU_SOURCE
#undef _FILE_OFFSET_BITS
#undef _TIME_BITS

#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <sched.h>
#include <semaphore.h>
#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include "bridge.h"

#define EXPORT __attribute__((visibility("default")))

/* Character-device numbers reported for the nodes. */
#define NODE_MAJOR 243

static __thread int depth __attribute__((tls_model("initial-exec")));

void zcdsim_shim_enter(void) {
    ++depth;
}
void zcdsim_shim_leave(void) {
    --depth;
}

static void *next_symbol(const char *name) {
    void *p = dlsym(RTLD_NEXT, name);
    if (!p) {
        static const char msg[] = "zcdsim: a C library function is missing\n";
        ssize_t w = write(2, msg, sizeof msg - 1);
        (void)w;
        abort();
    }
    return p;
}

#define REAL(name)                                                                   \
    static __typeof__(&name) real_##name##_ptr;                                      \
    static __typeof__(&name) real_##name(void) {                                     \
        __typeof__(&name) p = __atomic_load_n(&real_##name##_ptr, __ATOMIC_ACQUIRE); \
        if (!p) {                                                                    \
            p = (__typeof__(&name))next_symbol(#name);                               \
            __atomic_store_n(&real_##name##_ptr, p, __ATOMIC_RELEASE);               \
        }                                                                            \
        return p;                                                                    \
    }

int __open_2(const char *path, int flags);
int __open64_2(const char *path, int flags);
int __openat_2(int dirfd, const char *path, int flags);
int __openat64_2(int dirfd, const char *path, int flags);

REAL(open)
REAL(open64)
REAL(openat)
REAL(openat64)
REAL(__open_2)
REAL(__open64_2)
REAL(__openat_2)
REAL(__openat64_2)
REAL(close)
REAL(ioctl)
REAL(access)
REAL(faccessat)
REAL(stat)
REAL(stat64)
REAL(lstat)
REAL(lstat64)
REAL(fstat)
REAL(fstat64)
REAL(fstatat)
REAL(fstatat64)
REAL(statx)
REAL(fopen)
REAL(fopen64)
REAL(opendir)
REAL(rename)
REAL(unlink)
REAL(remove)
REAL(mkstemp)
REAL(mkostemp)
REAL(mmap)
REAL(mmap64)
REAL(clock_gettime)
REAL(gettimeofday)
REAL(time)
REAL(clock)

/* ---- state directory and path classification ------------------------------------- */

static char state_dir[PATH_MAX];
static size_t state_dir_len;

void zcdsim_shim_set_dir(const char *dir) {
    if (!dir) {
        state_dir[0] = 0;
        state_dir_len = 0;
        return;
    }
    snprintf(state_dir, sizeof state_dir, "%s", dir);
    state_dir_len = strlen(state_dir);
}

enum path_kind { PATH_PASS, PATH_NODE, PATH_MEM, PATH_REDIRECT, PATH_BLOCK };

/* The system paths the library reads or writes, each with everything below it. */
static const char *const redirected[] = {
    "/proc/trelvan",
    "/proc/meminfo",
    "/sys/bus/pci/devices",
    "/etc/modprobe.d",
};

static int active(void) {
    return depth == 0 && zcdsim_b_attached();
}

/* Node index of "/dev/zcd<decimal>" (canonical, 0..255); -1 for any other /dev/zcd name. */
static int parse_node(const char *rest) {
    if (rest[0] < '0' || rest[0] > '9' || (rest[0] == '0' && rest[1] != 0)) {
        return -1;
    }
    int n = 0;
    for (const char *p = rest; *p; ++p) {
        if (*p < '0' || *p > '9' || n > 255) {
            return -1;
        }
        n = n * 10 + (*p - '0');
    }
    return n <= 255 ? n : -1;
}

/* Classifies PATH; for PATH_REDIRECT the redirected path goes to OUT (PATH_MAX bytes), for
 * PATH_NODE the node index (or -1) to *NODE. A block device /dev/qimX is PATH_BLOCK, with
 * OUT naming the driver's entry of that name (DIR/root/proc/trelvan/qim/qimX), which exists
 * while the device does. */
static __attribute__((noinline)) enum path_kind classify(const char *path, int *node, char *out) {
    if (!path || path[0] != '/') {
        return PATH_PASS;
    }
    if (strncmp(path, "/dev/", 5) == 0) {
        if (strncmp(path + 5, "zcd", 3) == 0) {
            *node = parse_node(path + 8);
            return PATH_NODE;
        }
        if (strncmp(path + 5, "qim", 3) == 0) {
            const char *name = path + 5; /* "qimkiva": the entry has the device's name */
            if (!name[3] || strchr(name, '/') ||
                snprintf(out, PATH_MAX, "%s/root/proc/trelvan/qim/%s", state_dir, name) >=
                    PATH_MAX) {
                out[0] = 0; /* no such device */
            }
            return PATH_BLOCK;
        }
        return strcmp(path + 5, "mem") == 0 ? PATH_MEM : PATH_PASS;
    }
    for (size_t i = 0; i < sizeof redirected / sizeof redirected[0]; ++i) {
        size_t n = strlen(redirected[i]);
        if (strncmp(path, redirected[i], n) == 0 && (path[n] == 0 || path[n] == '/')) {
            if (snprintf(out, PATH_MAX, "%s/root%s", state_dir, path) >= PATH_MAX) {
                return PATH_PASS; /* cannot happen with sane paths; never touch the real one */
            }
            return PATH_REDIRECT;
        }
    }
    return PATH_PASS;
}

/* Placeholder file of the /dev/mem window (opened when the window is on). */
static int devmem_placeholder(char *out) {
    return snprintf(out, PATH_MAX, "%s/mem/devmem", state_dir) < PATH_MAX;
}

/* ---- open and close ------------------------------------------------------------- */

static int fail(int err) {
    errno = err;
    return -1;
}

static int open_node(int node, int flags) {
    const int saved = errno;
    int err = 0;
    zcdsim_shim_enter();
    int fd = zcdsim_b_open_node(node, flags, &err);
    zcdsim_shim_leave();
    errno = saved;
    return fd >= 0 ? fd : fail(err);
}

static int open_mem(int flags) {
    int mode = zcdsim_b_dev_mem_mode();
    if (mode == 0) {
        return fail(ENOENT);
    }
    if (mode == 1 && (flags & O_ACCMODE) != O_RDONLY) {
        return fail(EACCES);
    }
    char p[PATH_MAX];
    if (!devmem_placeholder(p)) {
        return fail(ENAMETOOLONG);
    }
    int fd = real_open()(p, O_RDWR | O_CREAT | (flags & O_CLOEXEC), 0600);
    if (fd >= 0) {
        zcdsim_shim_enter();
        zcdsim_b_register_devmem(fd);
        zcdsim_shim_leave();
    }
    return fd;
}

/* 1 while the block device whose driver entry is ENTRY exists. Keeps errno. */
static int block_exists(const char *entry) {
    struct stat st;
    const int saved = errno;
    const int exists = entry[0] && real_stat()(entry, &st) == 0 && S_ISDIR(st.st_mode);
    errno = saved;
    return exists;
}

/* An injected fault for opening the system path PATH: -2 when none applies, else the
 * answer of the open (-1 with errno, or a descriptor of /dev/full for a full disk). */
static int path_fault_open(const char *path, int flags) {
    const int writing = (flags & O_ACCMODE) != O_RDONLY;
    const int saved = errno;
    zcdsim_shim_enter();
    int err = zcdsim_b_path_fault(path, writing);
    zcdsim_shim_leave();
    errno = saved;
    if (err == 0) {
        return -2;
    }
    if (err == ENOSPC) {
        return real_open()("/dev/full", flags & (O_ACCMODE | O_CLOEXEC | O_APPEND));
    }
    return fail(err);
}

/* The common part of every open entry point. Returns 1 when the call was answered here
 * (result in *FD), 0 when it passes, with a redirected path possibly in REDIR/PATH. */
static int open_common(const char **path, int flags, int *fd, char *redir) {
    if (!active()) {
        return 0;
    }
    int node = -1;
    switch (classify(*path, &node, redir)) {
        case PATH_NODE:
            *fd = open_node(node, flags);
            return 1;
        case PATH_MEM:
            *fd = open_mem(flags);
            return 1;
        case PATH_BLOCK:
            *fd = fail(block_exists(redir) ? EACCES : ENOENT); /* no media behind it */
            return 1;
        case PATH_REDIRECT:
            if ((*fd = path_fault_open(*path, flags)) != -2) {
                return 1;
            }
            *path = redir;
            return 0;
        default:
            return 0;
    }
}

static mode_t open_mode(int flags, va_list ap) {
    return ((flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE) ? (mode_t)va_arg(ap, int) : 0;
}

EXPORT int open(const char *path, int flags, ...) {
    va_list ap;
    va_start(ap, flags);
    mode_t mode = open_mode(flags, ap);
    va_end(ap);
    char redir[PATH_MAX];
    int fd;
    if (open_common(&path, flags, &fd, redir)) {
        return fd;
    }
    return real_open()(path, flags, mode);
}

EXPORT int open64(const char *path, int flags, ...) {
    va_list ap;
    va_start(ap, flags);
    mode_t mode = open_mode(flags, ap);
    va_end(ap);
    char redir[PATH_MAX];
    int fd;
    if (open_common(&path, flags, &fd, redir)) {
        return fd;
    }
    return real_open64()(path, flags, mode);
}

EXPORT int openat(int dirfd, const char *path, int flags, ...) {
    va_list ap;
    va_start(ap, flags);
    mode_t mode = open_mode(flags, ap);
    va_end(ap);
    char redir[PATH_MAX];
    int fd;
    if (open_common(&path, flags, &fd, redir)) {
        return fd;
    }
    return real_openat()(dirfd, path, flags, mode);
}

EXPORT int openat64(int dirfd, const char *path, int flags, ...) {
    va_list ap;
    va_start(ap, flags);
    mode_t mode = open_mode(flags, ap);
    va_end(ap);
    char redir[PATH_MAX];
    int fd;
    if (open_common(&path, flags, &fd, redir)) {
        return fd;
    }
    return real_openat64()(dirfd, path, flags, mode);
}

EXPORT int __open_2(const char *path, int flags) {
    char redir[PATH_MAX];
    int fd;
    if (open_common(&path, flags, &fd, redir)) {
        return fd;
    }
    return real___open_2()(path, flags);
}

EXPORT int __open64_2(const char *path, int flags) {
    char redir[PATH_MAX];
    int fd;
    if (open_common(&path, flags, &fd, redir)) {
        return fd;
    }
    return real___open64_2()(path, flags);
}

EXPORT int __openat_2(int dirfd, const char *path, int flags) {
    char redir[PATH_MAX];
    int fd;
    if (open_common(&path, flags, &fd, redir)) {
        return fd;
    }
    return real___openat_2()(dirfd, path, flags);
}

EXPORT int __openat64_2(int dirfd, const char *path, int flags) {
    char redir[PATH_MAX];
    int fd;
    if (open_common(&path, flags, &fd, redir)) {
        return fd;
    }
    return real___openat64_2()(dirfd, path, flags);
}

static int16_t table_entry(int fd) {
    return (fd >= 0 && fd < ZCDSIM_FD_TABLE_SIZE)
               ? __atomic_load_n(&zcdsim_fd_table[fd], __ATOMIC_ACQUIRE)
               : 0;
}

EXPORT int close(int fd) {
    /* Registered descriptors go to the core even when detached, so the table stays right. */
    if (depth == 0 && table_entry(fd) != 0) {
        const int saved = errno;
        int err = 0;
        zcdsim_shim_enter();
        int r = zcdsim_b_close(fd, &err);
        zcdsim_shim_leave();
        errno = saved;
        return r == 0 ? 0 : fail(err);
    }
    return real_close()(fd);
}

/* ---- ioctl ---------------------------------------------------------------------- */

EXPORT int ioctl(int fd, unsigned long request, ...) {
    va_list ap;
    va_start(ap, request);
    void *arg = va_arg(ap, void *);
    va_end(ap);
    if (active()) {
        /* A node descriptor the shim opened is in the table: no call into the core to find
         * it. Only a descriptor outside the table may still be a duplicated placeholder. */
        const int16_t entry = table_entry(fd);
        const int saved = errno;
        zcdsim_shim_enter();
        const int node = entry == 0                     ? zcdsim_b_lookup_fd(fd)
                         : entry == ZCDSIM_DEVMEM_ENTRY ? -1
                                                        : entry - 1;
        int r = 0, err = 0;
        if (node >= 0 && node != ZCDSIM_DEVMEM_ENTRY) {
            r = zcdsim_b_ioctl(fd, node, (uint32_t)request, arg, &err);
            zcdsim_shim_leave();
            /* Success leaves errno as the caller had it. */
            errno = r < 0 ? err : saved;
            return r;
        }
        zcdsim_shim_leave();
        errno = saved;
    }
    return real_ioctl()(fd, request, arg);
}

/* ---- access and stat ------------------------------------------------------------ */

/* 1 when NODE is present; its open errno in *OPEN_ERRNO. Keeps errno. */
static int node_present(int node, int *open_errno) {
    const int saved = errno;
    zcdsim_shim_enter();
    int present = node >= 0 && zcdsim_b_node_present(node, open_errno);
    zcdsim_shim_leave();
    errno = saved;
    return present;
}

static int node_access(int node, int mode) {
    int open_errno = 0;
    int present = node_present(node, &open_errno);
    if (!present) {
        return fail(ENOENT);
    }
    if ((mode & X_OK) || (open_errno == EACCES && (mode & (R_OK | W_OK)))) {
        return fail(EACCES);
    }
    return 0;
}

static int mem_access(int mode) {
    int m = zcdsim_b_dev_mem_mode();
    if (m == 0) {
        return fail(ENOENT);
    }
    if ((mode & X_OK) || (m == 1 && (mode & W_OK))) {
        return fail(EACCES);
    }
    return 0;
}

/* Answers an access check here (1, result in *R) or passes with PATH possibly redirected. */
static int access_common(const char **path, int mode, int *r, char *redir) {
    if (!active()) {
        return 0;
    }
    int node = -1;
    switch (classify(*path, &node, redir)) {
        case PATH_NODE:
            *r = node_access(node, mode);
            return 1;
        case PATH_MEM:
            *r = mem_access(mode);
            return 1;
        case PATH_BLOCK:
            *r = !block_exists(redir) ? fail(ENOENT) : (mode & X_OK) ? fail(EACCES) : 0;
            return 1;
        case PATH_REDIRECT:
            *path = redir;
            return 0;
        default:
            return 0;
    }
}

EXPORT int access(const char *path, int mode) {
    char redir[PATH_MAX];
    int r;
    if (access_common(&path, mode, &r, redir)) {
        return r;
    }
    return real_access()(path, mode);
}

EXPORT int faccessat(int dirfd, const char *path, int mode, int flags) {
    char redir[PATH_MAX];
    int r;
    if (access_common(&path, mode, &r, redir)) {
        return r;
    }
    return real_faccessat()(dirfd, path, mode, flags);
}

/* What the stat family reports for a node or /dev/mem: /dev/null's attributes with the
 * node's type and numbers. NODE is -1 for /dev/mem. */
#define STAT_SPECIAL(real_fn, buf, node)                                            \
    do {                                                                            \
        if (real_fn()("/dev/null", buf) != 0) {                                     \
            return -1;                                                              \
        }                                                                           \
        (buf)->st_mode = S_IFCHR | ((node) >= 0 ? 0600 : 0640);                     \
        (buf)->st_rdev = (node) >= 0 ? makedev(NODE_MAJOR, node) : makedev(1, 1);   \
        (buf)->st_ino = (node) >= 0 ? 0x7a630000u + (unsigned)(node) : 0x7a63ffffu; \
    } while (0)

/* What the stat family reports for an existing block device /dev/qimX. */
#define BLOCK_MAJOR 252
#define STAT_BLOCK(real_fn, buf, entry)                                           \
    do {                                                                          \
        if (real_fn()("/dev/null", buf) != 0) {                                   \
            return -1;                                                            \
        }                                                                         \
        (buf)->st_mode = S_IFBLK | 0660;                                          \
        (buf)->st_rdev = makedev(BLOCK_MAJOR, 0);                                 \
        struct stat entry_st;                                                     \
        (buf)->st_ino = real_stat()(entry, &entry_st) == 0 ? entry_st.st_ino : 0; \
    } while (0)

/* 1 when PATH (a node or /dev/mem) exists in the simulation; sets errno otherwise. */
static int special_exists(enum path_kind kind, int node) {
    if (kind == PATH_MEM) {
        return zcdsim_b_dev_mem_mode() != 0 ? 1 : (errno = ENOENT, 0);
    }
    int open_errno = 0;
    return node_present(node, &open_errno) ? 1 : (errno = ENOENT, 0);
}

/* For fstat: the node behind FD (-1 for /dev/mem), or -2 when FD is not simulated. */
static int fd_special(int fd) {
    int16_t v = table_entry(fd);
    int node;
    if (v != 0) {
        node = v == ZCDSIM_DEVMEM_ENTRY ? ZCDSIM_DEVMEM_ENTRY : v - 1;
    } else if (active()) {
        const int saved = errno;
        zcdsim_shim_enter();
        node = zcdsim_b_lookup_fd(fd); /* a duplicated or inherited placeholder */
        zcdsim_shim_leave();
        errno = saved;
    } else {
        return -2;
    }
    if (node == ZCDSIM_DEVMEM_ENTRY) {
        return -1;
    }
    return node >= 0 ? node : -2;
}

/* The answers of the stat family for a simulated path: a block device, a node or /dev/mem
 * answer here (REAL_PATH_FN fills the record from /dev/null first); a redirected path
 * continues with PATH pointing into the state directory, in REDIR (PATH_MAX bytes). */
#define STAT_SIMULATED_PATH(real_path_fn, path, buf, redir)                \
    if (active()) {                                                        \
        int node = -1;                                                     \
        enum path_kind kind = classify(path, &node, redir);                \
        if (kind == PATH_BLOCK) {                                          \
            if (!block_exists(redir)) {                                    \
                errno = ENOENT;                                            \
                return -1;                                                 \
            }                                                              \
            STAT_BLOCK(real_path_fn, buf, redir);                          \
            return 0;                                                      \
        }                                                                  \
        if (kind == PATH_NODE || kind == PATH_MEM) {                       \
            if (!special_exists(kind, node)) {                             \
                return -1;                                                 \
            }                                                              \
            STAT_SPECIAL(real_path_fn, buf, kind == PATH_MEM ? -1 : node); \
            return 0;                                                      \
        }                                                                  \
        if (kind == PATH_REDIRECT) {                                       \
            path = redir;                                                  \
        }                                                                  \
    }

/* The answer of the stat family for a simulated descriptor (a node or /dev/mem). */
#define STAT_SIMULATED_FD(real_path_fn, fd, buf)      \
    if (depth == 0) {                                 \
        int special = fd_special(fd);                 \
        if (special != -2) {                          \
            STAT_SPECIAL(real_path_fn, buf, special); \
            return 0;                                 \
        }                                             \
    }

#define STAT_BODY(real_fn, path, buf)              \
    char redir[PATH_MAX];                          \
    STAT_SIMULATED_PATH(real_fn, path, buf, redir) \
    return real_fn()(path, buf)

EXPORT int stat(const char *path, struct stat *buf) {
    STAT_BODY(real_stat, path, buf);
}
EXPORT int stat64(const char *path, struct stat64 *buf) {
    STAT_BODY(real_stat64, path, buf);
}
EXPORT int lstat(const char *path, struct stat *buf) {
    STAT_BODY(real_lstat, path, buf);
}
EXPORT int lstat64(const char *path, struct stat64 *buf) {
    STAT_BODY(real_lstat64, path, buf);
}

#define FSTAT_BODY(real_path_fn, real_fn, fd, buf) \
    STAT_SIMULATED_FD(real_path_fn, fd, buf)       \
    return real_fn()(fd, buf)

EXPORT int fstat(int fd, struct stat *buf) {
    FSTAT_BODY(real_stat, real_fstat, fd, buf);
}
EXPORT int fstat64(int fd, struct stat64 *buf) {
    FSTAT_BODY(real_stat64, real_fstat64, fd, buf);
}

/* An empty path with AT_EMPTY_PATH asks about the descriptor itself. */
#define FSTATAT_BODY(real_path_fn, real_fn, dirfd, path, buf, flags) \
    char redir[PATH_MAX];                                            \
    if (depth == 0 && (flags & AT_EMPTY_PATH) && path[0] == 0) {     \
        STAT_SIMULATED_FD(real_path_fn, dirfd, buf)                  \
    }                                                                \
    STAT_SIMULATED_PATH(real_path_fn, path, buf, redir)              \
    return real_fn()(dirfd, path, buf, flags)

EXPORT int fstatat(int dirfd, const char *path, struct stat *buf, int flags) {
    FSTATAT_BODY(real_stat, real_fstatat, dirfd, path, buf, flags);
}
EXPORT int fstatat64(int dirfd, const char *path, struct stat64 *buf, int flags) {
    FSTATAT_BODY(real_stat64, real_fstatat64, dirfd, path, buf, flags);
}

/* 32-bit programs built with 64-bit time (_TIME_BITS=64) stat through their own entry points
 * (present since the C library's 2.34), with a record of 64-bit times that the C library's
 * headers expose only as such a program's struct stat; the shim is built without 64-bit
 * time, so the record is laid out here, as the C library lays it out on i386. */
#if defined(__i386__) && defined(__GLIBC__) && __GLIBC_PREREQ(2, 34)
struct stat_time64 {
    uint64_t st_dev;
    uint64_t st_ino;
    uint32_t st_mode;
    uint32_t st_nlink;
    uint32_t st_uid;
    uint32_t st_gid;
    uint64_t st_rdev;
    int64_t st_size;
    int32_t st_blksize;
    int64_t st_blocks;
    struct {
        int64_t tv_sec;
        int32_t tv_nsec;
        int32_t pad;
    } st_atim, st_mtim, st_ctim;
};
_Static_assert(sizeof(struct stat_time64) == 108, "64-bit-time stat record size");
_Static_assert(offsetof(struct stat_time64, st_ino) == 8, "st_ino offset");
_Static_assert(offsetof(struct stat_time64, st_mode) == 16, "st_mode offset");
_Static_assert(offsetof(struct stat_time64, st_rdev) == 32, "st_rdev offset");
_Static_assert(offsetof(struct stat_time64, st_size) == 40, "st_size offset");
_Static_assert(offsetof(struct stat_time64, st_blocks) == 52, "st_blocks offset");
_Static_assert(offsetof(struct stat_time64, st_atim) == 60, "st_atim offset");
_Static_assert(offsetof(struct stat_time64, st_ctim) == 92, "st_ctim offset");

int __stat64_time64(const char *path, struct stat_time64 *buf);
int __lstat64_time64(const char *path, struct stat_time64 *buf);
int __fstat64_time64(int fd, struct stat_time64 *buf);
int __fstatat64_time64(int dirfd, const char *path, struct stat_time64 *buf, int flags);

REAL(__stat64_time64)
REAL(__lstat64_time64)
REAL(__fstat64_time64)
REAL(__fstatat64_time64)

EXPORT int __stat64_time64(const char *path, struct stat_time64 *buf) {
    STAT_BODY(real___stat64_time64, path, buf);
}
EXPORT int __lstat64_time64(const char *path, struct stat_time64 *buf) {
    STAT_BODY(real___lstat64_time64, path, buf);
}
EXPORT int __fstat64_time64(int fd, struct stat_time64 *buf) {
    FSTAT_BODY(real___stat64_time64, real___fstat64_time64, fd, buf);
}
EXPORT int __fstatat64_time64(int dirfd, const char *path, struct stat_time64 *buf, int flags) {
    FSTATAT_BODY(real___stat64_time64, real___fstatat64_time64, dirfd, path, buf, flags);
}
#endif

static void statx_special(struct statx *buf, int node) {
    buf->stx_mode = (uint16_t)(S_IFCHR | (node >= 0 ? 0600 : 0640));
    buf->stx_rdev_major = node >= 0 ? NODE_MAJOR : 1;
    buf->stx_rdev_minor = node >= 0 ? (uint32_t)node : 1;
    buf->stx_ino = node >= 0 ? 0x7a630000u + (unsigned)node : 0x7a63ffffu;
}

EXPORT int statx(int dirfd, const char *path, int flags, unsigned int mask, struct statx *buf) {
    char redir[PATH_MAX];
    if (depth == 0 && (flags & AT_EMPTY_PATH) && path[0] == 0) {
        int special = fd_special(dirfd);
        if (special != -2) {
            if (real_statx()(AT_FDCWD, "/dev/null", 0, mask, buf) != 0) {
                return -1;
            }
            statx_special(buf, special);
            return 0;
        }
    }
    if (active()) {
        int node = -1;
        enum path_kind kind = classify(path, &node, redir);
        if (kind == PATH_BLOCK) {
            if (!block_exists(redir)) {
                errno = ENOENT;
                return -1;
            }
            if (real_statx()(AT_FDCWD, "/dev/null", 0, mask, buf) != 0) {
                return -1;
            }
            buf->stx_mode = (uint16_t)(S_IFBLK | 0660);
            buf->stx_rdev_major = BLOCK_MAJOR;
            buf->stx_rdev_minor = 0;
            return 0;
        }
        if (kind == PATH_NODE || kind == PATH_MEM) {
            if (!special_exists(kind, node) ||
                real_statx()(AT_FDCWD, "/dev/null", 0, mask, buf) != 0) {
                return -1;
            }
            statx_special(buf, kind == PATH_MEM ? -1 : node);
            return 0;
        }
        if (kind == PATH_REDIRECT) {
            path = redir;
        }
    }
    return real_statx()(dirfd, path, flags, mask, buf);
}

/* ---- stdio, directories, renames ------------------------------------------------ */

static int fopen_flags(const char *mode) {
    int rw = strchr(mode, '+') != NULL;
    int flags = mode[0] == 'r' ? (rw ? O_RDWR : O_RDONLY) : (rw ? O_RDWR : O_WRONLY);
    return flags | (strchr(mode, 'e') ? O_CLOEXEC : 0);
}

/* fopen of a node or /dev/mem gives a stream over the simulated descriptor. fclose closes
 * it inside the C library, unseen, so a node's descriptor leaves the table at once (requests
 * still find it by its placeholder's inode). */
static int fopen_node(int node, int flags) {
    int fd = open_node(node, flags);
    if (fd >= 0) {
        zcdsim_shim_enter();
        zcdsim_b_forget_fd(fd);
        zcdsim_shim_leave();
    }
    return fd;
}

#define FOPEN_BODY(real_fn, path, mode)                                             \
    char redir[PATH_MAX];                                                           \
    if (active()) {                                                                 \
        int node = -1;                                                              \
        enum path_kind kind = classify(path, &node, redir);                         \
        if (kind == PATH_BLOCK) {                                                   \
            errno = block_exists(redir) ? EACCES : ENOENT;                          \
            return NULL;                                                            \
        }                                                                           \
        if (kind == PATH_NODE || kind == PATH_MEM) {                                \
            int flags = fopen_flags(mode);                                          \
            int fd = kind == PATH_NODE ? fopen_node(node, flags) : open_mem(flags); \
            if (fd < 0) {                                                           \
                return NULL;                                                        \
            }                                                                       \
            FILE *f = fdopen(fd, mode);                                             \
            if (!f) {                                                               \
                int e = errno;                                                      \
                close(fd);                                                          \
                errno = e;                                                          \
            }                                                                       \
            return f;                                                               \
        }                                                                           \
        if (kind == PATH_REDIRECT) {                                                \
            int fd = path_fault_open(path, fopen_flags(mode));                      \
            if (fd == -1) {                                                         \
                return NULL;                                                        \
            }                                                                       \
            if (fd >= 0) {                                                          \
                return fdopen(fd, mode);                                            \
            }                                                                       \
            path = redir;                                                           \
        }                                                                           \
    }                                                                               \
    return real_fn()(path, mode)

EXPORT FILE *fopen(const char *path, const char *mode) {
    FOPEN_BODY(real_fopen, path, mode);
}
EXPORT FILE *fopen64(const char *path, const char *mode) {
    FOPEN_BODY(real_fopen64, path, mode);
}

/* Redirects PATH when it is one of the system paths; nodes and /dev/mem are left alone. */
static const char *redirect_only(const char *path, char *redir) {
    int node = -1;
    return active() && classify(path, &node, redir) == PATH_REDIRECT ? redir : path;
}

EXPORT DIR *opendir(const char *path) {
    char redir[PATH_MAX];
    return real_opendir()(redirect_only(path, redir));
}

EXPORT int rename(const char *from, const char *to) {
    char r1[PATH_MAX], r2[PATH_MAX];
    return real_rename()(redirect_only(from, r1), redirect_only(to, r2));
}

EXPORT int unlink(const char *path) {
    char redir[PATH_MAX];
    return real_unlink()(redirect_only(path, redir));
}

EXPORT int remove(const char *path) {
    char redir[PATH_MAX];
    return real_remove()(redirect_only(path, redir));
}

/* mkstemp on a redirected template: the redirected template is filled in, and its suffix
 * is copied back into the caller's. */
static int mkstemp_redirected(char *tmpl, int flags, int use_flags) {
    char redir[PATH_MAX];
    const char *p = redirect_only(tmpl, redir);
    if (p == tmpl) {
        return use_flags ? real_mkostemp()(tmpl, flags) : real_mkstemp()(tmpl);
    }
    int fd = use_flags ? real_mkostemp()(redir, flags) : real_mkstemp()(redir);
    if (fd >= 0) {
        size_t n = strlen(tmpl);
        memcpy(tmpl, redir + strlen(redir) - n, n);
    }
    return fd;
}

EXPORT int mkstemp(char *tmpl) {
    return mkstemp_redirected(tmpl, 0, 0);
}
EXPORT int mkstemp64(char *tmpl) {
    return mkstemp_redirected(tmpl, 0, 0);
}
EXPORT int mkostemp(char *tmpl, int flags) {
    return mkstemp_redirected(tmpl, flags, 1);
}

/* ---- mmap of /dev/mem ----------------------------------------------------------- */

/* Maps the passive window file mem/<offset in hex> instead of physical memory. */
static void *map_window(void *addr, size_t len, int prot, int flags, uint64_t offset) {
    char p[PATH_MAX];
    if (snprintf(p, sizeof p, "%s/mem/%llx", state_dir, (unsigned long long)offset) >= PATH_MAX) {
        errno = ENAMETOOLONG;
        return MAP_FAILED;
    }
    int fd = real_open()(p, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        return MAP_FAILED;
    }
    struct stat st;
    if (real_fstat()(fd, &st) != 0 ||
        ((size_t)st.st_size < len && ftruncate(fd, (off_t)len) != 0)) {
        int e = errno;
        real_close()(fd);
        errno = e;
        return MAP_FAILED;
    }
    void *m = real_mmap()(addr, len, prot, flags, fd, 0);
    int e = errno;
    real_close()(fd);
    errno = e;
    return m;
}

/* Window mappings still in place, so that their munmap can be logged. */
#define MAX_WINDOWS 64
static struct window {
    void *addr;
    size_t len;
    uint64_t offset;
} windows[MAX_WINDOWS];
static pthread_mutex_t windows_lock = PTHREAD_MUTEX_INITIALIZER;

static void *map_and_log(void *addr, size_t len, int prot, int flags, uint64_t offset) {
    void *m = map_window(addr, len, prot, flags, offset);
    const int err = m == MAP_FAILED ? errno : 0;
    if (m != MAP_FAILED) {
        pthread_mutex_lock(&windows_lock);
        for (int i = 0; i < MAX_WINDOWS; ++i) {
            if (!windows[i].addr) {
                windows[i] = (struct window){m, len, offset};
                break;
            }
        }
        pthread_mutex_unlock(&windows_lock);
    }
    const int saved = errno;
    zcdsim_shim_enter();
    zcdsim_b_log_window(3, offset, len, m == MAP_FAILED ? -1 : 0, err);
    zcdsim_shim_leave();
    errno = err ? err : saved;
    return m;
}

EXPORT void *mmap(void *addr, size_t len, int prot, int flags, int fd, off_t offset) {
    if (depth == 0 && fd >= 0 && table_entry(fd) == ZCDSIM_DEVMEM_ENTRY) {
        return map_and_log(addr, len, prot, flags, (uint64_t)offset);
    }
    return real_mmap()(addr, len, prot, flags, fd, offset);
}

EXPORT void *mmap64(void *addr, size_t len, int prot, int flags, int fd, off64_t offset) {
    if (depth == 0 && fd >= 0 && table_entry(fd) == ZCDSIM_DEVMEM_ENTRY) {
        return map_and_log(addr, len, prot, flags, (uint64_t)offset);
    }
    return real_mmap64()(addr, len, prot, flags, fd, offset);
}

REAL(munmap)

EXPORT int munmap(void *addr, size_t len) {
    struct window found = {0, 0, 0};
    if (depth == 0 && addr) {
        pthread_mutex_lock(&windows_lock);
        for (int i = 0; i < MAX_WINDOWS; ++i) {
            if (windows[i].addr == addr) {
                found = windows[i];
                windows[i].addr = NULL;
                break;
            }
        }
        pthread_mutex_unlock(&windows_lock);
    }
    const int r = real_munmap()(addr, len);
    if (found.addr) {
        const int err = r == 0 ? 0 : errno;
        const int saved = errno;
        zcdsim_shim_enter();
        zcdsim_b_log_window(4, found.offset, len, r, err);
        zcdsim_shim_leave();
        errno = r == 0 ? saved : err;
    }
    return r;
}

/* ---- virtual clock -------------------------------------------------------------- */

/* Virtual nanoseconds since attachment, and the real clocks at that moment. */
static int64_t elapsed_ns;
static struct timespec base_realtime, base_monotonic;
static clock_t base_clock;

#define NS_PER_SEC 1000000000LL
/* Step of every clock read, so that a busy wait on the clock ends. */
#define READ_STEP_NS 1000

void zcdsim_shim_clock_reset(void) {
    real_clock_gettime()(CLOCK_REALTIME, &base_realtime);
    real_clock_gettime()(CLOCK_MONOTONIC, &base_monotonic);
    base_clock = real_clock()();
    __atomic_store_n(&elapsed_ns, 0, __ATOMIC_RELAXED);
    zcdsim_shim_sleep_log_clear();
}

uint64_t zcdsim_shim_clock_elapsed(void) {
    return (uint64_t)__atomic_load_n(&elapsed_ns, __ATOMIC_RELAXED);
}

static int clock_on(void) {
    return depth == 0 && zcdsim_b_attached() && zcdsim_b_clock_virtual();
}

static int64_t advance(int64_t ns) {
    return __atomic_add_fetch(&elapsed_ns, ns, __ATOMIC_RELAXED);
}

/* *TS = *BASE + NS (NS may be negative). */
static void add_ns(struct timespec *ts, const struct timespec *base, int64_t ns) {
    int64_t total = (int64_t)base->tv_nsec + ns % NS_PER_SEC;
    time_t sec = base->tv_sec + (time_t)(ns / NS_PER_SEC);
    if (total < 0) {
        total += NS_PER_SEC;
        sec -= 1;
    }
    ts->tv_sec = sec + (time_t)(total / NS_PER_SEC);
    ts->tv_nsec = (long)(total % NS_PER_SEC);
}

int64_t zcdsim_shim_clock_now(int monotonic) {
    struct timespec ts;
    if (zcdsim_b_attached() && zcdsim_b_clock_virtual()) {
        add_ns(&ts, monotonic ? &base_monotonic : &base_realtime,
               __atomic_load_n(&elapsed_ns, __ATOMIC_RELAXED));
    } else {
        real_clock_gettime()(monotonic ? CLOCK_MONOTONIC : CLOCK_REALTIME, &ts);
    }
    return (int64_t)ts.tv_sec * NS_PER_SEC + ts.tv_nsec;
}

void zcdsim_shim_clock_charge(int64_t ns) {
    if (ns > 0 && zcdsim_b_attached() && zcdsim_b_clock_virtual()) {
        advance(ns);
    }
}

/* The base of a clock that is virtualised, or NULL (process and thread CPU clocks). */
static const struct timespec *clock_base(clockid_t id) {
    switch (id) {
        case CLOCK_REALTIME:
        case CLOCK_REALTIME_COARSE:
        case CLOCK_TAI:
            return &base_realtime;
        case CLOCK_MONOTONIC:
        case CLOCK_MONOTONIC_RAW:
        case CLOCK_MONOTONIC_COARSE:
        case CLOCK_BOOTTIME:
            return &base_monotonic;
        default:
            return NULL;
    }
}

EXPORT int clock_gettime(clockid_t id, struct timespec *ts) {
    const struct timespec *base = clock_on() ? clock_base(id) : NULL;
    if (!base) {
        return real_clock_gettime()(id, ts);
    }
    add_ns(ts, base, advance(READ_STEP_NS));
    return 0;
}

EXPORT int gettimeofday(struct timeval *tv, void *tz) {
    if (!clock_on()) {
        return real_gettimeofday()(tv, tz);
    }
    if (tz) {
        struct timeval ignored;
        real_gettimeofday()(&ignored, tz);
    }
    struct timespec ts;
    add_ns(&ts, &base_realtime, advance(READ_STEP_NS));
    tv->tv_sec = ts.tv_sec;
    tv->tv_usec = ts.tv_nsec / 1000;
    return 0;
}

EXPORT time_t time(time_t *out) {
    if (!clock_on()) {
        return real_time()(out);
    }
    struct timespec ts;
    add_ns(&ts, &base_realtime, advance(READ_STEP_NS));
    if (out) {
        *out = ts.tv_sec;
    }
    return ts.tv_sec;
}

EXPORT clock_t clock(void) {
    if (!clock_on()) {
        return real_clock()();
    }
    return base_clock + (clock_t)(advance(READ_STEP_NS) / (NS_PER_SEC / CLOCKS_PER_SEC));
}

/* The lengths of the virtual sleeps since attachment or the last clear, for tests that
 * check a programmer's waits; the oldest are overwritten once the ring is full. */
#define SLEEP_LOG_SIZE 4096
static int64_t sleep_log[SLEEP_LOG_SIZE];
static uint64_t sleep_log_next;

size_t zcdsim_shim_sleep_log(int64_t *out, size_t max) {
    const uint64_t next = __atomic_load_n(&sleep_log_next, __ATOMIC_ACQUIRE);
    const uint64_t stored = next < SLEEP_LOG_SIZE ? next : SLEEP_LOG_SIZE;
    const uint64_t n = stored < max ? stored : max;
    for (uint64_t i = 0; i < n; ++i) {
        out[i] = sleep_log[(next - n + i) % SLEEP_LOG_SIZE];
    }
    return (size_t)n;
}

void zcdsim_shim_sleep_log_clear(void) {
    __atomic_store_n(&sleep_log_next, 0, __ATOMIC_RELEASE);
}

/* A virtual sleep: the clock jumps, and the thread yields so others still run. */
static void virtual_sleep(int64_t ns) {
    const uint64_t at = __atomic_fetch_add(&sleep_log_next, 1, __ATOMIC_ACQ_REL);
    sleep_log[at % SLEEP_LOG_SIZE] = ns;
    if (ns > 0) {
        advance(ns);
    }
    sched_yield();
}

static int valid_timespec(const struct timespec *ts) {
    return ts->tv_sec >= 0 && ts->tv_nsec >= 0 && ts->tv_nsec < NS_PER_SEC;
}

REAL(sleep)
REAL(usleep)
REAL(nanosleep)
REAL(clock_nanosleep)

EXPORT unsigned int sleep(unsigned int seconds) {
    if (!clock_on()) {
        return real_sleep()(seconds);
    }
    virtual_sleep((int64_t)seconds * NS_PER_SEC);
    return 0;
}

EXPORT int usleep(useconds_t usec) {
    if (!clock_on()) {
        return real_usleep()(usec);
    }
    virtual_sleep((int64_t)usec * 1000);
    return 0;
}

EXPORT int nanosleep(const struct timespec *req, struct timespec *rem) {
    if (!clock_on()) {
        return real_nanosleep()(req, rem);
    }
    if (!valid_timespec(req)) {
        return fail(EINVAL);
    }
    virtual_sleep((int64_t)req->tv_sec * NS_PER_SEC + req->tv_nsec);
    if (rem) {
        rem->tv_sec = 0;
        rem->tv_nsec = 0;
    }
    return 0;
}

EXPORT int clock_nanosleep(clockid_t id, int flags, const struct timespec *req,
                           struct timespec *rem) {
    const struct timespec *base = clock_on() ? clock_base(id) : NULL;
    if (!base) {
        return real_clock_nanosleep()(id, flags, req, rem);
    }
    if (!valid_timespec(req)) {
        return EINVAL;
    }
    int64_t ns = (int64_t)req->tv_sec * NS_PER_SEC + req->tv_nsec;
    if (flags & TIMER_ABSTIME) {
        int64_t now = (int64_t)base->tv_sec * NS_PER_SEC + base->tv_nsec +
                      __atomic_load_n(&elapsed_ns, __ATOMIC_RELAXED);
        ns -= now;
    } else if (rem) {
        rem->tv_sec = 0;
        rem->tv_nsec = 0;
    }
    virtual_sleep(ns);
    return 0;
}

/* Timed waits take an absolute deadline on a clock that the waiter read, virtual or not.
 * The kernel waits on the real clock, so a virtual deadline is moved by the distance between
 * the virtual and the real clock (the same for every clock: both started together), and a
 * wait for 100 virtual milliseconds lasts about 100 real ones. */
int64_t zcdsim_shim_real_ns(void) {
    struct timespec now;
    real_clock_gettime()(CLOCK_MONOTONIC, &now);
    return (int64_t)now.tv_sec * NS_PER_SEC + now.tv_nsec;
}

static struct timespec real_deadline(const struct timespec *abstime) {
    struct timespec now;
    real_clock_gettime()(CLOCK_MONOTONIC, &now);
    const int64_t real_elapsed = (int64_t)(now.tv_sec - base_monotonic.tv_sec) * NS_PER_SEC +
                                 (now.tv_nsec - base_monotonic.tv_nsec);
    const int64_t ahead = __atomic_load_n(&elapsed_ns, __ATOMIC_RELAXED) - real_elapsed;
    struct timespec out;
    add_ns(&out, abstime, -ahead);
    if (out.tv_sec < 0) {
        out.tv_sec = 0;
        out.tv_nsec = 0;
    }
    return out;
}

/* After a timed wait ran out, the virtual clock ID is at least at the deadline, so a caller
 * that compares the clock with its deadline sees the time-out. */
static void reach_deadline(clockid_t id, const struct timespec *abstime) {
    const struct timespec *base = clock_base(id);
    if (!base) {
        return;
    }
    const int64_t deadline =
        (int64_t)(abstime->tv_sec - base->tv_sec) * NS_PER_SEC + (abstime->tv_nsec - base->tv_nsec);
    int64_t now = __atomic_load_n(&elapsed_ns, __ATOMIC_RELAXED);
    while (now < deadline && !__atomic_compare_exchange_n(&elapsed_ns, &now, deadline, 0,
                                                          __ATOMIC_RELAXED, __ATOMIC_RELAXED)) {
    }
}

REAL(pthread_cond_timedwait)
REAL(pthread_cond_clockwait)
REAL(sem_timedwait)
REAL(sem_clockwait)

EXPORT int pthread_cond_timedwait(pthread_cond_t *cond, pthread_mutex_t *mutex,
                                  const struct timespec *abstime) {
    if (!clock_on()) {
        return real_pthread_cond_timedwait()(cond, mutex, abstime);
    }
    const struct timespec t = real_deadline(abstime);
    const int r = real_pthread_cond_timedwait()(cond, mutex, &t);
    if (r == ETIMEDOUT) {
        reach_deadline(CLOCK_REALTIME, abstime); /* the default clock of a condition */
    }
    return r;
}

EXPORT int pthread_cond_clockwait(pthread_cond_t *cond, pthread_mutex_t *mutex, clockid_t id,
                                  const struct timespec *abstime) {
    if (!clock_on() || !clock_base(id)) {
        return real_pthread_cond_clockwait()(cond, mutex, id, abstime);
    }
    const struct timespec t = real_deadline(abstime);
    const int r = real_pthread_cond_clockwait()(cond, mutex, id, &t);
    if (r == ETIMEDOUT) {
        reach_deadline(id, abstime);
    }
    return r;
}

EXPORT int sem_timedwait(sem_t *sem, const struct timespec *abstime) {
    if (!clock_on()) {
        return real_sem_timedwait()(sem, abstime);
    }
    const struct timespec t = real_deadline(abstime);
    const int r = real_sem_timedwait()(sem, &t);
    if (r != 0 && errno == ETIMEDOUT) {
        const int e = errno;
        reach_deadline(CLOCK_REALTIME, abstime);
        errno = e;
    }
    return r;
}

EXPORT int sem_clockwait(sem_t *sem, clockid_t id, const struct timespec *abstime) {
    if (!clock_on() || !clock_base(id)) {
        return real_sem_clockwait()(sem, id, abstime);
    }
    const struct timespec t = real_deadline(abstime);
    const int r = real_sem_clockwait()(sem, id, &t);
    if (r != 0 && errno == ETIMEDOUT) {
        const int e = errno;
        reach_deadline(id, abstime);
        errno = e;
    }
    return r;
}

/* ---- start-up ------------------------------------------------------------------- */

static void fork_prepare(void);
static void fork_parent(void);
static void fork_child(void);

void zcdsim_b_before_fork(void);
void zcdsim_b_after_fork_parent(void);
void zcdsim_b_after_fork_child(void);

static void fork_prepare(void) {
    zcdsim_b_before_fork();
}
static void fork_parent(void) {
    zcdsim_b_after_fork_parent();
}
static void fork_child(void) {
    zcdsim_b_after_fork_child();
}

/* Attaches to ZCDSIM_DIR when it is set. A directory that cannot be used stops the program:
 * running on would reach the real system paths. */
__attribute__((constructor)) static void zcdsim_start(void) {
    pthread_atfork(fork_prepare, fork_parent, fork_child);
    const char *dir = getenv("ZCDSIM_DIR");
    if (!dir || !dir[0]) {
        return;
    }
    int err = zcdsim_b_attach(dir);
    if (err != 0) {
        fprintf(stderr, "zcdsim: cannot use state directory %s: %s\n", dir, strerror(err));
        _exit(125);
    }
}
