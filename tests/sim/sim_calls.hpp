// Small helpers of the simulator's own tests: raw calls on the simulated nodes, the way a
// client that knows nothing of the library would make them.
#pragma once

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace simtest {

// Request codes used by the tests.
constexpr uint32_t req_interface = 0x80086817;
constexpr uint32_t req_version = 0x84286832;
constexpr uint32_t req_version_text = 0x84006816;
constexpr uint32_t req_node_kind = 0xc058681f;
constexpr uint32_t req_channel_info = 0xc0f06801;
constexpr uint32_t req_lock = 0x4004680b;
constexpr uint32_t req_unlock = 0x4004680c;
constexpr uint32_t req_beacon = 0xc0086811;
constexpr uint32_t req_erase_counts = 0x80106888;
constexpr uint32_t req_unknown = 0xc0086899;  // no handler: 'h'153 with a wrong size

inline int open_node(int n, int flags = O_RDWR) {
    return ::open(("/dev/zcd" + std::to_string(n)).c_str(), flags);
}

// The ioctl's result and the errno it left (0 after success, whatever errno was before).
struct Answer {
    int result;
    int err;
};

inline Answer call(int fd, uint32_t code, void *arg) {
    errno = 0;
    const int r = ::ioctl(fd, code, arg);
    return {r, r < 0 ? errno : 0};
}

inline uint32_t u32_at(const std::vector<uint8_t> &b, size_t off) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) {
        v = v << 8 | b.at(off + static_cast<size_t>(i));
    }
    return v;
}

inline void put_u32(std::vector<uint8_t> &b, size_t off, uint32_t v) {
    for (size_t i = 0; i < 4; ++i) {
        b.at(off + i) = static_cast<uint8_t>(v >> (8 * i));
    }
}

}  // namespace simtest
