/* Stat calls made the way a program built with 64-bit time and 64-bit file offsets makes
 * them (on 32-bit x86 they reach the C library's 64-bit-time entry points), reported in a
 * record that does not depend on those settings. */
#ifndef TESTS_SIM_TIME64_STAT_H
#define TESTS_SIM_TIME64_STAT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum time64_call { TIME64_STAT, TIME64_LSTAT, TIME64_FSTATAT, TIME64_FSTAT };

struct time64_answer {
    int result;
    int err; /* errno after the call; a successful call leaves the caller's value */
    uint32_t mode;
    uint64_t rdev;
    int64_t size;
    int64_t mtime_sec;
};

/* Makes CALL on PATH with errno set to ERRNO_BEFORE; TIME64_FSTAT stats a descriptor opened
 * on PATH for reading and writing (or read-only when that is refused). */
struct time64_answer time64_stat(enum time64_call call, const char *path, int errno_before);

#ifdef __cplusplus
}
#endif

#endif
