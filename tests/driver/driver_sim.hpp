// Shared helpers of the driver-layer tests, on top of the simulator fixture: the driver
// requests of the log without the opens and closes, one-shot scripted answers, and record
// bytes built from words.
#pragma once

#include <zcdsim/control.h>
#include <zcdsim_fixture.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

namespace driver_test {

using logged_call = zcdsim::test::Call;

// COUNT calls (< 0: every call) of CODE on NODE fail with ERR; for tables of cases, whose
// set-up runs outside the fixture.
inline void inject_fault(int node, uint32_t code, int err, int32_t count = 1) {
    zcdsim_fault f = zcdsim_fault_errno(node, code, err);
    f.count = count;
    ASSERT_EQ(zcdsim_add_fault(&f), 0);
}

class DriverSimTest : public zcdsim::test::SimTest {
  protected:
    // The logged driver requests only, without opens and closes.
    std::vector<logged_call> requests() const {
        std::vector<logged_call> sent;
        for (logged_call &c : calls()) {
            if (c.code != ZCDSIM_OP_OPEN && c.code != ZCDSIM_OP_CLOSE) {
                sent.push_back(std::move(c));
            }
        }
        return sent;
    }
    // The first request logged since the log was last cleared.
    logged_call first_request() const {
        const std::vector<logged_call> sent = requests();
        if (sent.empty()) {
            ADD_FAILURE() << "no request was made";
            return {};
        }
        return sent.front();
    }
    // The next call of CODE on NODE gets BYTES at OFFSET of its record, then fails with ERR
    // (0: succeeds).
    void answer_once(int node, uint32_t code, uint32_t offset, const std::vector<uint8_t> &bytes,
                     int err = 0) {
        answer(node, code, offset, bytes, err, 1);
    }
};

// Little-endian bytes of u32 words.
inline std::vector<uint8_t> words(std::initializer_list<uint32_t> values) {
    std::vector<uint8_t> bytes;
    for (uint32_t v : values) {
        for (int i = 0; i < 4; ++i) {
            bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
        }
    }
    return bytes;
}

inline uint32_t word_at(const std::vector<uint8_t> &bytes, size_t offset) {
    uint32_t v = 0;
    if (offset + sizeof v <= bytes.size()) {
        std::memcpy(&v, bytes.data() + offset, sizeof v);
    }
    return v;
}

template <typename T>
std::vector<uint8_t> bytes_of(const T &value) {
    const auto *p = reinterpret_cast<const uint8_t *>(&value);
    return std::vector<uint8_t>(p, p + sizeof value);
}

}  // namespace driver_test
