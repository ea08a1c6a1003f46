// The ordering rule of the zarn_compare_<kind> functions: two handles by a key text that a
// shared getter reads (serial number or persistent unit id).
#ifndef ZARN_API_COMPARE_BY_KEY_HPP
#define ZARN_API_COMPARE_BY_KEY_HPP

#include <zarn/handle.h>

#include <cstring>

namespace zarn {

using key_getter = const char *(*)(zarn_handle_t *, qim_error_t *);

// -1 when a's key is null, else 1 when b's is, else strcmp of the keys.
inline int compare_by_key(zarn_handle_t *a, zarn_handle_t *b, key_getter key) {
    const char *key_a = key(a, nullptr);
    const char *key_b = key(b, nullptr);
    if (key_a == nullptr) {
        return -1;
    }
    if (key_b == nullptr) {
        return 1;
    }
    return std::strcmp(key_a, key_b);
}

}  // namespace zarn

#endif
