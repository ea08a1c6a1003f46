// A driver request that succeeds may answer any non-negative value. For every request whose
// answer feeds a device, adapter or VSU attribute (or a VSU operation), the table runs the
// reader three times on fresh handles: with the model's own answer, with the same answer
// and a positive request result, and with the request failing. The positive result must
// give exactly what the plain answer gives; the failure must not.
#include <gtest/gtest.h>

#include <zarn/zarn.h>

#include <cerrno>
#include <cstdint>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "kiv_sim_fixture.hpp"

using namespace kiv_test;

namespace {

using reading = std::optional<std::string>;

// Request codes this table scripts beyond the fixture's.
inline constexpr std::uint32_t mel_query = 0xc008680e;        // 'h'14
inline constexpr std::uint32_t reserve_query = 0x4010686e;    // 'h'110
inline constexpr std::uint32_t leb_erase_count = 0x80106888;  // 'h'136
inline constexpr std::uint32_t vsu_delete = 0x400868e9;       // 'h'233
inline constexpr std::uint32_t vsu_info = 0xc14868ea;         // 'h'234
inline constexpr std::uint32_t vsu_next = 0xc01068eb;         // 'h'235
inline constexpr std::uint32_t vsu_erase = 0xc00868ec;        // 'h'236
inline constexpr std::uint32_t vsu_sector_use = 0x801868ed;   // 'h'237

template <typename T>
std::string text_of(T value) {
    std::ostringstream out;
    out << +value;
    return out.str();
}
std::string text_of(const char *value) {
    return value != nullptr ? value : "(null)";
}

#define READ(has, get)                     \
    [](zarn_handle_t *h) -> reading {      \
        qim_error_t e;                     \
        if (h == nullptr || !has(h, &e)) { \
            return std::nullopt;           \
        }                                  \
        return text_of(get(h, &e));        \
    }

enum class kind { device, adapter, vsu };

struct positive_case {
    const char *what;
    kind on;
    std::uint32_t request;
    std::function<reading(zarn_handle_t *)> read;
    std::vector<std::uint8_t> bytes = {};  // answered over the model's answer in every run
    int failure = EIO;
};

// Runs a VSU operation on the first VSU: its code as text, nothing when it failed.
template <qim_error_code_t (*op)(zarn_handle_t *, qim_error_t *)>
reading vsu_operation(zarn_handle_t *vsu) {
    qim_error_t e;
    if (vsu == nullptr || op(vsu, &e) != 0) {
        return std::nullopt;
    }
    return std::string("done");
}

// The number of VSUs a walk of the device finds, with the first one's numeric id.
reading vsu_walk(zarn_handle_t *device) {
    zarn_handle_t *cursor = nullptr;
    qim_error_t e;
    int found = 0;
    std::string first;
    while (zarn_vsu_iterate(device, &cursor, true, &e)) {
        if (found++ == 0 && zarn_has_numeric_id(cursor, &e)) {
            first = text_of(zarn_numeric_id(cursor, &e));
        }
    }
    if (found == 0) {
        return std::nullopt;
    }
    return std::to_string(found) + " from " + first;
}

reading selected_leb(zarn_handle_t *device, bool erase_count) {
    qim_error_t e;
    if (zarn_set_selected_leb(device, 3, &e) != 0) {
        return std::nullopt;
    }
    if (erase_count) {
        return READ(zarn_has_selected_leb_erase_count, zarn_selected_leb_erase_count)(device);
    }
    return READ(zarn_has_selected_leb_bad, zarn_selected_leb_bad)(device);
}

reading reserve(zarn_handle_t *device) {
    const reading pct = READ(zarn_has_reserve_space_pct, zarn_reserve_space_pct)(device);
    const reading status = READ(zarn_has_reserve_status, zarn_reserve_status)(device);
    if (!pct || !status) {
        return std::nullopt;
    }
    return *pct + " % status " + *status;
}

const std::vector<positive_case> &cases() {
    static const std::vector<positive_case> all = {
        // device: the values derived from requests of their own
        {"fresh alert query",
         kind::device,
         code::sensor,
         READ(zarn_has_current_warnings, zarn_current_warnings),
         {0x10, 0, 0, 0}},
        {"event log for bad LEBs", kind::device, mel_query,
         [](zarn_handle_t *h) { return selected_leb(h, false); }},
        {"erase-count table", kind::device, leb_erase_count,
         [](zarn_handle_t *h) { return selected_leb(h, true); }},
        {"LEB mapping", kind::device, code::leb_info, READ(zarn_has_leb_mapping, zarn_leb_mapping)},
        {"reserve: channel information", kind::device, code::channel_info, reserve},
        {"reserve: reserve query", kind::device, reserve_query, reserve},
        // adapter groups
        {"external power", kind::adapter, code::device_info,
         READ(zarn_has_external_power_connected, zarn_external_power_connected)},
        {"PCIe errors", kind::adapter, code::pcie_errors,
         READ(zarn_has_has_pcie_errors, zarn_has_pcie_errors)},
        {"bus power", kind::adapter, code::power_thermal, READ(zarn_has_bus_volts, zarn_bus_volts)},
        {"identification areas", kind::adapter, code::ident_areas,
         READ(zarn_has_qim_serial_number, zarn_qim_serial_number)},
        {"identification blob", kind::adapter, code::read_ident,
         READ(zarn_has_qim_serial_number, zarn_qim_serial_number)},
        {"SMP versions", kind::adapter, code::smp_versions,
         READ(zarn_has_smp_app_version, zarn_smp_app_version)},
        {"PCIe link", kind::adapter, code::pcie_link,
         READ(zarn_has_pcie_link_speed_gtps, zarn_pcie_link_speed_gtps)},
        // VSUs: the walk, the groups and the operations
        {"VSU walk", kind::device, vsu_next, vsu_walk, {}, ENOENT},
        {"VSU information", kind::vsu, vsu_info, READ(zarn_has_device_name, zarn_device_name)},
        {"VSU state", kind::vsu, code::status, READ(zarn_has_vsu_state, zarn_vsu_state)},
        {"VSU sector use", kind::vsu, vsu_sector_use,
         READ(zarn_has_in_use_physical_sectors, zarn_in_use_physical_sectors)},
        {"VSU erase", kind::vsu, vsu_erase, vsu_operation<zarn_vsu_erase>},
        {"VSU delete", kind::vsu, vsu_delete, vsu_operation<zarn_vsu_delete>},
    };
    return all;
}

class PositiveAnswer : public KivSim {
  protected:
    // The handle the case reads, on fresh handles (nothing cached).
    zarn_handle_t *subject(kind on) {
        zarn_handle_t *dev = device(0);
        qim_error_t e;
        if (on == kind::adapter) {
            zarn_handle_t *adapter = nullptr;
            zarn_adapter_create(dev, &adapter, &e);
            keep(adapter);
            return adapter;
        }
        if (on == kind::vsu) {
            zarn_handle_t *vsu = nullptr;
            if (!zarn_vsu_iterate(dev, &vsu, true, &e)) {
                return nullptr;
            }
            keep(vsu);
            return vsu;
        }
        return dev;
    }

    // One VSU, put back for every run (the delete case removes it).
    reading run(const positive_case &c, int err, int32_t result) {
        set_json("nodes.0.card.vsus", R"({"list":[{"id":4,"kind":1,
            "uuid":"5f1c2a7e-0b3d-4e8a-9c61-000000000004","sector_count":1000,
            "sector_bytes":512,"name":"qima"}]})");
        zcdsim_clear_faults();
        answer(0, c.request, 0, c.bytes, err, -1, result);
        return c.read(subject(c.on));
    }
};

TEST_F(PositiveAnswer, CountsAsSuccessAndGivesTheSameValues) {
    for (const positive_case &c : cases()) {
        SCOPED_TRACE(c.what);
        const reading plain = run(c, 0, 0);
        ASSERT_TRUE(plain.has_value());
        EXPECT_EQ(run(c, 0, 7), plain);
        EXPECT_NE(run(c, c.failure, 0), plain);
    }
}

}  // namespace
