/*
 * Thin operating-system wrappers: the UUID functions of libuuid and the process id.
 * Each passes its arguments through and answers the wrapped function's result, so that
 * callers depend on one small seam rather than on the libraries directly.
 */
#ifndef ZARN_HANDLES_OS_WRAPPERS_HPP
#define ZARN_HANDLES_OS_WRAPPERS_HPP

#include <sys/types.h>

#include <cstdint>

namespace zarn {

// A UUID's text form: 36 characters and the terminating NUL.
constexpr int uuid_text_size = 37;

// 16-byte UUID to its 36-character text, always lower case.
void os_uuid_unparse(const unsigned char uuid[16], char text[uuid_text_size]);
// Text to 16-byte UUID: 0 on success, -1 for a text that is no UUID (uuid untouched).
int os_uuid_parse(const char *text, unsigned char uuid[16]);
void os_uuid_generate(unsigned char uuid[16]);
void os_uuid_copy(unsigned char dst[16], const unsigned char src[16]);
int os_uuid_compare(const unsigned char a[16], const unsigned char b[16]);
int os_uuid_is_null(const unsigned char uuid[16]);
void os_uuid_clear(unsigned char uuid[16]);

// Byte-wise comparison of two UUID text buffers: -1, 0 or 1 at the first differing byte
// (compared unsigned).
int uuid_text_compare(const char a[uuid_text_size], const char b[uuid_text_size]);
void uuid_text_copy(char dst[uuid_text_size], const char src[uuid_text_size]);

pid_t os_getpid();

}  // namespace zarn

#endif
