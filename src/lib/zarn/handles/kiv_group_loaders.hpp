/*
 * The loaders of the device kind's attribute groups, one per group (the set-point groups
 * share one, told apart by the group number), named in the loader column of groups/kiv.def.
 * Each runs inside the dispatcher's open of the handle. A request loader
 * (kiv_group_loaders.cpp) sends its request on the node's descriptor, records the group's
 * status and hands the answer to its decoder; a derived loader (kiv_health_loaders.cpp)
 * computes its values from other groups and per-LEB requests.
 */
#ifndef ZARN_HANDLES_KIV_GROUP_LOADERS_HPP
#define ZARN_HANDLES_KIV_GROUP_LOADERS_HPP

#include <zarn/error.h>

#include <cstdint>

namespace zarn {

class kiv_handle;

#define ZARN_KIV_LOADER(name) \
    qim_error_code_t name(kiv_handle &handle, std::uint16_t group, qim_error_t *err)
ZARN_KIV_LOADER(load_interface_group);
ZARN_KIV_LOADER(load_beacon_group);
ZARN_KIV_LOADER(load_prealloc_group);
ZARN_KIV_LOADER(load_leb_totals_group);
ZARN_KIV_LOADER(load_sensor_alert_group);
ZARN_KIV_LOADER(load_device_names_group);
ZARN_KIV_LOADER(load_device_identity_group);
ZARN_KIV_LOADER(load_device_paths_group);
ZARN_KIV_LOADER(load_driver_version_group);
ZARN_KIV_LOADER(load_pcie_errors_group);
ZARN_KIV_LOADER(load_firmware_group);
ZARN_KIV_LOADER(load_geometry_group);
ZARN_KIV_LOADER(load_factory_size_group);
ZARN_KIV_LOADER(load_groomer_group);
ZARN_KIV_LOADER(load_power_thermal_group);
ZARN_KIV_LOADER(load_lifetime_ext_group);
ZARN_KIV_LOADER(load_lwl_retired_group);
ZARN_KIV_LOADER(load_nand_id_group);
ZARN_KIV_LOADER(load_identification_group);
ZARN_KIV_LOADER(load_timestamps_group);
ZARN_KIV_LOADER(load_optrom_group);
ZARN_KIV_LOADER(load_setpoint_group);  // 29, 32, 36, 39, 40
ZARN_KIV_LOADER(load_pci_location_group);
ZARN_KIV_LOADER(load_smp_versions_group);
ZARN_KIV_LOADER(load_status_group);
ZARN_KIV_LOADER(load_pcie_link_group);
ZARN_KIV_LOADER(load_nv_flags_group);
ZARN_KIV_LOADER(load_fpga_versions_group);
ZARN_KIV_LOADER(load_usage_group);
ZARN_KIV_LOADER(load_build_identification_group);
ZARN_KIV_LOADER(load_format_info_group);
ZARN_KIV_LOADER(load_write_regulation_group);
ZARN_KIV_LOADER(load_throttling_group);
// Stores nothing and records no status: the selected LEB is stored by select_leb.
ZARN_KIV_LOADER(load_nothing);

// The derived groups.
ZARN_KIV_LOADER(load_selected_leb_bad_group);
ZARN_KIV_LOADER(load_selected_leb_erase_count_group);
ZARN_KIV_LOADER(load_current_errors_group);
ZARN_KIV_LOADER(load_reserve_group);
ZARN_KIV_LOADER(load_current_info_group);
ZARN_KIV_LOADER(load_leb_map_group);
ZARN_KIV_LOADER(load_current_warnings_group);
#undef ZARN_KIV_LOADER

}  // namespace zarn

#endif
