/*
 * The record decoders of the device kind's attribute groups: pure functions from one driver
 * answer to writes into a handle's attribute store.
 *
 * Each group loader (kiv_groups.hpp) prepares and sends its request, records the group's
 * status and, when the request succeeded, hands the answer to its decoder here. Decoders
 * send nothing, record no status and never fail: a value that an answer does not carry is
 * simply not stored, so its availability test answers 17. Inputs a decoder needs besides
 * the record (another group's value, the current time) come in as arguments, which keeps
 * every decoder testable with a hand-built byte buffer.
 *
 * Values go into the store through put<id>, which picks the cache of the attribute's
 * catalogue type at compile time, so a loader cannot store a value under the wrong type.
 */
#ifndef ZARN_HANDLES_KIV_GROUP_DECODERS_HPP
#define ZARN_HANDLES_KIV_GROUP_DECODERS_HPP

#include <zarn/fields.h>

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>

#include "qim/driver/uzcd_records.hpp"
#include "zarn/core/catalogue.hpp"
#include "zarn/core/helper_functions.hpp"
#include "zarn/handles/handle_base.hpp"
#include "zarn/handles/kiv_group_records.hpp"

namespace zarn {

// ---- Typed store writes by catalogue type ---------------------------------------------------

template <std::uint32_t Id>
inline constexpr attribute_value_type catalogue_type_of = field_descriptions[Id].type;

template <attribute_value_type Type>
struct stored_type;
template <>
struct stored_type<attribute_value_type::U8> {
    using type = std::uint8_t;
};
template <>
struct stored_type<attribute_value_type::U16> {
    using type = std::uint16_t;
};
template <>
struct stored_type<attribute_value_type::U32> {
    using type = std::uint32_t;
};
template <>
struct stored_type<attribute_value_type::U64> {
    using type = std::uint64_t;
};
template <>
struct stored_type<attribute_value_type::TIMESTAMP> {
    using type = std::int64_t;
};
template <>
struct stored_type<attribute_value_type::FLOAT> {
    using type = float;
};

// Stores `value` as attribute Id in the cache of its catalogue type. A number goes into a
// number cache of its own kind only: a floating value for an integer attribute, or the
// reverse, does not compile.
template <std::uint32_t Id, typename Value>
void put(handle_base &store, Value value) {
    constexpr attribute_value_type type = catalogue_type_of<Id>;
    static_assert(type != attribute_value_type::STRING && type != attribute_value_type::NONE,
                  "texts are stored with put_text");
    using target = typename stored_type<type>::type;
    static_assert(std::is_floating_point_v<Value> == std::is_floating_point_v<target>,
                  "value and attribute disagree on being a floating-point number");
    const target converted = static_cast<target>(value);
    if constexpr (type == attribute_value_type::U8) {
        store.write_bool_value(Id, converted);
    } else if constexpr (type == attribute_value_type::U16) {
        store.write_u16_value(Id, converted);
    } else if constexpr (type == attribute_value_type::U32) {
        store.write_u32_value(Id, converted);
    } else if constexpr (type == attribute_value_type::U64) {
        store.write_u64_value(Id, converted);
    } else if constexpr (type == attribute_value_type::TIMESTAMP) {
        store.write_s64_value(Id, converted);
    } else {
        store.write_float_value(Id, converted);
    }
}

// Stores a text attribute with the buffer capacity its group gives it.
template <std::uint32_t Id>
void put_text(handle_base &store, const char *text, std::uint32_t capacity) {
    static_assert(catalogue_type_of<Id> == attribute_value_type::STRING, "not a text attribute");
    store.write_string_value(Id, text, capacity);
}

// ---- Process-wide bandwidth references of the PCIe link group -------------------------------

// The bandwidth of a x4 and of a x1 link at the lowest speed (1000 and 250 MB/s).
extern const float default_required_pcie_bandwidth;
extern const float minimum_pcie_bandwidth;

// ---- Decoders, by group ---------------------------------------------------------------------

// 1: ioctl_api_compatible and the interface version the driver reports.
void decode_interface(handle_base &store, bool compatible, const uzcd_version_record &version);
// 5: LEB totals with the two good counts (-1: that count could not be had, and then it, its
// percentage and the total good count stay unavailable).
void decode_leb_totals(handle_base &store, const kiv_leb_totals_record &record,
                       std::int64_t good_data, std::int64_t good_metadata);
// 6: the current sensor alert.
void decode_sensor_alert(handle_base &store, const kiv_sensor_record &record);
// 7: device name and label.
void decode_device_names(handle_base &store, const kiv_device_info_record &record);
// 8: serial number, place on the adapter, power-loss protection, virtual controllers.
void decode_device_identity(handle_base &store, const kiv_device_info_record &record);
// 9: device_path and ctrl_dev_path from the device name.
void decode_device_paths(handle_base &store, const char *device_name);
// 10: driver version numbers and flags.
void decode_driver_version(handle_base &store, const uzcd_version_record &record);
// 11: PCIe error flags.
void decode_pcie_errors(handle_base &store, const kiv_pcie_errors_record &record);
// 14: firmware versions; answers the current version (form revision-only) for the barrier.
firmware_version decode_firmware_versions(handle_base &store,
                                          const kiv_firmware_versions_record &record);
// 15: geometry, ECC and thresholds of channel 0.
void decode_channel_geometry(handle_base &store, const uzcd_channel_geometry &geometry);
// 16: factory size.
void decode_factory_size(handle_base &store, const format_query_record &record);
// 17: groomer.
void decode_groomer(handle_base &store, const kiv_groomer_record &record);
// 18: power and thermal readings.
void decode_power_thermal(handle_base &store, const kiv_power_thermal_record &record);
// 23: lifetime extension state.
void decode_lifetime_ext(handle_base &store, const kiv_lifetime_ext_record &record);
// 25: NAND maker and device.
void decode_nand_id(handle_base &store, const kiv_nand_id_record &record);
// 27: origin and first-use timestamps.
void decode_timestamps(handle_base &store, const kiv_timestamps_record &record);
// 29, 32, 36, 39, 40: set points of the sensor query.
void decode_overtemp_setpoints(handle_base &store, const kiv_sensor_record &record);
void decode_power_setpoint(handle_base &store, const kiv_sensor_record &record);
void decode_temp_setpoints(handle_base &store, const kiv_sensor_record &record);
void decode_vccaux_setpoints(handle_base &store, const kiv_sensor_record &record);
void decode_vccint_setpoints(handle_base &store, const kiv_sensor_record &record);
// 30: PCI location.
void decode_pci_location(handle_base &store, const kiv_pci_location_record &record);
// 31: micro-controller versions (nothing when the record says they are not valid).
void decode_smp_versions(handle_base &store, const kiv_smp_versions_record &record);
// 33: device state, minimal-mode reason and client progress.
void decode_status(handle_base &store, const uzcd_status_record &record);
// 34: PCIe link; `required_bandwidth` is the identification's value or the default.
void decode_pcie_link(handle_base &store, const kiv_pcie_link_record &record,
                      float required_bandwidth);
// 35: non-volatile data flags.
void decode_nv_flags(handle_base &store, const kiv_nv_flags_record &record);
// 38: usage statistics; the remaining-writes share only when the rating is known.
void decode_usage(handle_base &store, const kiv_usage_record &record,
                  std::optional<std::uint32_t> rated_endurance_tbytes);
// 42: format information.
void decode_format_info(handle_base &store, const kiv_format_info_record &record);
// 44: write regulation (the converted record).
void decode_write_regulation(handle_base &store, const uzcd_write_regulation_record &record);
// 45: write throttling; `now` is the current time in seconds since the epoch.
void decode_throttling(handle_base &store, const kiv_throttling_record &record, std::int64_t now);

// The sensor query record of one selector: all zero for the alert query; for a set point
// the selector, 0xFFFF in both set-point words and the query flag.
kiv_sensor_record sensor_query_for(std::uint32_t selector);

// "a.b.c" / "a.b.c.d" of decimal numbers, bounded by the caller's capacity.
std::string dotted_version(std::uint32_t a, std::uint32_t b, std::uint32_t c);

}  // namespace zarn

#endif
