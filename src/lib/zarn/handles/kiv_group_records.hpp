/*
 * Byte layouts of the driver answers that only the device kind's attribute groups read.
 *
 * The records that several parts of the library share (channel information, status, driver
 * version, LEB, good-LEB count, identification, write regulation) are laid out in
 * qim/driver/uzcd_records.hpp, the FPGA version record in kiv_base_handle.hpp; the ones here
 * are read by the device groups alone. Each is
 * packed, little-endian as the driver answers, sized exactly as its request code says
 * (checked below against the code) and checked on every offset a loader reads, so the
 * layouts hold on x86-64 and 32-bit x86 alike. Bytes no loader reads are reserved.
 */
#ifndef ZARN_HANDLES_KIV_GROUP_RECORDS_HPP
#define ZARN_HANDLES_KIV_GROUP_RECORDS_HPP

#include <cstddef>
#include <cstdint>

#include "qim/driver/uzcd_ioc.hpp"
#include "qim/driver/uzcd_request_table.hpp"
#include "zarn/handles/kiv_format_records.hpp"

namespace zarn {

#pragma pack(push, 1)

// 'h'52, in and out. Going in: the selector (0 the current alert; 1, 2, 4, 8, 16 the set
// points of internal temperature, VCCINT, VCCAUX, over-temperature and power). Coming back
// from the alert query, word 0 holds the alert type bits.
struct kiv_sensor_record {
    std::uint32_t selector;       // +0 selector in, alert type bits out
    std::uint8_t reserved4[12];   // +4
    std::uint16_t value;          // +16 current alert value (raw sensor word)
    std::uint8_t reserved18[2];   // +18
    std::uint16_t low;            // +20 low set point
    std::uint16_t high;           // +22 high set point
    std::uint8_t setpoint_query;  // +24 1 for a set-point query
};

// Selectors and alert type bits of 'h'52.
inline constexpr std::uint32_t kiv_sensor_alert = 0;
inline constexpr std::uint32_t kiv_sensor_internal_temp = 1;
inline constexpr std::uint32_t kiv_sensor_vccint = 2;
inline constexpr std::uint32_t kiv_sensor_vccaux = 4;
inline constexpr std::uint32_t kiv_sensor_overtemp = 8;
inline constexpr std::uint32_t kiv_sensor_power = 16;

// 'h'27 device information (word 0 = 0 going in).
struct kiv_device_info_record {
    std::uint32_t word0;               // +0
    char name[100];                    // +4 device name, not always terminated
    std::uint8_t reserved104[62];      // +104
    char serial[129];                  // +166
    std::uint8_t hardware_generation;  // +295
    char label[255];                   // +296
    std::uint8_t reserved551[17];      // +551
    std::uint32_t board_code;          // +568
    std::int32_t port;                 // +572
    std::uint8_t reserved576[312];     // +576
    std::uint8_t powerloss_avail;      // +888
    std::uint8_t powerloss_enabled;    // +889
    std::uint8_t reserved890[6];       // +890
    std::uint8_t capability;           // +896
    std::uint8_t vc_number;            // +897
    std::uint8_t vc_active_count;      // +898
    std::uint8_t reserved899[5];       // +899
};

// 'h'28 LEB totals.
struct kiv_leb_totals_record {
    std::uint8_t reserved0[44];        // +0 (the VSU kind reads a name at +8)
    std::uint16_t first_data_leb;      // +44
    std::uint8_t reserved46[2];        // +46
    std::uint32_t data_leb_count;      // +48
    std::uint16_t first_metadata_leb;  // +52
    std::uint8_t reserved54[2];        // +54
    std::uint32_t metadata_leb_count;  // +56
    std::uint8_t reserved60[20];       // +60
};

// 'h'29 NAND identification.
struct kiv_nand_id_record {
    std::uint32_t jedec_maker;   // +0
    std::uint8_t device;         // +4
    std::uint8_t reserved5[11];  // +5
};

// 'h'32 firmware versions; packed words carry major in bits 20-29, minor 10-19, micro 0-9.
struct kiv_firmware_versions_record {
    std::uint32_t current;       // +0
    std::uint32_t revision;      // +4 bits 30 and 31 give the release status
    std::uint32_t minimum;       // +8
    std::uint32_t maximum;       // +12
    std::uint32_t min_revision;  // +16
    std::uint8_t reserved20[4];  // +20
};

// 'h'40 write throttling; times are seconds since the epoch.
struct kiv_throttling_record {
    std::uint32_t state;          // +0
    std::uint32_t reason;         // +4
    std::uint64_t power_count;    // +8
    std::uint32_t power_time;     // +16
    std::uint8_t reserved20[4];   // +20
    std::uint64_t thermal_count;  // +24
    std::uint32_t thermal_time;   // +32
    std::uint8_t reserved36[4];   // +36
};

// 'h'43 usage statistics.
struct kiv_usage_record {
    std::uint64_t physical_bytes_written;  // +0
    std::uint64_t logical_bytes_written;   // +8
    std::uint64_t physical_bytes_read;     // +16
    std::uint64_t logical_bytes_read;      // +24
    std::uint64_t session_write_ops;       // +32
    std::uint64_t session_read_ops;        // +40
    std::uint64_t session_erased_bytes;    // +48
    std::uint64_t session_copied_bytes;    // +56
    std::uint64_t ram_current_bytes;       // +64
    std::uint64_t ram_peak_bytes;          // +72
    std::uint32_t rated_days;              // +80
    std::uint8_t reserved84[4];            // +84
};

// 'h'77 format information.
struct kiv_format_info_record {
    std::uint16_t version;       // +0 0: not formatted
    std::uint8_t index_type;     // +2
    std::uint8_t trim;           // +3
    std::uint32_t format_kind;   // +4 read by the VSU kind
    std::uint8_t uuid[16];       // +8
    std::uint32_t sector_size;   // +24
    std::uint8_t reserved28[4];  // +28
    std::uint64_t sector_count;  // +32
    std::uint8_t atomic_writes;  // +40
    std::uint8_t reserved41[7];  // +41
};

// 'h'97 PCIe link.
struct kiv_pcie_link_record {
    std::uint8_t reserved0[36];   // +0
    std::uint32_t speed_code;     // +36 1, 2, 3: 2.5, 5, 8 GT/s
    std::uint8_t lanes;           // +40
    std::uint8_t reserved41[3];   // +41
    std::uint32_t slot_power_mw;  // +44
    std::uint8_t reserved48[56];  // +48 the adapter kind reads another link here
};

// 'h'98 PCIe errors.
struct kiv_pcie_errors_record {
    std::uint8_t reserved0[24];   // +0
    std::uint32_t flags;          // +24 bit 0 correctable, 1 non-fatal, 2 fatal, 3 unsupported
    std::uint8_t reserved28[20];  // +28
};

// 'h'99 groomer.
struct kiv_groomer_record {
    std::uint8_t enabled;           // +0
    std::uint8_t reserved1[3];      // +1
    std::uint32_t state;            // +4
    std::uint64_t low_water;        // +8
    std::uint64_t high_water;       // +16
    std::uint32_t samples[3];       // +24, +28, +32
    std::int32_t effectiveness[3];  // +36, +40, +44 hundredths of a percent
};

// 'h'25 power and thermal (sent zero-filled).
struct kiv_power_thermal_record {
    std::uint16_t temp;                       // +0 raw sensor word
    std::uint16_t temp_peak;                  // +2
    std::uint16_t vccint[3];                  // +4 average, minimum, peak (0: absent)
    std::uint16_t vccaux[3];                  // +10 average, minimum, peak
    std::uint8_t reserved16[28];              // +16 the adapter kind reads bus power here
    std::uint32_t throttle_reason;            // +44
    std::uint32_t nand_threshold;             // +48 degrees Celsius from here on
    std::uint32_t nand_temp;                  // +52
    std::uint32_t nand_throttle_start;        // +56
    std::uint32_t controller_max;             // +60
    std::uint32_t controller_throttle_start;  // +64
    std::uint8_t reserved68[4];               // +68
};

// 'h'115 non-volatile data flags (sent zero-filled).
struct kiv_nv_flags_record {
    std::uint8_t endurance_meter_reset;  // +0
    std::uint8_t scan_skipped;           // +1
    std::uint8_t reserved2[6];           // +2
};

// 'h'116 timestamps.
struct kiv_timestamps_record {
    std::int64_t origin;     // +0
    std::int64_t first_use;  // +8
};

// 'h'132 (get) and 'h'133 (set) lifetime extension. Byte 0 is a disabled flag in the answer
// of 'h'132 but an enable flag in 'h'133.
struct kiv_lifetime_ext_record {
    std::uint8_t flag;          // +0
    std::uint8_t reserved1[7];  // +1
    std::int64_t target_date;   // +8
};

// 'h'146 micro-controller versions; each version is nano, micro, minor, major.
struct kiv_smp_versions_record {
    std::uint8_t valid;           // +0
    std::uint8_t adapter_valid;   // +1 read by the adapter kind
    std::uint8_t app[4];          // +2
    std::uint8_t boot[4];         // +6
    std::uint8_t reserved10[14];  // +10
};

// 'h'16 PCI location.
struct kiv_pci_location_record {
    std::uint8_t bus;                // +0
    std::uint8_t device;             // +1
    std::uint8_t function;           // +2
    std::uint8_t slot;               // +3 0: unknown
    std::uint32_t vendor_id;         // +4 low 16 bits
    std::uint32_t device_id;         // +8 low 16 bits
    std::uint16_t subsys_vendor_id;  // +12
    std::uint16_t subsys_device_id;  // +14
    std::uint32_t domain;            // +16 low 16 bits
    std::uint8_t reserved20[4];      // +20
};

#pragma pack(pop)

#define KIV_ASSERT_SIZE(record, code)                               \
    static_assert(sizeof(record) == uzcd_ioc_size(uzcd_code::code), \
                  #record " is not the size in the code of " #code)
KIV_ASSERT_SIZE(kiv_sensor_record, sensor_query);
KIV_ASSERT_SIZE(kiv_device_info_record, device_info);
KIV_ASSERT_SIZE(kiv_leb_totals_record, leb_totals);
KIV_ASSERT_SIZE(kiv_nand_id_record, nand_id);
KIV_ASSERT_SIZE(kiv_firmware_versions_record, firmware_versions);
KIV_ASSERT_SIZE(kiv_throttling_record, write_throttling);
KIV_ASSERT_SIZE(kiv_usage_record, usage_statistics);
KIV_ASSERT_SIZE(kiv_format_info_record, format_info);
KIV_ASSERT_SIZE(kiv_pcie_link_record, pcie_link_info);
KIV_ASSERT_SIZE(kiv_pcie_errors_record, pcie_errors);
KIV_ASSERT_SIZE(kiv_groomer_record, groomer_info);
KIV_ASSERT_SIZE(kiv_power_thermal_record, power_thermal_info);
KIV_ASSERT_SIZE(kiv_nv_flags_record, nv_data_flags);
KIV_ASSERT_SIZE(kiv_timestamps_record, usage_timestamps);
KIV_ASSERT_SIZE(kiv_lifetime_ext_record, lifetime_ext_get);
KIV_ASSERT_SIZE(kiv_lifetime_ext_record, lifetime_ext_set);
KIV_ASSERT_SIZE(kiv_smp_versions_record, smp_versions);
KIV_ASSERT_SIZE(kiv_pci_location_record, pci_location);
#undef KIV_ASSERT_SIZE

#define KIV_ASSERT_OFFSET(record, field, offset) \
    static_assert(offsetof(record, field) == (offset), #record "." #field " lies at " #offset)
KIV_ASSERT_OFFSET(kiv_sensor_record, value, 16);
KIV_ASSERT_OFFSET(kiv_sensor_record, low, 20);
KIV_ASSERT_OFFSET(kiv_sensor_record, high, 22);
KIV_ASSERT_OFFSET(kiv_sensor_record, setpoint_query, 24);
KIV_ASSERT_OFFSET(kiv_device_info_record, name, 4);
KIV_ASSERT_OFFSET(kiv_device_info_record, serial, 166);
KIV_ASSERT_OFFSET(kiv_device_info_record, hardware_generation, 295);
KIV_ASSERT_OFFSET(kiv_device_info_record, label, 296);
KIV_ASSERT_OFFSET(kiv_device_info_record, board_code, 568);
KIV_ASSERT_OFFSET(kiv_device_info_record, port, 572);
KIV_ASSERT_OFFSET(kiv_device_info_record, powerloss_avail, 888);
KIV_ASSERT_OFFSET(kiv_device_info_record, powerloss_enabled, 889);
KIV_ASSERT_OFFSET(kiv_device_info_record, capability, 896);
KIV_ASSERT_OFFSET(kiv_device_info_record, vc_number, 897);
KIV_ASSERT_OFFSET(kiv_device_info_record, vc_active_count, 898);
KIV_ASSERT_OFFSET(kiv_leb_totals_record, first_data_leb, 44);
KIV_ASSERT_OFFSET(kiv_leb_totals_record, data_leb_count, 48);
KIV_ASSERT_OFFSET(kiv_leb_totals_record, first_metadata_leb, 52);
KIV_ASSERT_OFFSET(kiv_leb_totals_record, metadata_leb_count, 56);
KIV_ASSERT_OFFSET(kiv_nand_id_record, device, 4);
KIV_ASSERT_OFFSET(kiv_firmware_versions_record, revision, 4);
KIV_ASSERT_OFFSET(kiv_firmware_versions_record, minimum, 8);
KIV_ASSERT_OFFSET(kiv_firmware_versions_record, maximum, 12);
KIV_ASSERT_OFFSET(kiv_firmware_versions_record, min_revision, 16);
KIV_ASSERT_OFFSET(kiv_throttling_record, reason, 4);
KIV_ASSERT_OFFSET(kiv_throttling_record, power_count, 8);
KIV_ASSERT_OFFSET(kiv_throttling_record, power_time, 16);
KIV_ASSERT_OFFSET(kiv_throttling_record, thermal_count, 24);
KIV_ASSERT_OFFSET(kiv_throttling_record, thermal_time, 32);
KIV_ASSERT_OFFSET(kiv_usage_record, ram_peak_bytes, 72);
KIV_ASSERT_OFFSET(kiv_usage_record, rated_days, 80);
KIV_ASSERT_OFFSET(kiv_format_info_record, index_type, 2);
KIV_ASSERT_OFFSET(kiv_format_info_record, trim, 3);
KIV_ASSERT_OFFSET(kiv_format_info_record, format_kind, 4);
KIV_ASSERT_OFFSET(kiv_format_info_record, uuid, 8);
KIV_ASSERT_OFFSET(kiv_format_info_record, sector_size, 24);
KIV_ASSERT_OFFSET(kiv_format_info_record, sector_count, 32);
KIV_ASSERT_OFFSET(kiv_format_info_record, atomic_writes, 40);
KIV_ASSERT_OFFSET(kiv_pcie_link_record, speed_code, 36);
KIV_ASSERT_OFFSET(kiv_pcie_link_record, lanes, 40);
KIV_ASSERT_OFFSET(kiv_pcie_link_record, slot_power_mw, 44);
KIV_ASSERT_OFFSET(kiv_pcie_errors_record, flags, 24);
KIV_ASSERT_OFFSET(kiv_groomer_record, state, 4);
KIV_ASSERT_OFFSET(kiv_groomer_record, low_water, 8);
KIV_ASSERT_OFFSET(kiv_groomer_record, high_water, 16);
KIV_ASSERT_OFFSET(kiv_groomer_record, samples, 24);
KIV_ASSERT_OFFSET(kiv_groomer_record, effectiveness, 36);
KIV_ASSERT_OFFSET(kiv_power_thermal_record, vccint, 4);
KIV_ASSERT_OFFSET(kiv_power_thermal_record, vccaux, 10);
KIV_ASSERT_OFFSET(kiv_power_thermal_record, throttle_reason, 44);
KIV_ASSERT_OFFSET(kiv_power_thermal_record, nand_threshold, 48);
KIV_ASSERT_OFFSET(kiv_power_thermal_record, controller_throttle_start, 64);
KIV_ASSERT_OFFSET(kiv_nv_flags_record, scan_skipped, 1);
KIV_ASSERT_OFFSET(kiv_timestamps_record, first_use, 8);
KIV_ASSERT_OFFSET(kiv_lifetime_ext_record, target_date, 8);
KIV_ASSERT_OFFSET(kiv_smp_versions_record, app, 2);
KIV_ASSERT_OFFSET(kiv_smp_versions_record, boot, 6);
KIV_ASSERT_OFFSET(kiv_pci_location_record, slot, 3);
KIV_ASSERT_OFFSET(kiv_pci_location_record, vendor_id, 4);
KIV_ASSERT_OFFSET(kiv_pci_location_record, device_id, 8);
KIV_ASSERT_OFFSET(kiv_pci_location_record, subsys_vendor_id, 12);
KIV_ASSERT_OFFSET(kiv_pci_location_record, subsys_device_id, 14);
KIV_ASSERT_OFFSET(kiv_pci_location_record, domain, 16);
#undef KIV_ASSERT_OFFSET

}  // namespace zarn

#endif
