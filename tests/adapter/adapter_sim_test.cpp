// Adapters against the simulated system: the adapters of two devices on one board, each
// attribute group decoded from what the board reports (zeros and invalid answers included),
// the identification fallback to the second area, and the bandwidth classification.
#include <gtest/gtest.h>

#include <zarn/zarn.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "zarn/handles/adapter_handle.hpp"
#include "zcdsim_fixture.hpp"

namespace {

// inject and fail pick the answer to change by one of these codes, and count compares them with
// the codes in the simulator's log, so a code that differs from what the library sends would leave
// a count at 0.
constexpr std::uint32_t power_thermal_code = 0x80486819, smp_code = 0x80186892,
                        pcie_link_code = 0x80686861, ident_areas_code = 0x8080683f,
                        read_ident_code = 0x44206826;

// Handles made through device and adapter_of belong to the fixture, which destroys them before the
// simulated system goes down. A test that destroys a handle itself has to create it directly, or
// it would be destroyed twice.
class AdapterSim : public zcdsim::test::SimTest {
  public:
    // Bytes over the card's answer to CODE on node 0.
    void inject(std::uint32_t code, std::uint32_t offset, const std::vector<std::uint8_t> &bytes) {
        // The method is public because the rows call it through an AdapterSim reference: the test
        // body is a member of a derived class, and protected access through a base reference does
        // not compile.
        answer(0, code, offset, bytes);
    }

  protected:
    void TearDown() override {
        // The handles go in creation order, so a device is destroyed before the adapter made from
        // it. A failed creation leaves a null entry, for which zarn_destroy answers an error code
        // that is ignored here.
        for (zarn_handle_t *h : owned_) {
            zarn_destroy(&h, nullptr);
        }
        SimTest::TearDown();
    }
    zarn_handle_t *device(std::uint32_t index) {
        zarn_handle_t *h = nullptr;
        EXPECT_EQ(zarn_kiv_create_by_index(index, &h, nullptr), 0u);
        owned_.push_back(h);
        return h;
    }
    zarn_handle_t *adapter_of(zarn_handle_t *dev) {
        zarn_handle_t *a = nullptr;
        qim_error_t err;
        EXPECT_EQ(zarn_adapter_create(dev, &a, &err), 0u) << err.message;
        owned_.push_back(a);
        return a;
    }
    int count(std::uint32_t code) const {
        int n = 0;
        for (std::uint32_t c : codes()) {
            n += c == code ? 1 : 0;
        }
        return n;
    }
    std::vector<zarn_handle_t *> owned_;
};

TEST_F(AdapterSim, TwoDevicesOnOneBoardShareTheirAdapter) {
    zarn_handle_t *first = adapter_of(device(0));
    zarn_handle_t *second = adapter_of(device(1));
    zarn_handle_t *other = adapter_of(device(2));
    qim_error_t err;
    EXPECT_STREQ(zarn_serial_number(first, &err), "AD1411Z0001");
    EXPECT_STREQ(zarn_serial_number(second, &err), "AD1411Z0001");
    EXPECT_STREQ(zarn_serial_number(other, &err), "AD1411Z0002");
    EXPECT_STREQ(zarn_product_name(first, &err), "Kivara Duo Adapter");
    EXPECT_EQ(zarn_num_expected_kiv(first, &err), 2u);
    EXPECT_EQ(zarn_num_expected_kiv(other, &err), 1u);
    // Equality follows from the serial number and not from the handle: first and second both read
    // AD1411Z0001, while AD1411Z0001 sorts before AD1411Z0002 and gives a negative result.
    EXPECT_EQ(zarn_compare_adapter(first, second), 0);
    EXPECT_LT(zarn_compare_adapter(first, other), 0);
    EXPECT_EQ(zarn_compare_adapter(first, first), 0);
    EXPECT_GT(zarn_compare_adapter(other, nullptr), 0);  // a null handle reads as ""
}

TEST_F(AdapterSim, AdapterOutlivesItsDeviceHandle) {
    zarn_handle_t *dev = nullptr;
    // Created without device(), because the test destroys the handle itself. The serial number is
    // first asked for after that, so the adapter has to answer it without its device handle.
    ASSERT_EQ(zarn_kiv_create_by_index(2, &dev, nullptr), 0u);
    zarn_handle_t *a = adapter_of(dev);
    zarn_destroy(&dev, nullptr);
    EXPECT_STREQ(zarn_serial_number(a, nullptr), "AD1411Z0002");
}

// One row: what the board reports (a section of adapter 0, or bytes over the card's answer)
// and what the adapter of device 0 must then answer.
struct Row {
    const char *name;
    std::function<void(AdapterSim &)> setup;
    std::function<void(zarn_handle_t *)> check;
};

void section(const char *name, const char *json) {
    ASSERT_EQ(zcdsim_set_json((std::string("adapters.0.") + name).c_str(), json), 0);
}

TEST_F(AdapterSim, EachGroupDecodesWhatTheBoardReports) {
    const std::vector<Row> rows = {
        {"power limit 25000 mW",
         [](AdapterSim &) { section("external_power", R"({"valid": 1, "limit_mw": 25000})"); },
         [](zarn_handle_t *a) {
             EXPECT_FLOAT_EQ(zarn_power_limit_watts(a, nullptr), 25.0f);
             EXPECT_TRUE(zarn_has_power_limit_watts(a, nullptr));
         }},
        {"power limit 0",
         [](AdapterSim &) {
             section("external_power", R"({"valid": 1, "limit_mw": 0, "override": 1})");
         },
         [](zarn_handle_t *a) {
             qim_error_t err;
             // A limit of 0 counts as not reported although the section is valid; the other
             // attributes checked below stay available.
             EXPECT_FALSE(zarn_has_power_limit_watts(a, &err));
             EXPECT_EQ(err.code, ZARN_ERR_NOT_AVAILABLE);
             EXPECT_TRUE(zarn_has_external_power_connected(a, nullptr));
             EXPECT_TRUE(zarn_external_power_override(a, nullptr));
             EXPECT_TRUE(zarn_has_power_monitor_enabled(a, nullptr));
         }},
        {"monitor enabled but absent",
         [](AdapterSim &) {
             section("external_power",
                     R"({"valid": 1, "monitor_present": 0, "monitor_enabled": 1})");
         },
         [](zarn_handle_t *a) {
             EXPECT_TRUE(zarn_has_power_monitor_enabled(a, nullptr));
             // The getter wants the monitor present as well as enabled: enabled 1 with present 0
             // reads false, yet the value counts as available.
             EXPECT_FALSE(zarn_power_monitor_enabled(a, nullptr));
         }},
        {"power information invalid",
         [](AdapterSim &) { section("external_power", R"({"valid": 0, "connected": 1})"); },
         [](zarn_handle_t *a) {
             qim_error_t err;
             EXPECT_FALSE(zarn_has_external_power_connected(a, &err));
             EXPECT_EQ(err.code, ZARN_ERR_NOT_AVAILABLE);
             EXPECT_FALSE(zarn_has_power_monitor_enabled(a, nullptr));
         }},
        {"error flags outside the four kinds",
         [](AdapterSim &) { section("pcie_errors", R"({"flags": 65536, "valid": 1})"); },
         [](zarn_handle_t *a) {
             // 65536 is bit 16, which belongs to none of the four kinds: the summary still turns
             // true, while the four kinds read false.
             EXPECT_TRUE(zarn_has_pcie_errors(a, nullptr));
             EXPECT_FALSE(zarn_has_pcie_correctable_errors(a, nullptr));
             EXPECT_FALSE(zarn_has_pcie_nonfatal_errors(a, nullptr));
             EXPECT_FALSE(zarn_has_pcie_fatal_errors(a, nullptr));
             EXPECT_FALSE(zarn_has_pcie_unrecognized_reqs(a, nullptr));
             // The doubled has asks whether the attribute has_pcie_fatal_errors is available; it
             // is, with the value false.
             EXPECT_TRUE(zarn_has_has_pcie_fatal_errors(a, nullptr));
         }},
        {"correctable and fatal",
         [](AdapterSim &) { section("pcie_errors", R"({"flags": 5, "valid": 1})"); },
         [](zarn_handle_t *a) {
             EXPECT_TRUE(zarn_has_pcie_errors(a, nullptr));
             EXPECT_TRUE(zarn_has_pcie_correctable_errors(a, nullptr));
             // 5 is 1 + 4, so bits 0 and 2 are set for correctable and fatal, and bit 1, the
             // nonfatal one, is clear.
             EXPECT_FALSE(zarn_has_pcie_nonfatal_errors(a, nullptr));
             EXPECT_TRUE(zarn_has_pcie_fatal_errors(a, nullptr));
         }},
        {"error flags invalid",
         [](AdapterSim &) { section("pcie_errors", R"({"flags": 5, "valid": 0})"); },
         [](zarn_handle_t *a) { EXPECT_FALSE(zarn_has_has_pcie_errors(a, nullptr)); }},
        {"bus power readings",
         [](AdapterSim &s) {
             // +18 bus voltage, +24 raw peak current; every other reading 0.
             std::vector<std::uint8_t> bus(26, 0);
             // Little-endian millivolts: 12050 is 0x2f12, so byte 0 is 0x12 and byte 1 is 0x2f,
             // read back as 12.05 V.
             bus[0] = 12050 & 0xff;
             bus[1] = 12050 >> 8;
             const std::vector<std::uint8_t> peak = AdapterSim::le32(40000);
             // The vector starts at offset 18 of the answer, so index 6 is offset 24. Its 26 bytes
             // cover offsets 18 to 43, which zeroes the other readings there.
             std::copy(peak.begin(), peak.end(), bus.begin() + 6);
             s.inject(power_thermal_code, 18, bus);
         },
         [](zarn_handle_t *a) {
             EXPECT_FLOAT_EQ(zarn_bus_volts(a, nullptr), 12.05f);
             EXPECT_FLOAT_EQ(zarn_bus_peak_amps(a, nullptr), 2.0f);
             EXPECT_FALSE(zarn_has_bus_amps(a, nullptr));  // readings of 0
             EXPECT_FALSE(zarn_has_bus_watts(a, nullptr));
             EXPECT_FALSE(zarn_has_bus_min_volts(a, nullptr));
         }},
        {"application version bytes",
         [](AdapterSim &s) {
             s.inject(smp_code, 1, {1, 0, 0, 0, 0, 0, 0, 0, 0, 4, 3, 2, 1});
         },
         [](zarn_handle_t *a) {
             EXPECT_STREQ(zarn_smp_app_version(a, nullptr), "1.2.3.4");
             EXPECT_EQ(zarn_smp_app_major_ver(a, nullptr), 1u);
             EXPECT_EQ(zarn_smp_app_nano_ver(a, nullptr), 4u);
         }},
        {"versions invalid", [](AdapterSim &) { section("smp", R"({"valid": 0})"); },
         [](zarn_handle_t *a) { EXPECT_FALSE(zarn_has_smp_app_version(a, nullptr)); }},
        {"8 GT/s on 8 lanes for two devices",
         [](AdapterSim &) {
             section("pcie_link",
                     R"({"valid": 1, "speed_code": 3, "lanes": 8, "slot_power_mw": 75000})");
         },
         [](zarn_handle_t *a) {
             // 8 GT/s with 128b/130b coding: 8000 * 8 lanes / 8 bits * 128 / 130 = 7876.92 MB/s.
             EXPECT_NEAR(zarn_pcie_bandwidth_mbps(a, nullptr), 7876.92, 0.01);
             EXPECT_EQ(zarn_pcie_bandwidth_compatibility(a, nullptr), 2u);
             // The speed getter answers an enumerated value, 2 for speed code 3, and not the rate
             // in GT/s.
             EXPECT_EQ(zarn_pcie_link_speed_gtps(a, nullptr), 2u);
             EXPECT_EQ(zarn_pcie_link_lanes(a, nullptr), 8u);
             EXPECT_FLOAT_EQ(zarn_pcie_slot_power_watts(a, nullptr), 75.0f);
         }},
        {"2.5 GT/s on 2 lanes for two devices",
         [](AdapterSim &) { section("pcie_link", R"({"valid": 1, "speed_code": 1, "lanes": 2})"); },
         [](zarn_handle_t *a) {
             // 2.5 GT/s with 8b/10b coding carries 250 MB/s on a lane, so 500 MB/s for two lanes
             // that two devices share.
             EXPECT_EQ(zarn_pcie_bandwidth_compatibility(a, nullptr), 1u);  // only the minimum
         }},
        {"unknown speed code",
         [](AdapterSim &) { section("pcie_link", R"({"valid": 1, "speed_code": 7, "lanes": 8})"); },
         [](zarn_handle_t *a) {
             // An unknown code takes away the speed; the lane count from the same answer stays
             // available.
             EXPECT_FALSE(zarn_has_pcie_link_speed_gtps(a, nullptr));
             EXPECT_EQ(zarn_pcie_link_lanes(a, nullptr), 8u);
         }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // start() comes before each setup, so a row changes a freshly started system, and the
        // handles follow after the setup so that they load what it put there.
        start();
        row.setup(*this);
        zarn_handle_t *a = adapter_of(device(0));
        row.check(a);
    }
}

TEST_F(AdapterSim, LinkInvalidLoadsOnlyTheIdentification) {
    section("pcie_link", R"({"valid": 0, "speed_code": 3, "lanes": 8})");
    zarn_handle_t *a = adapter_of(device(0));
    clear_log();
    qim_error_t err;
    EXPECT_FALSE(zarn_has_pcie_link_lanes(a, &err));
    EXPECT_EQ(err.code, ZARN_ERR_NOT_AVAILABLE);
    EXPECT_FALSE(zarn_has_pcie_bandwidth_mbps(a, nullptr));
    EXPECT_FALSE(zarn_has_pcie_bandwidth_compatibility(a, nullptr));
    EXPECT_FALSE(zarn_has_pcie_slot_power_watts(a, nullptr));
    // Four availability tests of link attributes cost one request: the first one records the
    // group's status and the others answer from it.
    EXPECT_EQ(count(pcie_link_code), 1);
    EXPECT_EQ(count(ident_areas_code), 1);
    EXPECT_TRUE(zarn_has_serial_number(a, nullptr));  // loaded as a side effect
    EXPECT_EQ(count(ident_areas_code), 1);
}

TEST_F(AdapterSim, SecondAreaFailureIsTheGroupStatus) {
    // The first area names the product but holds no serial number, so the reading goes on to the
    // second area, whose errno 5 (EIO) becomes the status of the whole group.
    ASSERT_EQ(zcdsim_set_json("nodes.0.card.ident.areas", R"([
        {"records": [{"kind": 1, "elements": [{"tag": 1, "text": "Lonely Adapter"}]}]},
        {"errno": 5}])"),
              0);
    zarn_handle_t *a = adapter_of(device(0));
    qim_error_t err;
    EXPECT_FALSE(zarn_has_product_name(a, &err));
    EXPECT_EQ(err.code, ZARN_ERR_DEVICE_IO_FAILED) << err.message;
    EXPECT_EQ(count(read_ident_code), 2);
    // What the first area gave stays stored.
    const char *name = nullptr;
    // read_string_value looks at the stored value without the group's status, which is why the
    // name is found although the availability test above answers false.
    ASSERT_TRUE(zarn::handle_from_opaque(a)->read_string_value(ZARN_FIELD_PRODUCT_NAME, &name));
    EXPECT_STREQ(name, "Lonely Adapter");
}

TEST_F(AdapterSim, SerialNumberInTheFirstAreaEndsTheReading) {
    zarn_handle_t *a = adapter_of(device(0));
    clear_log();
    EXPECT_STREQ(zarn_board_name(a, nullptr), "kivara-duo-carrier");
    EXPECT_EQ(count(read_ident_code), 1);
}

TEST_F(AdapterSim, FailuresOfTheDevice) {
    // A device that cannot be opened: the open's code, the caller's pointer unchanged.
    zarn_handle_t *dev = device(0);
    ASSERT_EQ(zcdsim_set_node_open_errno(0, EACCES), 0);
    zarn_handle_t *untouched = dev;
    qim_error_t err;
    EXPECT_EQ(zarn_adapter_create(dev, &untouched, &err), 3u);
    EXPECT_EQ(untouched, dev);
    ASSERT_EQ(zcdsim_set_node_open_errno(0, 0), 0);

    // A failing request is kept as its group's status until the cache is cleared.
    zarn_handle_t *a = adapter_of(dev);
    fail(0, power_thermal_code, EIO, 1);
    EXPECT_FALSE(zarn_has_bus_volts(a, &err));
    EXPECT_EQ(err.code, ZARN_ERR_DEVICE_IO_FAILED);
    // Bus watts belongs to the same group and answers from the stored failure, so the count stays
    // at 1. The injected fault covers one request, and after the cache is cleared the next one
    // succeeds.
    EXPECT_FALSE(zarn_has_bus_watts(a, &err));
    EXPECT_EQ(count(power_thermal_code), 1);
    EXPECT_EQ(zarn_clear_cache(a, nullptr), 0u);
    EXPECT_TRUE(zarn_has_bus_volts(a, nullptr));

    // The adapter's own getters on a device handle: 20 and false.
    EXPECT_FLOAT_EQ(zarn_power_limit_watts(dev, &err), 0.0f);
    EXPECT_EQ(err.code, ZARN_ERR_METHOD_NOT_SUPPORTED);
    EXPECT_FALSE(zarn_has_power_limit_watts(dev, &err));
}

}  // namespace
