// The simulator's own codec of the micro-controller link's frames, written from the frame
// format and kept apart from the library's: it checks every frame the library sends (version
// 1, path lengths 1 to 8, payload length 0 to 72, checksum, every 0x43 after the first byte
// doubled) and builds the frames the simulated nodes answer with.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zcdsim::link {

struct Frame {
    std::vector<uint8_t> destination;  // path bytes, 1 to 8
    std::vector<uint8_t> source;
    uint8_t flags = 0, source_port = 0, destination_port = 0;
    std::vector<uint8_t> payload;  // 0 to 72 bytes
};

// The frame as it goes on the wire (checksummed and stuffed).
std::vector<uint8_t> encode(const Frame &frame);

// Decodes one stuffed frame that fills WIRE exactly; false with the reason in ERROR when
// anything about it is wrong.
bool decode(const std::vector<uint8_t> &wire, Frame &frame, std::string &error);

}  // namespace zcdsim::link
