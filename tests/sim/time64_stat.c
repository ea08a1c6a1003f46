/* Stat calls compiled with 64-bit time and file offsets (see time64_stat.h). */
#define _GNU_SOURCE
#undef _TIME_BITS
#undef _FILE_OFFSET_BITS
/* Runs the one stat variant asked for with 64-bit types, which is why both macros stand before the
   first system header, and copies the resulting record into fixed-width fields. */
#define _TIME_BITS 64
#define _FILE_OFFSET_BITS 64

#include "time64_stat.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

_Static_assert(sizeof(time_t) == 8, "built with 64-bit time");

struct time64_answer time64_stat(enum time64_call call, const char *path, int errno_before) {
    struct stat st;
    memset(&st, 0, sizeof st);
    struct time64_answer a;
    memset(&a, 0, sizeof a);
    int fd = -1;
    if (call == TIME64_FSTAT) {
        fd = open(path, O_RDWR | O_CLOEXEC);
        if (fd < 0) {
            fd = open(path, O_RDONLY | O_CLOEXEC);
        }
        if (fd < 0) {
            a.result = -1;
            a.err = errno;
            return a;
        }
    }
    /* Set only after the open, which may itself have changed errno, so the value seen afterwards
       depends on the stat call alone. */
    errno = errno_before;
    switch (call) {
        case TIME64_STAT:
            a.result = stat(path, &st);
            break;
        case TIME64_LSTAT:
            a.result = lstat(path, &st);
            break;
        case TIME64_FSTATAT:
            a.result = fstatat(AT_FDCWD, path, &st, 0);
            break;
        case TIME64_FSTAT:
            a.result = fstat(fd, &st);
            break;
    }
    /* Saved before close gets a chance to overwrite it. */
    a.err = errno;
    if (fd >= 0) {
        close(fd);
    }
    /* After a failed call these fields normally stay 0 from the memset. */
    a.mode = st.st_mode;
    a.rdev = st.st_rdev;
    a.size = st.st_size;
    a.mtime_sec = st.st_mtim.tv_sec;
    return a;
}
