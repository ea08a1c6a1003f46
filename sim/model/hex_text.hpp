// Byte strings kept in the state document as hex text (event logs, statistics records).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace zcdsim {

// The value of the hex digit C, or -1.
inline int hex_digit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// The bytes of HEX, two digits each, up to the first pair that is not hex.
inline std::vector<uint8_t> from_hex(const std::string &hex) {
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        unsigned byte = 0;
        if (std::sscanf(hex.c_str() + i, "%2x", &byte) != 1) {
            break;
        }
        bytes.push_back(static_cast<uint8_t>(byte));
    }
    return bytes;
}

inline std::string to_hex(const uint8_t *bytes, size_t length) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(2 * length);
    for (size_t i = 0; i < length; ++i) {
        hex.push_back(digits[bytes[i] >> 4]);
        hex.push_back(digits[bytes[i] & 0xF]);
    }
    return hex;
}

}  // namespace zcdsim
