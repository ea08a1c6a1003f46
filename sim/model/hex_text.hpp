// Byte strings kept in the state document as hex text (event logs, statistics records).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace zcdsim {

// The value of hex digit C, or -1.
constexpr int hex_digit(char c) {
    return c >= '0' && c <= '9'   ? c - '0'
           : c >= 'a' && c <= 'f' ? c - 'a' + 10
           : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                  : -1;
}

// The hex pair at offset AT of TEXT as a "%2x" scan reads it: false when nothing reads. Two
// plain digits, what stored texts hold, are read here; anything else (a lone digit, blanks,
// a sign, a "0x") goes to sscanf itself, so that an odd text reads as it always has.
inline bool read_hex_pair(std::string_view text, size_t at, unsigned &byte) {
    if (at + 1 < text.size()) {
        const int hi = hex_digit(text[at]), lo = hex_digit(text[at + 1]);
        if (hi >= 0 && lo >= 0) {
            byte = static_cast<unsigned>(hi * 16 + lo);
            return true;
        }
    }
    const std::string rest(text.substr(at < text.size() ? at : text.size()));
    return std::sscanf(rest.c_str(), "%2x", &byte) == 1;
}

// The bytes of HEX, two digits each, up to the first pair that is not hex.
inline std::vector<uint8_t> from_hex(std::string_view hex) {
    std::vector<uint8_t> bytes;
    bytes.reserve(hex.size() / 2);
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        unsigned byte = 0;
        if (!read_hex_pair(hex, i, byte)) {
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
