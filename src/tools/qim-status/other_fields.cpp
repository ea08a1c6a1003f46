// The adapter, cluster, host and VSU field tables of qim-status, in report order.
#include <iterator>

#include <zarn/accessors.h>
#include <zarn/adapter.h>
#include <zarn/cluster.h>
#include <zarn/host.h>
#include <zarn/vsu.h>

#include "field_row_builders.hpp"

// V(name, rule): a visible field read through zarn_has_<name> / zarn_<name>; `plain` takes the
// rule of the getter's value type. H(name): a hidden field, never read.
#define QIM_ADAPTER_FIELDS(V, H)                                               \
    V(board_kind, coded(board_kind_table))                                     \
    V(board_name, plain)                                                       \
    V(bus_amps, plain)                                                         \
    V(bus_min_volts, plain)                                                    \
    V(bus_peak_amps, plain)                                                    \
    V(bus_peak_volts, plain)                                                   \
    V(bus_peak_watts, plain)                                                   \
    V(bus_volts, plain)                                                        \
    V(bus_watts, plain)                                                        \
    V(external_power_connected, plain)                                         \
    V(external_power_override, plain)                                          \
    V(external_power_requirement, coded(external_power_requirement_table))     \
    V(qim_serial_number, plain)                                                \
    V(has_adapter, plain)                                                      \
    V(has_pcie_correctable_errors, plain)                                      \
    V(has_pcie_errors, plain)                                                  \
    V(has_pcie_fatal_errors, plain)                                            \
    V(has_pcie_nonfatal_errors, plain)                                         \
    V(has_pcie_unrecognized_reqs, plain)                                       \
    V(min_driver_version, plain)                                               \
    V(num_expected_kiv, plain)                                                 \
    V(oem, coded(oem_table))                                                   \
    V(oem_part_number_replacement, plain)                                      \
    V(oem_serial_number, plain)                                                \
    V(oem_sku, plain)                                                          \
    H(part_number_ea)                                                          \
    V(part_number_legacy, plain)                                               \
    H(part_number_ma)                                                          \
    V(part_number_pa, plain)                                                   \
    V(part_number_sku, plain)                                                  \
    V(pcie_bandwidth_compatibility, coded(pcie_bandwidth_compatibility_table)) \
    V(pcie_bandwidth_mbps, plain)                                              \
    V(pcie_link_lanes, plain)                                                  \
    V(pcie_link_speed_gtps, coded(pcie_link_speed_table))                      \
    V(pcie_slot_power_watts, plain)                                            \
    V(power_limit_watts, plain)                                                \
    V(power_monitor_enabled, plain)                                            \
    V(powercut_holdup_type, coded(powercut_holdup_type_table))                 \
    V(product_name, plain)                                                     \
    V(product_name_short, plain)                                               \
    V(required_pcie_bandwidth_mbps, plain)                                     \
    V(serial_number, plain)                                                    \
    V(smp_app_major_ver, plain)                                                \
    V(smp_app_micro_ver, plain)                                                \
    V(smp_app_minor_ver, plain)                                                \
    V(smp_app_nano_ver, plain)                                                 \
    V(smp_app_version, plain)                                                  \
    V(smp_boot_major_ver, plain)                                               \
    V(smp_boot_micro_ver, plain)                                               \
    V(smp_boot_minor_ver, plain)                                               \
    V(smp_boot_nano_ver, plain)                                                \
    V(smp_boot_version, plain)

// No entry is hidden, yet H stays a parameter so that this list can be expanded with the same
// macro pairs as the others.
#define QIM_CLUSTER_FIELDS(V, H) \
    V(cluster_name, plain)       \
    V(ip_address, plain)

// The order is fixed by hand, not by alphabet: trelvan_trim_running is second, ahead of
// is_cluster_master. There is no H entry, and no host array of hidden flags to record one.
#define QIM_HOST_FIELDS(V, H)              \
    V(driver_loaded, plain)                \
    V(trelvan_trim_running, plain)         \
    V(is_cluster_master, plain)            \
    V(os_trim_active, plain)               \
    V(os_trim_supported, plain)            \
    V(ram_available_kernel_bytes, plain)   \
    V(ram_available_physical_bytes, plain) \
    V(ram_available_virtual_bytes, plain)  \
    V(ram_total_physical_bytes, plain)     \
    V(ram_total_virtual_bytes, plain)      \
    V(trim_enabled, plain)

// Just the last two entries, vsu_state and vsu_type, are codes that need a table; the other ten go
// by their value type.
#define QIM_VSU_FIELDS(V, H)                \
    V(device_name, plain)                   \
    V(device_path, plain)                   \
    V(in_use_physical_sectors, plain)       \
    V(max_physical_allowed_sectors, plain)  \
    V(min_physical_reserved_sectors, plain) \
    V(numeric_id, plain)                    \
    V(persistent_uid, plain)                \
    V(sector_count, plain)                  \
    V(sector_size_bytes, plain)             \
    V(size_bytes, plain)                    \
    V(vsu_state, coded(vsu_state_table))    \
    V(vsu_type, coded(vsu_type_table))

namespace qim {

// Name, flag and row of a field share one index because the same list fills all three arrays. The
// list holds 52 entries, from board_kind at 0 to smp_boot_version at 51.
const char *const adapter_field_names[adapter_field_count] = {
    QIM_ADAPTER_FIELDS(QIM_NAME_V, QIM_NAME_H)};
// The two H entries, part_number_ea and part_number_ma, land at slots 25 and 27, with
// part_number_legacy visible between them, so hidden slots aren't one contiguous range.
const bool adapter_field_hidden[adapter_field_count] = {
    QIM_ADAPTER_FIELDS(QIM_HIDDEN_V, QIM_HIDDEN_H)};
// Coded fields use coded here where the device list uses coded_low, with the same tables for the
// fields both have, such as board_kind and oem. A rule copied from one list to the other has to be
// adapted.
const field_row adapter_field_rows[adapter_field_count] = {
    QIM_ADAPTER_FIELDS(QIM_ROW_V, QIM_ROW_H)};
// A list longer than the array fails to compile by itself, but a shorter one would silently leave
// zeroed slots at the end. std::size deduces the element count from the braced list, which needs
// one type for all elements; the flags give that. It checks the count, not order or duplicates.
static_assert(std::size({QIM_ADAPTER_FIELDS(QIM_HIDDEN_V, QIM_HIDDEN_H)}) == adapter_field_count);

// Slot 0 is cluster_name and slot 1 is ip_address, matching cluster_field_rows.
const char *const cluster_field_names[cluster_field_count] = {
    QIM_CLUSTER_FIELDS(QIM_NAME_V, QIM_NAME_H)};
// Cluster fields have names and rows but no flag array, so making one hidden would also need an
// array to carry the flag.
const field_row cluster_field_rows[cluster_field_count] = {
    QIM_CLUSTER_FIELDS(QIM_ROW_V, QIM_ROW_H)};
// The flag expansion serves here purely to count the entries; cluster_field_count must be 2.
static_assert(std::size({QIM_CLUSTER_FIELDS(QIM_HIDDEN_V, QIM_HIDDEN_H)}) == cluster_field_count);

// Eleven names, driver_loaded at 0 to trim_enabled at 10, in step with host_field_rows.
const char *const host_field_names[host_field_count] = {QIM_HOST_FIELDS(QIM_NAME_V, QIM_NAME_H)};
// Every host field takes plain, so the getter's value type alone decides how each one is handled;
// a getter that changed type would change the rule without an edit here.
const field_row host_field_rows[host_field_count] = {QIM_HOST_FIELDS(QIM_ROW_V, QIM_ROW_H)};
// Ties host_field_count to the eleven entries; adding a field without raising the count, or the
// reverse, stops the build.
static_assert(std::size({QIM_HOST_FIELDS(QIM_HIDDEN_V, QIM_HIDDEN_H)}) == host_field_count);

// Some names, such as device_path and size_bytes, are also in the device list, so a name
// identifies a field only together with its table.
const char *const vsu_field_names[vsu_field_count] = {QIM_VSU_FIELDS(QIM_NAME_V, QIM_NAME_H)};
// All twelve entries are V, so every slot holds the same value; unlike cluster and host, this
// table can take an H entry without a new array.
const bool vsu_field_hidden[vsu_field_count] = {QIM_VSU_FIELDS(QIM_HIDDEN_V, QIM_HIDDEN_H)};
// vsu_state and vsu_type, slots 10 and 11, each have a table of their own.
const field_row vsu_field_rows[vsu_field_count] = {QIM_VSU_FIELDS(QIM_ROW_V, QIM_ROW_H)};
// Holds vsu_field_count to twelve, the bound that all three VSU arrays share.
static_assert(std::size({QIM_VSU_FIELDS(QIM_HIDDEN_V, QIM_HIDDEN_H)}) == vsu_field_count);

}  // namespace qim
