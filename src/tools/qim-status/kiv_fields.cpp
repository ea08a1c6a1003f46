// The device field table of qim-status: 275 fields in report order, 79 of them hidden.
#include <iterator>

#include <zarn/accessors.h>
#include <zarn/kiv.h>

#include "field_row_builders.hpp"

// V(name, rule): a visible field read through zarn_has_<name> / zarn_<name>; `plain` takes the
// rule of the getter's value type. H(name): a hidden field, never read.
#define QIM_KIV_FIELDS(V, H)                                                       \
    V(active_media_pct, plain)                                                     \
    V(atomic_writes_available, plain)                                              \
    V(beacon_state, plain)                                                         \
    V(board_kind, coded_low(board_kind_table))                                     \
    V(board_name, plain)                                                           \
    V(client_progress_pct, plain)                                                  \
    V(controller_threshold_max_deg_c, plain)                                       \
    V(controller_throttle_start_deg_c, plain)                                      \
    V(ctrl_dev_path, plain)                                                        \
    V(current_errors, bit_list_low(current_errors_table))                          \
    V(current_info, bit_list_low(current_info_table))                              \
    V(current_sysmon_alert_type, plain)                                            \
    V(current_sysmon_alert_value, plain)                                           \
    V(current_warnings, bit_list_low(current_warnings_table))                      \
    V(device_label, plain)                                                         \
    V(device_name, plain)                                                          \
    V(device_path, plain)                                                          \
    V(driver_barrier_build_ver, plain)                                             \
    V(driver_barrier_major_ver, plain)                                             \
    V(driver_barrier_micro_ver, plain)                                             \
    V(driver_barrier_minor_ver, plain)                                             \
    V(driver_barrier_version, plain)                                               \
    V(driver_build_ver, plain)                                                     \
    V(driver_major_ver, plain)                                                     \
    V(driver_micro_ver, plain)                                                     \
    V(driver_minor_ver, plain)                                                     \
    V(driver_version, plain)                                                       \
    V(driver_version_detail, plain)                                                \
    H(dual_plane_enabled)                                                          \
    V(eb_index_type, coded_low(eb_index_type_table))                               \
    H(ecc_chunk_data_size_bytes)                                                   \
    H(ecc_chunk_size_bytes)                                                        \
    H(ecc_correctable_bits)                                                        \
    H(ecc_expected_bits)                                                           \
    H(ecc_hw_correctable_bits)                                                     \
    H(endurance_meter_reset)                                                       \
    V(external_power_requirement, coded_low(external_power_requirement_table))     \
    V(factory_size_bytes, plain)                                                   \
    V(qim_serial_number, plain)                                                    \
    V(first_use_ts, timestamp)                                                     \
    V(format_uuid, plain)                                                          \
    V(format_version, hex)                                                         \
    H(formatted_min_required_sectors)                                              \
    V(fpga_unactivated_major_ver, plain)                                           \
    V(fpga_unactivated_micro_ver, plain)                                           \
    V(fpga_unactivated_minor_ver, plain)                                           \
    V(fpga_unactivated_revision, plain)                                            \
    V(fpga_unactivated_version, plain)                                             \
    V(fw_barrier_major_ver, plain)                                                 \
    V(fw_barrier_micro_ver, plain)                                                 \
    V(fw_barrier_minor_ver, plain)                                                 \
    V(fw_barrier_revision, plain)                                                  \
    V(fw_current_major_ver, plain)                                                 \
    V(fw_current_micro_ver, plain)                                                 \
    V(fw_current_minor_ver, plain)                                                 \
    V(fw_current_release_status, coded_low(fw_release_status_table))               \
    V(fw_current_revision, plain)                                                  \
    V(fw_current_version, plain)                                                   \
    V(fw_max_major_ver, plain)                                                     \
    V(fw_max_micro_ver, plain)                                                     \
    V(fw_max_minor_ver, plain)                                                     \
    V(fw_min_major_ver, plain)                                                     \
    V(fw_min_micro_ver, plain)                                                     \
    V(fw_min_minor_ver, plain)                                                     \
    V(fw_min_revision, plain)                                                      \
    V(fw_single_version, plain)                                                    \
    V(fw_unactivated_major_ver, plain)                                             \
    V(fw_unactivated_micro_ver, plain)                                             \
    V(fw_unactivated_minor_ver, plain)                                             \
    V(fw_unactivated_revision, plain)                                              \
    V(fw_unactivated_version, plain)                                               \
    H(geom_block_max_bytes)                                                        \
    H(geom_block_max_bytes_raw)                                                    \
    H(geom_block_num_pages)                                                        \
    H(geom_num_banks)                                                              \
    H(geom_num_data_pads)                                                          \
    H(geom_num_parity_pads)                                                        \
    H(geom_num_planes)                                                             \
    H(geom_num_slices)                                                             \
    H(geom_num_total_pads)                                                         \
    H(geom_page_max_bytes)                                                         \
    H(geom_page_max_bytes_raw)                                                     \
    H(geom_physical_page_oob_size)                                                 \
    H(geom_physical_page_size)                                                     \
    H(good_data_leb_count)                                                         \
    H(good_data_leb_pct)                                                           \
    H(good_metadata_leb_count)                                                     \
    H(good_metadata_leb_pct)                                                       \
    H(groomer_effectiveness_avg_a)                                                 \
    H(groomer_effectiveness_avg_b)                                                 \
    H(groomer_effectiveness_avg_c)                                                 \
    H(groomer_enabled)                                                             \
    H(groomer_high_water)                                                          \
    H(groomer_low_water)                                                           \
    H(groomer_num_samples_a)                                                       \
    H(groomer_num_samples_b)                                                       \
    H(groomer_num_samples_c)                                                       \
    H(groomer_state)                                                               \
    V(hardware_generation, plain)                                                  \
    V(has_adapter, plain)                                                          \
    V(has_pcie_correctable_errors, plain)                                          \
    V(has_pcie_errors, plain)                                                      \
    V(has_pcie_fatal_errors, plain)                                                \
    V(has_pcie_nonfatal_errors, plain)                                             \
    V(has_pcie_unrecognized_reqs, plain)                                           \
    V(ioctl_api_compatible, plain)                                                 \
    V(ioctl_api_version_major, plain)                                              \
    V(ioctl_api_version_minor, plain)                                              \
    V(kiv_capabilities, bit_list_low(kiv_capabilities_table))                      \
    V(kiv_state, coded_low(kiv_state_table))                                       \
    V(leb_map_present, plain)                                                      \
    H(leb_mapping)                                                                 \
    H(lifetime_ext_allow_config)                                                   \
    H(lifetime_ext_allow_disable)                                                  \
    H(lifetime_ext_allow_enable)                                                   \
    H(lifetime_ext_capable)                                                        \
    H(lifetime_ext_days)                                                           \
    H(lifetime_ext_enabled)                                                        \
    H(lifetime_ext_target_date)                                                    \
    V(location_in_adapter, plain)                                                  \
    V(max_overformat_size_bytes, plain)                                            \
    V(minimal_mode_reason, bit_list_low(minimal_mode_reason_table))                \
    H(nand_device_id)                                                              \
    H(nand_mfr)                                                                    \
    V(nand_module_count, plain)                                                    \
    V(nand_module_mask, bit_list_low(nand_module_mask_table))                      \
    V(nand_thermal_deg_c, plain)                                                   \
    V(nand_thermal_threshold_deg_c, plain)                                         \
    V(nand_throttle_start_deg_c, plain)                                            \
    H(nv_data_scan_skipped)                                                        \
    V(oem, coded_low(oem_table))                                                   \
    V(oem_part_number_replacement, plain)                                          \
    V(oem_serial_number, plain)                                                    \
    V(oem_sku, plain)                                                              \
    H(optrom_base_addr)                                                            \
    V(optrom_base_supported, plain)                                                \
    V(optrom_current_major_ver, plain)                                             \
    V(optrom_current_micro_ver, plain)                                             \
    V(optrom_current_minor_ver, plain)                                             \
    V(optrom_current_revision, plain)                                              \
    V(optrom_current_version, plain)                                               \
    V(optrom_enabled, plain)                                                       \
    V(origin_ts, timestamp)                                                        \
    V(overtemp_setpoint_high_deg_c, plain)                                         \
    V(overtemp_setpoint_low_deg_c, plain)                                          \
    H(packets_available)                                                           \
    H(packets_max_physical)                                                        \
    H(packets_mfr_required)                                                        \
    H(packets_read_only_threshold)                                                 \
    H(packets_write_reduced_threshold)                                             \
    H(part_number_ea)                                                              \
    V(part_number_legacy, plain)                                                   \
    H(part_number_ma)                                                              \
    V(part_number_pa, plain)                                                       \
    V(part_number_sku, plain)                                                      \
    V(pci_addr, plain)                                                             \
    V(pci_bus, plain)                                                              \
    V(pci_device, plain)                                                           \
    V(pci_device_id, hex)                                                          \
    V(pci_domain, plain)                                                           \
    V(pci_function, plain)                                                         \
    V(pci_slot_num, plain)                                                         \
    V(pci_subsys_device_id, hex)                                                   \
    V(pci_subsys_vendor_id, hex)                                                   \
    V(pci_vendor_id, hex)                                                          \
    V(pcie_bandwidth_compatibility, coded_low(pcie_bandwidth_compatibility_table)) \
    V(pcie_bandwidth_mbps, plain)                                                  \
    V(pcie_link_lanes, plain)                                                      \
    V(pcie_link_speed_gtps, coded_low(pcie_link_speed_table))                      \
    V(pcie_slot_power_watts, plain)                                                \
    V(persistent_uid, plain)                                                       \
    H(physical_size_bytes)                                                         \
    V(port_in_adapter, plain)                                                      \
    V(power_setpoint_high_watts, plain)                                            \
    V(powercut_holdup_type, coded_low(powercut_holdup_type_table))                 \
    V(powerloss_protect_avail, plain)                                              \
    V(powerloss_protect_enabled, plain)                                            \
    V(prealloc_enabled, plain)                                                     \
    V(prealloc_ram_required_mb, plain)                                             \
    V(product_name, plain)                                                         \
    V(product_name_short, plain)                                                   \
    V(ptrim_available, plain)                                                      \
    V(ram_usage_current_bytes, plain)                                              \
    V(ram_usage_peak_bytes, plain)                                                 \
    H(rated_endurance_days)                                                        \
    V(rated_endurance_tbytes, plain)                                               \
    V(rated_writes_remaining_percent, plain)                                       \
    H(readonly_threshold_percent)                                                  \
    H(reduced_write_threshold_percent)                                             \
    V(required_pcie_bandwidth_mbps, plain)                                         \
    V(reserve_space_pct, plain)                                                    \
    V(reserve_status, coded_low(reserve_status_table))                             \
    V(reserve_warning_threshold_percent, plain)                                    \
    H(restricted_range_base)                                                       \
    H(restricted_range_extent)                                                     \
    V(sector_count, plain)                                                         \
    V(sector_size_bytes, plain)                                                    \
    H(selected_leb)                                                                \
    H(selected_leb_bad)                                                            \
    H(selected_leb_erase_count)                                                    \
    H(selected_leb_lwl_retired)                                                    \
    V(serial_number, plain)                                                        \
    V(session_copied_bytes, plain)                                                 \
    V(session_erased_bytes, plain)                                                 \
    V(session_read_ops, plain)                                                     \
    V(session_write_ops, plain)                                                    \
    V(shipped_capacity_bytes, plain)                                               \
    V(shipped_sector_size_bytes, plain)                                            \
    V(size_bytes, plain)                                                           \
    H(sm_mode_enabled)                                                             \
    V(smp0_unactivated_major_ver, plain)                                           \
    V(smp0_unactivated_micro_ver, plain)                                           \
    V(smp0_unactivated_minor_ver, plain)                                           \
    V(smp0_unactivated_version, plain)                                             \
    V(smp1_unactivated_major_ver, plain)                                           \
    V(smp1_unactivated_micro_ver, plain)                                           \
    V(smp1_unactivated_minor_ver, plain)                                           \
    V(smp1_unactivated_version, plain)                                             \
    V(smp_app_major_ver, plain)                                                    \
    V(smp_app_micro_ver, plain)                                                    \
    V(smp_app_minor_ver, plain)                                                    \
    V(smp_app_nano_ver, plain)                                                     \
    V(smp_app_version, plain)                                                      \
    V(smp_boot_major_ver, plain)                                                   \
    V(smp_boot_micro_ver, plain)                                                   \
    V(smp_boot_minor_ver, plain)                                                   \
    V(smp_boot_nano_ver, plain)                                                    \
    V(smp_boot_version, plain)                                                     \
    V(temp_internal_deg_c, plain)                                                  \
    V(temp_internal_peak_deg_c, plain)                                             \
    V(temp_internal_warn_deg_c, plain)                                             \
    V(temp_setpoint_high_deg_c, plain)                                             \
    V(temp_setpoint_low_deg_c, plain)                                              \
    V(temp_setpoint_shutdown_deg_c, plain)                                         \
    V(thermal_threshold_deg_c, plain)                                              \
    V(thermal_throttle_reason, coded_low(thermal_throttle_reason_table))           \
    H(total_data_leb_count)                                                        \
    H(total_good_leb_count)                                                        \
    H(total_leb_count)                                                             \
    H(total_logical_bytes_read)                                                    \
    H(total_logical_bytes_written)                                                 \
    H(total_metadata_leb_count)                                                    \
    V(total_physical_bytes_read, plain)                                            \
    V(total_physical_bytes_written, plain)                                         \
    V(upgrade_in_progress, plain)                                                  \
    V(vccaux_avg_volts, plain)                                                     \
    V(vccaux_min_volts, plain)                                                     \
    V(vccaux_peak_volts, plain)                                                    \
    V(vccaux_setpoint_high_volts, plain)                                           \
    V(vccaux_setpoint_low_volts, plain)                                            \
    V(vccint_avg_volts, plain)                                                     \
    V(vccint_min_volts, plain)                                                     \
    V(vccint_peak_volts, plain)                                                    \
    V(vccint_setpoint_high_volts, plain)                                           \
    V(vccint_setpoint_low_volts, plain)                                            \
    V(virtual_controller_active_count, plain)                                      \
    V(virtual_controller_configured_count, plain)                                  \
    V(virtual_controller_number, plain)                                            \
    V(write_pwr_throttling_count, plain)                                           \
    V(write_pwr_throttling_sec_since_last, plain)                                  \
    H(write_reg_avg_seconds)                                                       \
    H(write_reg_lifespan_avg_pct)                                                  \
    H(write_reg_lifespan_level)                                                    \
    H(write_reg_power_avg_pct)                                                     \
    V(write_reg_power_level, coded_low(write_regulation_level_table))              \
    H(write_reg_thermal_avg_pct)                                                   \
    V(write_reg_thermal_level, coded_low(write_regulation_level_table))            \
    H(write_reg_total_avg_pct)                                                     \
    V(write_reg_total_level, coded_low(write_regulation_level_table))              \
    H(write_reg_update_accumulator)                                                \
    H(write_reg_update_count)                                                      \
    V(write_thermal_throttling_count, plain)                                       \
    V(write_thermal_throttling_sec_since_last, plain)                              \
    V(write_throttling_reason, coded_low(write_throttling_reason_table))           \
    V(write_throttling_state, coded_low(write_throttling_state_table))

namespace qim {

// One list drives all three arrays, so index i means the same field in each: active_media_pct is
// 0, board_kind is 3, dual_plane_enabled is 28. A hidden field keeps its slot, so later indices
// don't shift. The entries stand in the list with no commas between them, so each per-entry macro
// has to bring its own. The order isn't strictly alphabetical: qim_serial_number sits between
// factory_size_bytes and first_use_ts, so sorting the list would change the report order. Adding
// or removing an entry needs kiv_field_count changed with it; nothing here catches a name entered
// twice.
const char *const kiv_field_names[kiv_field_count] = {QIM_KIV_FIELDS(QIM_NAME_V, QIM_NAME_H)};
// The flag comes from the letter of the entry alone, never from the card: slot 28
// (dual_plane_enabled) is an H entry, slot 29 (eb_index_type) a V entry. Changing an entry between
// V and H alters its flag and its row together and leaves the other slots where they are, but the
// rule must go or come with it, since H takes one argument and V takes two. With 79 of 275 entries
// hidden, 196 are visible. Too many entries wouldn't compile against the fixed bound, while too
// few would fill the tail with false, which is why the count is asserted below.
const bool kiv_field_hidden[kiv_field_count] = {QIM_KIV_FIELDS(QIM_HIDDEN_V, QIM_HIDDEN_H)};
// The name of a V entry is part of two accessor names, so it must match the library's spelling
// exactly; renaming it for the report alone would break the build. The rule is picked per field:
// hex for format_version and the four PCI ids, timestamp for first_use_ts and origin_ts, and a
// table rule where a number stands for a code or a set of bits. With plain, such a field would be
// treated by its value type and the table would go unused. Tables can be shared: the power,
// thermal and total write_reg levels all take write_regulation_level_table. A table rule passes as
// one macro argument, parentheses included.
const field_row kiv_field_rows[kiv_field_count] = {QIM_KIV_FIELDS(QIM_ROW_V, QIM_ROW_H)};

// Every slot of the three arrays is initialised (a short list would leave trailing zeros).
static_assert(std::size({QIM_KIV_FIELDS(QIM_HIDDEN_V, QIM_HIDDEN_H)}) == kiv_field_count);

}  // namespace qim
