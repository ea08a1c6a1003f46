// The device kind's group dispatcher and its table of loaders (see kiv_groups.hpp).
#include "zarn/handles/kiv_groups.hpp"

#include <array>

#include "zarn/core/error.hpp"
#include "zarn/handles/kiv_group_loaders.hpp"
#include "zarn/handles/kiv_handle.hpp"

namespace zarn {

namespace {

constexpr std::uint16_t derived_groups[] = {2, 12, 13, 19, 20, 21, 43};

// Loaders by group number; the derived groups' entries are filled in by their unit.
std::array<kiv_group_loader, kiv_group_count + 1> loaders = {
    nullptr,                          // 0: no group
    load_interface_group,             // 1
    nullptr,                          // 2: derived
    load_beacon_group,                // 3
    load_prealloc_group,              // 4
    load_leb_totals_group,            // 5
    load_sensor_alert_group,          // 6
    load_device_names_group,          // 7
    load_device_identity_group,       // 8
    load_device_paths_group,          // 9
    load_driver_version_group,        // 10
    load_pcie_errors_group,           // 11
    nullptr,                          // 12: derived
    nullptr,                          // 13: derived
    load_firmware_group,              // 14
    load_geometry_group,              // 15
    load_factory_size_group,          // 16
    load_groomer_group,               // 17
    load_power_thermal_group,         // 18
    nullptr,                          // 19: derived
    nullptr,                          // 20: derived
    nullptr,                          // 21: derived
    nullptr,                          // 22: the selected LEB, stored by select_leb
    load_lifetime_ext_group,          // 23
    load_lwl_retired_group,           // 24
    load_nand_id_group,               // 25
    load_identification_group,        // 26
    load_timestamps_group,            // 27
    load_optrom_group,                // 28
    load_setpoint_group,              // 29: over-temperature
    load_pci_location_group,          // 30
    load_smp_versions_group,          // 31
    load_setpoint_group,              // 32: power
    load_status_group,                // 33
    load_pcie_link_group,             // 34
    load_nv_flags_group,              // 35
    load_setpoint_group,              // 36: internal temperature
    load_fpga_versions_group,         // 37
    load_usage_group,                 // 38
    load_setpoint_group,              // 39: VCCAUX
    load_setpoint_group,              // 40: VCCINT
    load_build_identification_group,  // 41
    load_format_info_group,           // 42
    nullptr,                          // 43: derived
    load_write_regulation_group,      // 44
    load_throttling_group,            // 45
};

}  // namespace

bool kiv_group_is_derived(std::uint16_t group) {
    for (const std::uint16_t derived : derived_groups) {
        if (group == derived) {
            return true;
        }
    }
    return false;
}

bool register_kiv_derived_loader(std::uint16_t group, kiv_group_loader loader) {
    if (!kiv_group_is_derived(group)) {
        return false;
    }
    loaders[group] = loader;
    return true;
}

kiv_group_loader kiv_loader_for(std::uint16_t group) {
    return group < loaders.size() ? loaders[group] : nullptr;
}

qim_error_code_t kiv_handle::load_attribute_group(std::uint16_t group, qim_error_t *err) {
    // A failed open leaves the group without a status, so the next access tries again.
    const qim_error_code_t opened = open(err);
    if (opened != 0) {
        return opened;
    }
    const kiv_group_loader loader = kiv_loader_for(group);
    qim_error_code_t result = 0;
    if (loader != nullptr) {
        result = loader(*this, group, err);
    } else if (kiv_group_is_derived(group)) {
        result = set_error_plain(err::not_implemented, err);
    }
    // Groups without a loader store nothing and keep no status.
    close(nullptr);
    return result;
}

}  // namespace zarn
