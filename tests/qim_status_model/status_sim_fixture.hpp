// Fixture of the report model's tests against the simulated cards: the library started for
// ordinary use (no access code, as the utility runs), dates in UTC, and helpers that hold a
// values array or a report and free it afterwards.
#pragma once

#include <gtest/gtest.h>

#include <zarn/zarn.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "field_tables.hpp"
#include "status_report.hpp"
#include "value_text.hpp"
#include "zcdsim_fixture.hpp"

namespace qim::test {

// Request codes the tests look for, as the driver fixes them.
namespace code {
inline constexpr std::uint32_t pci_location = 0x80186810;      // 'h'16
inline constexpr std::uint32_t status = 0xc0286815;            // 'h'21
inline constexpr std::uint32_t device_info = 0xc388681b;       // 'h'27
inline constexpr std::uint32_t firmware = 0x80186820;          // 'h'32
inline constexpr std::uint32_t throttling = 0x80286828;        // 'h'40
inline constexpr std::uint32_t usage = 0xc058682b;             // 'h'43
inline constexpr std::uint32_t sensor = 0xc0196834;            // 'h'52
inline constexpr std::uint32_t param_get = 0xe2c06836;         // 'h'54
inline constexpr std::uint32_t format_query = 0xc038684a;      // 'h'74
inline constexpr std::uint32_t format_info = 0xc030684d;       // 'h'77
inline constexpr std::uint32_t pcie_link = 0x80686861;         // 'h'97
inline constexpr std::uint32_t timestamps = 0x80106874;        // 'h'116
inline constexpr std::uint32_t write_regulation = 0x80606886;  // 'h'134
inline constexpr std::uint32_t fpga_versions = 0x8010689d;     // 'h'157
}  // namespace code

// A values array of one kind, freed with the test.
template <std::size_t N>
struct values_array {
    char *slots[N] = {};
    ~values_array() { free_field_values(slots, N); }
    const char *operator[](std::size_t i) const { return slots[i]; }
};

// The index of a field by name (the test fails when there is none).
inline std::size_t field_index(const field_table &table, const char *name) {
    for (std::size_t i = 0; i < table.count; ++i) {
        if (std::string(table.rows[i].name) == name)
            return i;
    }
    ADD_FAILURE() << "no field " << name;
    return 0;
}

// The text stored for a field, or "(null)" for an absent one.
inline std::string text_of(char *const *values, const field_table &table, const char *name) {
    const char *text = values[field_index(table, name)];
    return text != nullptr ? text : "(null)";
}

class StatusSim : public zcdsim::test::SimTest {
  protected:
    void SetUp() override {
        SimTest::SetUp();
        const char *tz = std::getenv("TZ");
        had_tz_ = tz != nullptr;
        saved_tz_ = had_tz_ ? tz : "";
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        qim_error_t err{};
        ASSERT_EQ(zarn_init(0, &err), 0u) << err.message;
        clear_log();
    }

    void TearDown() override {
        free_status_report(&report_, true);
        for (zarn_handle_t *&h : handles_)
            zarn_destroy(&h, nullptr);
        handles_.clear();
        zarn_fini();
        if (had_tz_) {
            ::setenv("TZ", saved_tz_.c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
        SimTest::TearDown();
    }

    // A device handle for /dev/zcd<node>, destroyed with the test.
    zarn_handle_t *device(int node) {
        qim_error_t err{};
        zarn_handle_t *h = nullptr;
        const std::string path = "/dev/zcd" + std::to_string(node);
        EXPECT_EQ(zarn_kiv_create_by_name(path.c_str(), &h, &err), 0u) << err.message;
        handles_.push_back(h);
        return h;
    }

    // The adapter handle of a device, destroyed with the test.
    zarn_handle_t *adapter_of(zarn_handle_t *device) {
        qim_error_t err{};
        zarn_handle_t *h = nullptr;
        EXPECT_EQ(zarn_adapter_create(device, &h, &err), 0u) << err.message;
        handles_.push_back(h);
        return h;
    }

    // Changes a value of the simulated system's state document.
    static void set_state(const char *path, const char *json) {
        ASSERT_EQ(zcdsim_set_json(path, json), 0) << path;
    }

    // Requests logged on NODE with CODE (and, when given, the first word of the record).
    int count_requests(int node, std::uint32_t request, int selector = -1) const {
        int n = 0;
        for (const auto &c : calls()) {
            if (c.node != node || c.code != request)
                continue;
            if (selector >= 0 && (c.in.empty() || c.in[0] != selector))
                continue;
            ++n;
        }
        return n;
    }

    status_report *report_ = nullptr;
    std::vector<zarn_handle_t *> handles_;

  private:
    bool had_tz_ = false;
    std::string saved_tz_;
};

}  // namespace qim::test
