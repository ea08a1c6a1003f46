// The simulator's frame codec of the micro-controller link (see link_codec.hpp).
#include "link_codec.hpp"

namespace zcdsim::link {

namespace {

// Turns a Frame into wire bytes and back. Encoding lays out the fields, appends the check word and
// doubles 0x43 last; decoding goes the other way and removes the doubles first, so that lengths
// and checksum are read from plain bytes. Both directions share check_word and keep no state
// between calls.
constexpr uint8_t lead = 0x43;

// 16-bit ones'-complement sum of the frame, even offsets as low bytes, complemented.
uint16_t check_word(const std::vector<uint8_t> &bytes) {
    uint32_t sum = 0;
    for (size_t i = 0; i < bytes.size(); ++i) {
        sum += i & 1 ? uint32_t{bytes[i]} << 8 : bytes[i];
    }
    // Carries above 16 bits are added back in until none is left. One pass may not do: 0x1FFFF
    // gives 0x10000, which then gives 1.
    while (sum >> 16) {
        sum = (sum >> 16) + (sum & 0xFFFF);
    }
    return static_cast<uint16_t>(sum ^ 0xFFFF);
}

}  // namespace

std::vector<uint8_t> encode(const Frame &frame) {
    std::vector<uint8_t> plain = {0x43, 0x21, 1, static_cast<uint8_t>(frame.destination.size())};
    plain.insert(plain.end(), frame.destination.begin(), frame.destination.end());
    plain.push_back(static_cast<uint8_t>(frame.source.size()));
    plain.insert(plain.end(), frame.source.begin(), frame.source.end());
    plain.insert(plain.end(), {frame.flags, frame.source_port, frame.destination_port,
                               static_cast<uint8_t>(frame.payload.size())});
    plain.insert(plain.end(), frame.payload.begin(), frame.payload.end());
    // The check word covers the plain bytes before it, so it is taken before the doubling. For the
    // two bytes 43 21 alone the sum is 0x2143 and the word 0xDEBC, which would be sent as BC DE.
    const uint16_t check = check_word(plain);
    plain.push_back(static_cast<uint8_t>(check & 0xFF));
    plain.push_back(static_cast<uint8_t>(check >> 8));
    std::vector<uint8_t> wire;
    for (size_t i = 0; i < plain.size(); ++i) {
        wire.push_back(plain[i]);
        // The first byte stays single to mark the start; a 0x43 in any later place, checksum
        // included, goes out twice.
        if (i > 0 && plain[i] == lead) {
            wire.push_back(lead);
        }
    }
    return wire;
}

// FRAME is filled while the parsing goes on, so after false it may hold part of the rejected
// frame.
bool decode(const std::vector<uint8_t> &wire, Frame &frame, std::string &error) {
    std::vector<uint8_t> plain;
    for (size_t i = 0; i < wire.size(); ++i) {
        plain.push_back(wire[i]);
        if (i > 0 && wire[i] == lead) {
            if (i + 1 >= wire.size() || wire[i + 1] != lead) {
                error = "0x43 not doubled at wire offset " + std::to_string(i);
                return false;
            }
            ++i;
        }
    }
    size_t at = 0;
    auto take = [&](size_t n, std::vector<uint8_t> *into) {
        // The offset at never passes plain.size(), which keeps this unsigned subtraction from
        // wrapping.
        if (plain.size() - at < n) {
            return false;
        }
        if (into != nullptr) {
            into->assign(plain.begin() + static_cast<long>(at),
                         plain.begin() + static_cast<long>(at + n));
        }
        at += n;
        return true;
    };
    if (plain.size() < 4 || plain[0] != 0x43 || plain[1] != 0x21) {
        error = "no 43 21 at the start";
        return false;
    }
    if (plain[2] != 1) {
        error = "version " + std::to_string(plain[2]);
        return false;
    }
    at = 3;
    for (std::vector<uint8_t> *path : {&frame.destination, &frame.source}) {
        if (at >= plain.size() || plain[at] < 1 || plain[at] > 8) {
            error = "path length out of 1 to 8";
            return false;
        }
        const size_t n = plain[at++];
        if (!take(n, path)) {
            error = "frame ends inside a path";
            return false;
        }
    }
    std::vector<uint8_t> header;
    if (!take(4, &header)) {
        error = "frame ends inside the header";
        return false;
    }
    frame.flags = header[0];
    frame.source_port = header[1];
    frame.destination_port = header[2];
    if (header[3] > 72) {
        error = "payload length " + std::to_string(header[3]);
        return false;
    }
    // Exactly two bytes, the checksum, must remain after the payload; surplus bytes are refused
    // just like missing ones.
    if (!take(header[3], &frame.payload) || plain.size() - at != 2) {
        error = "frame length does not match its payload length";
        return false;
    }
    const std::vector<uint8_t> covered(plain.begin(), plain.begin() + static_cast<long>(at));
    const uint16_t check = static_cast<uint16_t>(plain[at] | plain[at + 1] << 8);
    if (check != check_word(covered)) {
        error = "bad checksum";
        return false;
    }
    return true;
}

}  // namespace zcdsim::link
