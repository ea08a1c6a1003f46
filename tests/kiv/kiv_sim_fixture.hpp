// Fixture of the device kind's tests against the simulated cards: the library started
// (unlocked with the installation's access code unless a test locks it), handles destroyed
// and the library shut down after each test, and the request log filtered down to the
// requests that attribute groups send.
#pragma once

#include <gtest/gtest.h>

#include <zarn/zarn.h>

#include <vector>

#include "zarn_build_config.h"
#include "zcdsim_fixture.hpp"

namespace kiv_test {

// Request codes the tests look for, as the driver fixes them.
namespace code {
inline constexpr std::uint32_t channel_info = 0xc0f06801;      // 'h'1
inline constexpr std::uint32_t leb_info = 0x40706805;          // 'h'5
inline constexpr std::uint32_t channel_lock = 0x4004680b;      // 'h'11
inline constexpr std::uint32_t channel_unlock = 0x4004680c;    // 'h'12
inline constexpr std::uint32_t pci_location = 0x80186810;      // 'h'16
inline constexpr std::uint32_t beacon = 0xc0086811;            // 'h'17
inline constexpr std::uint32_t status = 0xc0286815;            // 'h'21
inline constexpr std::uint32_t api_version = 0x80086817;       // 'h'23
inline constexpr std::uint32_t power_thermal = 0x80486819;     // 'h'25
inline constexpr std::uint32_t device_info = 0xc388681b;       // 'h'27
inline constexpr std::uint32_t leb_totals = 0xc050681c;        // 'h'28
inline constexpr std::uint32_t nand_id = 0x8010681d;           // 'h'29
inline constexpr std::uint32_t node_kind = 0xc058681f;         // 'h'31
inline constexpr std::uint32_t firmware = 0x80186820;          // 'h'32
inline constexpr std::uint32_t read_ident = 0x44206826;        // 'h'38
inline constexpr std::uint32_t throttling = 0x80286828;        // 'h'40
inline constexpr std::uint32_t usage = 0xc058682b;             // 'h'43
inline constexpr std::uint32_t driver_version = 0x84286832;    // 'h'50
inline constexpr std::uint32_t sensor = 0xc0196834;            // 'h'52
inline constexpr std::uint32_t param_get = 0xe2c06836;         // 'h'54
inline constexpr std::uint32_t param_set = 0x50e06837;         // 'h'55
inline constexpr std::uint32_t ident_areas = 0x8080683f;       // 'h'63
inline constexpr std::uint32_t format_query = 0xc038684a;      // 'h'74
inline constexpr std::uint32_t format_info = 0xc030684d;       // 'h'77
inline constexpr std::uint32_t pcie_link = 0x80686861;         // 'h'97
inline constexpr std::uint32_t pcie_errors = 0x80306862;       // 'h'98
inline constexpr std::uint32_t groomer = 0x80306863;           // 'h'99
inline constexpr std::uint32_t good_lebs = 0xc0106872;         // 'h'114
inline constexpr std::uint32_t nv_flags = 0x80086873;          // 'h'115
inline constexpr std::uint32_t timestamps = 0x80106874;        // 'h'116
inline constexpr std::uint32_t lifetime_get = 0x80106884;      // 'h'132
inline constexpr std::uint32_t lifetime_set = 0x40106885;      // 'h'133
inline constexpr std::uint32_t write_regulation = 0x80606886;  // 'h'134
inline constexpr std::uint32_t smp_versions = 0x80186892;      // 'h'146
inline constexpr std::uint32_t fpga_versions = 0x8010689d;     // 'h'157
}  // namespace code

class KivSim : public zcdsim::test::SimTest {
  protected:
    void SetUp() override {
        SimTest::SetUp();
        unlock(true);
    }

    void TearDown() override {
        for (zarn_handle_t *&h : handles_) {
            if (h != nullptr) {
                zarn_destroy(&h, nullptr);
            }
        }
        handles_.clear();
        zarn_fini();
        SimTest::TearDown();
    }

    // Starts the library unlocked (restricted attributes answer) or locked.
    void unlock(bool unlocked) {
        qim_error_t e;
        ASSERT_EQ(zarn_init(unlocked ? ZARN_ACCESS_CODE : 0u, &e), 0u) << e.message;
        clear_log();
    }

    // A device handle of NODE by index, destroyed after the test.
    zarn_handle_t *device(std::uint32_t node) {
        zarn_handle_t *h = nullptr;
        qim_error_t e;
        EXPECT_EQ(zarn_kiv_create_by_index(node, &h, &e), 0u) << e.message;
        keep(h);
        return h;
    }

    // Hands a handle to the fixture for destruction.
    void keep(zarn_handle_t *h) {
        if (h != nullptr) {
            handles_.push_back(h);
        }
    }

    // Drops a kept handle from the fixture's list (the test destroyed it).
    void forget(zarn_handle_t *h) {
        for (zarn_handle_t *&kept : handles_) {
            if (kept == h) {
                kept = nullptr;
            }
        }
    }

    // The logged requests without the node opens and closes.
    std::vector<std::uint32_t> requests() const {
        std::vector<std::uint32_t> out;
        for (const std::uint32_t c : codes()) {
            if (c != ZCDSIM_OP_OPEN && c != ZCDSIM_OP_CLOSE) {
                out.push_back(c);
            }
        }
        return out;
    }

    // How often CODE was logged.
    std::size_t count(std::uint32_t c) const {
        std::size_t n = 0;
        for (const std::uint32_t logged : codes()) {
            n += logged == c ? 1 : 0;
        }
        return n;
    }

    static void set_json(const char *path, const char *json) {
        ASSERT_EQ(zcdsim_set_json(path, json), 0) << path << " = " << json;
    }

  private:
    std::vector<zarn_handle_t *> handles_;
};

}  // namespace kiv_test
