// A simulated card for the XMEGA programmers: the PDI bridge's part (instance 0, the controller
// micro-controller) and the adapter micro-controller's part behind the link (instance 1), with
// images built from sections.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "link_sim_fixture.hpp"
#include "pdi_control.h"
#include "zarn/handles/update/pdi_lock.hpp"

namespace zarn::test {

using bytes = std::vector<uint8_t>;

struct xmega_section_spec {
    uint32_t kind;
    bytes data;
    uint32_t offset_override = 0;  // 0: where the builder puts it
    uint32_t length_override = 0;
};

inline void put32(bytes &b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        b[at + i] = static_cast<uint8_t>(v >> (8 * i));
    }
}

// An image with SECTIONS, their data after a 132-byte header area.
inline bytes image_of(const std::vector<xmega_section_spec> &sections, uint32_t version = 1) {
    bytes b(132, 0);
    put32(b, 0, version);
    put32(b, 8, static_cast<uint32_t>(sections.size()));
    for (size_t i = 0; i < sections.size(); ++i) {
        const xmega_section_spec &s = sections[i];
        const uint32_t at = static_cast<uint32_t>(b.size());
        b.insert(b.end(), s.data.begin(), s.data.end());
        put32(b, 12 + 12 * i, s.kind);
        put32(b, 16 + 12 * i, s.offset_override ? s.offset_override : at);
        put32(b, 20 + 12 * i,
              s.length_override ? s.length_override : static_cast<uint32_t>(s.data.size()));
    }
    return b;
}

inline bytes pattern(size_t n, uint8_t seed) {
    bytes b(n);
    for (size_t i = 0; i < n; ++i) {
        b[i] = static_cast<uint8_t>(seed + i * 7);
    }
    return b;
}

class PdiSimTest : public LinkSimTest {
  protected:
    void TearDown() override {
        if (device_ != nullptr) {
            for (int instance = 0; instance < 2; ++instance) {
                const zcdsim_pdi_stats s = part_stats(instance);
                EXPECT_EQ(s.protocol_errors, 0u) << s.last_protocol_error;
            }
        }
        pdi_lock_destroy();
        LinkSimTest::TearDown();
    }

    // The parts' configuration (the card's "pdi" object), before the first access.
    static void configure_pdi(const std::string &json) {
        ASSERT_EQ(zcdsim_set_json("nodes.0.card.pdi", json.c_str()), 0) << json;
    }

    static zcdsim_pdi_stats part_stats(int instance) {
        zcdsim_pdi_stats s{};
        EXPECT_EQ(zcdsim_pdi_get_stats(0, instance, &s), 0);
        return s;
    }

    static std::vector<zcdsim_pdi_op> ops(int instance) {
        std::vector<zcdsim_pdi_op> out(4096);
        size_t n = 0;
        EXPECT_EQ(zcdsim_pdi_ops(0, instance, out.data(), out.size(), &n), 0);
        out.resize(n);
        return out;
    }

    // The logged operations of KIND, by address.
    static std::vector<uint32_t> addresses(int instance, uint32_t kind) {
        std::vector<uint32_t> out;
        for (const auto &o : ops(instance)) {
            if (o.kind == kind) {
                out.push_back(o.address);
            }
        }
        return out;
    }

    static std::vector<uint32_t> kinds(int instance) {
        std::vector<uint32_t> out;
        for (const auto &o : ops(instance)) {
            out.push_back(o.kind);
        }
        return out;
    }

    static bytes memory(int instance, uint32_t address, size_t len) {
        bytes b(len);
        EXPECT_EQ(zcdsim_pdi_memory(0, instance, address, b.data(), len), 0);
        return b;
    }
};

}  // namespace zarn::test
