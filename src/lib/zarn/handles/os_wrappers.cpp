// Thin wrappers of libuuid and getpid.
#include "zarn/handles/os_wrappers.hpp"

#include <unistd.h>
#include <uuid/uuid.h>

#include <cstring>

namespace zarn {

void os_uuid_unparse(const unsigned char uuid[16], char text[uuid_text_size]) {
    uuid_unparse_lower(uuid, text);
}

int os_uuid_parse(const char *text, unsigned char uuid[16]) {
    // libuuid may write into its output before it rejects a text; keep the caller's
    // buffer untouched on failure.
    uuid_t parsed;
    if (uuid_parse(text, parsed) != 0) {
        return -1;
    }
    uuid_copy(uuid, parsed);
    return 0;
}

void os_uuid_generate(unsigned char uuid[16]) {
    uuid_generate(uuid);
}

void os_uuid_copy(unsigned char dst[16], const unsigned char src[16]) {
    uuid_copy(dst, src);
}

int os_uuid_compare(const unsigned char a[16], const unsigned char b[16]) {
    return uuid_compare(a, b);
}

int os_uuid_is_null(const unsigned char uuid[16]) {
    return uuid_is_null(uuid);
}

void os_uuid_clear(unsigned char uuid[16]) {
    uuid_clear(uuid);
}

int uuid_text_compare(const char a[uuid_text_size], const char b[uuid_text_size]) {
    int order = std::memcmp(a, b, uuid_text_size);
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

void uuid_text_copy(char dst[uuid_text_size], const char src[uuid_text_size]) {
    std::memcpy(dst, src, uuid_text_size);
}

pid_t os_getpid() {
    return getpid();
}

}  // namespace zarn
