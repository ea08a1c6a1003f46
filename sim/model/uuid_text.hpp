// UUIDs of the card's format and VSUs: the text the state document keeps and the 16 bytes
// the records carry, in text order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "hex_text.hpp"

namespace zcdsim::card {

constexpr size_t uuid_size = 16;

// Reads the UUID of TEXT into OUT: hex pairs, a '-' before any pair skipped, until 16 bytes
// are read. A pair may start at LAST at the latest (readers differ on whether a lone last
// digit counts). False when a pair does not read or fewer than 16 bytes are found.
inline bool read_uuid(std::string_view text, size_t last, uint8_t out[uuid_size]) {
    size_t n = 0;
    for (size_t i = 0; i <= last && i < text.size() && n < uuid_size;) {
        if (text[i] == '-') {
            ++i;
            continue;
        }
        unsigned byte = 0;
        if (!read_hex_pair(text, i, byte)) {
            return false;
        }
        out[n++] = static_cast<uint8_t>(byte);
        i += 2;
    }
    return n == uuid_size;
}

// The UUID a card's format has when its profile gives none: a fixed stem and the node.
inline void default_uuid(int node, uint8_t out[uuid_size]) {
    constexpr uint8_t stem[] = {0x5f, 0x1c, 0x2a, 0x7e, 0x0b, 0x3d, 0x4e, 0x8a, 0x9c, 0x61};
    const uint64_t tail = 0x3a0000u + static_cast<unsigned>(node);
    for (size_t i = 0; i < sizeof stem; ++i) {
        out[i] = stem[i];
    }
    for (size_t i = sizeof stem; i < uuid_size; ++i) {
        out[i] = static_cast<uint8_t>(tail >> (8 * (uuid_size - 1 - i)));
    }
}

// The text of the 16 bytes B.
inline std::string uuid_text(const uint8_t b[uuid_size]) {
    char text[40];
    std::snprintf(text, sizeof text,
                  "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0],
                  b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13],
                  b[14], b[15]);
    return text;
}

inline std::string default_uuid_text(int node) {
    uint8_t b[uuid_size];
    default_uuid(node, b);
    return uuid_text(b);
}

}  // namespace zcdsim::card
