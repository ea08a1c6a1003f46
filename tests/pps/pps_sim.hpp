// Shared pieces of the configuration store tests: a simulated system with nodes 0 to 3,
// locator records, the store requests of the log, and the simulated store's state.
#pragma once

#include <zcdsim/control.h>
#include <zcdsim_fixture.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "qim/pps/pps.hpp"

namespace pps_test {

using zcdsim::test::Call;

// Sets up the simulated system for the store tests and reads back what the client did to it. SetUp
// starts four nodes; a test builds its record with by_index or by_path, calls the client, then
// looks at the log through store_requests and node_events. State goes in and out of the simulated
// store as JSON text.
inline bool is_store_request(uint32_t code) {
    // type 'h', numbers 224 to 231
    return (code & 0xffffu) >= 0x68e0u && (code & 0xffffu) <= 0x68e7u;
}

inline pps_device locator(uint32_t kind, uint32_t version = pps_own_version) {
    pps_device device{};
    device.version = version;
    device.kind = kind;
    return device;
}

inline pps_device by_index(uint32_t index, uint32_t version = pps_own_version) {
    pps_device device = locator(pps_kind_index, version);
    device.index = index;
    return device;
}

inline pps_device by_path(const char *path, uint32_t version = pps_own_version) {
    pps_device device = locator(pps_kind_path, version);
    device.path = path;
    return device;
}

// Reads in host byte order at any alignment. A range past the end gives 0, so check the size first
// where 0 would matter.
inline uint32_t u32_at(const std::vector<uint8_t> &bytes, size_t at) {
    uint32_t v = 0;
    if (at + sizeof v <= bytes.size()) {
        std::memcpy(&v, bytes.data() + at, sizeof v);
    }
    return v;
}

inline uint16_t u16_at(const std::vector<uint8_t> &bytes, size_t at) {
    uint16_t v = 0;
    if (at + sizeof v <= bytes.size()) {
        std::memcpy(&v, bytes.data() + at, sizeof v);
    }
    return v;
}

class PpsTest : public zcdsim::test::SimTest {
  protected:
    void SetUp() override { start(4); }
    void TearDown() override {
        // Undone before the base class shuts down, so a test that changed the record version does
        // not affect the next one.
        pps_set_record_version(pps_own_version);
        SimTest::TearDown();
    }

    // The store requests logged since the log was cleared.
    std::vector<Call> store_requests() const {
        std::vector<Call> out;
        for (Call &c : calls()) {
            if (is_store_request(c.code)) {
                out.push_back(std::move(c));
            }
        }
        return out;
    }
    // Opens and closes of node N.
    int node_events(uint32_t code, int node) const {
        int n = 0;
        for (const Call &c : calls()) {
            n += c.code == code && c.node == node;
        }
        return n;
    }
    void set_json(const std::string &path, const std::string &json) {
        // A fatal failure leaves this helper only; the calling test runs on.
        ASSERT_EQ(zcdsim_set_json(path.c_str(), json.c_str()), 0) << path << " = " << json;
    }
    std::string get_json(const std::string &path) const {
        char buffer[4096] = {};
        if (zcdsim_get_json(path.c_str(), buffer, sizeof buffer) != 0) {
            return "";
        }
        return buffer;
    }
    // The nodes stay in place; they merely report a different interface version.
    static void driver_off() { zcdsim_set_interface_version(ZCDSIM_ALL_NODES, 63, 6); }
    static void driver_on() { zcdsim_set_interface_version(ZCDSIM_ALL_NODES, 63, 5); }
};

}  // namespace pps_test
