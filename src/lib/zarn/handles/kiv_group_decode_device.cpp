// Decoders of the device groups that describe the card and its driver: interface and driver
// versions, device information, firmware, NAND id, timestamps, lifetime extension, status,
// PCI location and link, micro-controller versions and the non-volatile flags.
#include <cstdio>
#include <cstring>
#include <string>

#include "zarn/handles/kiv_group_decoders.hpp"

namespace zarn {

namespace {

// The text of a fixed-size character field that the driver does not always terminate.
std::string field_text(const char *field, std::size_t size) {
    // strnlen stops at the first NUL or at the field's end, so a field filled to its last byte is
    // not read past, and padding after a NUL is dropped.
    return std::string(field, strnlen(field, size));
}

// Version words hold three 10-bit numbers: major in bits 20 to 29, minor in 10 to 19, micro in 0
// to 9. 0x00700403 gives 7, 1 and 3. The masks discard the top two bits, and no part can exceed
// 1023.
std::uint32_t packed_major(std::uint32_t word) {
    return (word >> 20) & 0x3ffu;
}
std::uint32_t packed_minor(std::uint32_t word) {
    return (word >> 10) & 0x3ffu;
}
std::uint32_t packed_micro(std::uint32_t word) {
    return word & 0x3ffu;
}

}  // namespace

// The extern declaration in the header gives this const external linkage; without it the name
// would be local to this file. A function call supplies the value, so static initialisers
// elsewhere should not count on it being set yet.
const float default_required_pcie_bandwidth = helper_functions::pcie_bandwidth_mbps(0, 4);
// The floor that decode_pcie_link hands to the bandwidth classification, beside the required
// bandwidth its caller chooses.
const float minimum_pcie_bandwidth = helper_functions::pcie_bandwidth_mbps(0, 1);

// Applies no length limit itself, so each caller picks a put_text capacity that holds its longest
// version.
std::string dotted_version(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
    return std::to_string(a) + "." + std::to_string(b) + "." + std::to_string(c);
}

// Compatibility is the caller's verdict, not worked out here from the version, and both version
// numbers are stored even when the verdict is false.
void decode_interface(handle_base &store, bool compatible, const uzcd_version_record &version) {
    put<ZARN_FIELD_IOCTL_API_COMPATIBLE>(store, compatible ? 1 : 0);
    put<ZARN_FIELD_IOCTL_API_VERSION_MINOR>(store, version.api_minor);
    put<ZARN_FIELD_IOCTL_API_VERSION_MAJOR>(store, version.api_major);
}

// An empty name or label is left unstored, so it reads as unavailable rather than as an empty
// text. The string from field_text is a temporary that lives to the end of the full expression,
// which keeps c_str() valid during the store call.
void decode_device_names(handle_base &store, const kiv_device_info_record &record) {
    if (record.name[0] != '\0') {
        put_text<ZARN_FIELD_DEVICE_NAME>(store, field_text(record.name, sizeof record.name).c_str(),
                                         100);
    }
    if (record.label[0] != '\0') {
        put_text<ZARN_FIELD_DEVICE_LABEL>(
            store, field_text(record.label, sizeof record.label).c_str(), 255);
    }
}

void decode_device_identity(handle_base &store, const kiv_device_info_record &record) {
    // A negative port becomes 0; cast directly, -1 would turn into 65535 and be stored as a real
    // port.
    const std::uint16_t port = record.port < 0 ? 0 : static_cast<std::uint16_t>(record.port);
    put<ZARN_FIELD_PORT_IN_ADAPTER>(store, port);
    std::string location;
    // The text depends on the board code as well as the port. When the helper answers false, the
    // location stays unavailable while the port number is still stored.
    if (helper_functions::format_location_in_adapter(record.board_code, port, &location)) {
        put_text<ZARN_FIELD_LOCATION_IN_ADAPTER>(store, location.c_str(), 50);
    }
    const std::string serial = field_text(record.serial, sizeof record.serial);
    // The serial number doubles as the persistent uid, so the two attributes must keep the same
    // text and capacity.
    put_text<ZARN_FIELD_SERIAL_NUMBER>(store, serial.c_str(), 129);
    put_text<ZARN_FIELD_PERSISTENT_UID>(store, serial.c_str(), 129);
    put<ZARN_FIELD_POWERLOSS_PROTECT_AVAIL>(store, record.powerloss_avail);
    put<ZARN_FIELD_POWERLOSS_PROTECT_ENABLED>(store, record.powerloss_enabled);
    put<ZARN_FIELD_HARDWARE_GENERATION>(store, record.hardware_generation);
    put<ZARN_FIELD_VIRTUAL_CONTROLLER_NUMBER>(store, record.vc_number);
    put<ZARN_FIELD_VIRTUAL_CONTROLLER_ACTIVE_COUNT>(store, record.vc_active_count);
    put<ZARN_FIELD_KIV_CAPABILITIES>(store, record.capability != 0 ? 1 : 0);
}

void decode_device_paths(handle_base &store, const char *device_name) {
    // A null name is treated as empty, because building a std::string from a null pointer is
    // undefined; the path is then just "/dev/". Both path attributes receive the same text and
    // differ in capacity alone.
    const std::string path = std::string("/dev/") + (device_name != nullptr ? device_name : "");
    put_text<ZARN_FIELD_DEVICE_PATH>(store, path.c_str(), 1024);
    put_text<ZARN_FIELD_CTRL_DEV_PATH>(store, path.c_str(), 255);
}

void decode_driver_version(handle_base &store, const uzcd_version_record &record) {
    char text[32];
    // snprintf bounds the text to the buffer and terminates it, whatever numbers the driver
    // reports.
    std::snprintf(text, sizeof text, "%u.%u.%u", record.driver_major, record.driver_minor,
                  record.driver_micro);
    put_text<ZARN_FIELD_DRIVER_VERSION>(store, text, 32);
    put<ZARN_FIELD_DRIVER_MAJOR_VER>(store, record.driver_major);
    put<ZARN_FIELD_DRIVER_MINOR_VER>(store, record.driver_minor);
    put<ZARN_FIELD_DRIVER_MICRO_VER>(store, record.driver_micro);
    put<ZARN_FIELD_DRIVER_BUILD_VER>(store, record.driver_build);
    // Reduced to 0 or 1, while the upgrade flag below is stored as it came. Readers of that flag
    // therefore test for non-zero, as carries_statistics does.
    put<ZARN_FIELD_LEB_MAP_PRESENT>(store, record.leb_map_present != 0 ? 1 : 0);
    put<ZARN_FIELD_UPGRADE_IN_PROGRESS>(store, record.upgrade_in_progress);
}

void decode_pcie_errors(handle_base &store, const kiv_pcie_errors_record &record) {
    const std::uint32_t flags = record.flags;
    // The summary tests the whole word, so it would also be raised by a bit that none of the four
    // flags below looks at.
    put<ZARN_FIELD_HAS_PCIE_ERRORS>(store, flags != 0 ? 1 : 0);
    put<ZARN_FIELD_HAS_PCIE_CORRECTABLE_ERRORS>(store, helper_functions::pcie_error_flag(flags, 1));
    put<ZARN_FIELD_HAS_PCIE_NONFATAL_ERRORS>(store, helper_functions::pcie_error_flag(flags, 2));
    put<ZARN_FIELD_HAS_PCIE_FATAL_ERRORS>(store, helper_functions::pcie_error_flag(flags, 3));
    put<ZARN_FIELD_HAS_PCIE_UNRECOGNIZED_REQS>(store, helper_functions::pcie_error_flag(flags, 4));
}

// The current version is unpacked once and serves the number attributes, the text and the returned
// value, so the three cannot disagree.
firmware_version decode_firmware_versions(handle_base &store,
                                          const kiv_firmware_versions_record &record) {
    const std::uint32_t major = packed_major(record.current);
    const std::uint32_t minor = packed_minor(record.current);
    const std::uint32_t micro = packed_micro(record.current);
    put<ZARN_FIELD_FW_CURRENT_REVISION>(store, record.revision);
    put<ZARN_FIELD_FW_CURRENT_MAJOR_VER>(store, major);
    put<ZARN_FIELD_FW_CURRENT_MINOR_VER>(store, minor);
    put<ZARN_FIELD_FW_CURRENT_MICRO_VER>(store, micro);
    // Either of the revision's top two bits gives 1: 0x40000012 stores 1 and 0x00000012 stores 0.
    // The revision attribute itself keeps those bits.
    put<ZARN_FIELD_FW_CURRENT_RELEASE_STATUS>(store, (record.revision & 0xc0000000u) != 0 ? 1 : 0);
    // A capacity of 16 is enough for the longest possible text: 1023.1023.1023 takes 14 characters
    // and the terminator.
    put_text<ZARN_FIELD_FW_CURRENT_VERSION>(store, dotted_version(major, minor, micro).c_str(), 16);
    put<ZARN_FIELD_FW_MIN_REVISION>(store, record.min_revision);
    put<ZARN_FIELD_FW_MIN_MAJOR_VER>(store, packed_major(record.minimum));
    put<ZARN_FIELD_FW_MIN_MINOR_VER>(store, packed_minor(record.minimum));
    put<ZARN_FIELD_FW_MIN_MICRO_VER>(store, packed_micro(record.minimum));
    put<ZARN_FIELD_FW_MAX_MAJOR_VER>(store, packed_major(record.maximum));
    put<ZARN_FIELD_FW_MAX_MINOR_VER>(store, packed_minor(record.maximum));
    put<ZARN_FIELD_FW_MAX_MICRO_VER>(store, packed_micro(record.maximum));
    firmware_version version;
    version.major = major;
    version.minor = minor;
    version.micro = micro;
    version.revision = record.revision;
    version.form = firmware_version::revision_only;
    return version;
}

void decode_lifetime_ext(handle_base &store, const kiv_lifetime_ext_record &record) {
    // The get request answers a disabled flag.
    put<ZARN_FIELD_LIFETIME_EXT_ENABLED>(store, record.flag == 0 ? 1 : 0);
    put<ZARN_FIELD_LIFETIME_EXT_TARGET_DATE>(store, record.target_date);
}

void decode_nand_id(handle_base &store, const kiv_nand_id_record &record) {
    // The position in this table is the stored value, so the order must not change and a new maker
    // belongs at the end. A record with 0xad, for example, stores 2.
    static constexpr std::uint32_t makers[] = {0x2c, 0xec, 0xad, 0x98, 0x89, 0x45};
    for (std::uint64_t index = 0; index < std::size(makers); ++index) {
        if (record.jedec_maker == makers[index]) {
            put<ZARN_FIELD_NAND_MFR>(store, index);
        }
    }
    // Stored even when no maker matched; in that case the maker attribute alone stays unavailable.
    put<ZARN_FIELD_NAND_DEVICE_ID>(store, record.device);
}

void decode_timestamps(handle_base &store, const kiv_timestamps_record &record) {
    put<ZARN_FIELD_ORIGIN_TS>(store, record.origin);
    put<ZARN_FIELD_FIRST_USE_TS>(store, record.first_use);
}

void decode_pci_location(handle_base &store, const kiv_pci_location_record &record) {
    put<ZARN_FIELD_PCI_BUS>(store, record.bus);
    put<ZARN_FIELD_PCI_DEVICE>(store, record.device);
    put<ZARN_FIELD_PCI_FUNCTION>(store, record.function);
    // The address text is built from bus, device and function; the domain is not part of it and
    // has its own attribute below.
    put_text<ZARN_FIELD_PCI_ADDR>(
        store,
        helper_functions::format_pci_address(record.bus, record.device, record.function).c_str(),
        32);
    // Keeps the low 16 bits of the word, so 0x12345678 would be stored as 0x5678. The subsystem
    // ids below are stored without a mask.
    put<ZARN_FIELD_PCI_VENDOR_ID>(store, record.vendor_id & 0xffffu);
    put<ZARN_FIELD_PCI_DEVICE_ID>(store, record.device_id & 0xffffu);
    put<ZARN_FIELD_PCI_DOMAIN>(store, record.domain & 0xffffu);
    put<ZARN_FIELD_PCI_SUBSYS_VENDOR_ID>(store, record.subsys_vendor_id);
    put<ZARN_FIELD_PCI_SUBSYS_DEVICE_ID>(store, record.subsys_device_id);
    // Slot 0 is taken as no slot number and leaves the attribute unavailable.
    if (record.slot != 0) {
        put<ZARN_FIELD_PCI_SLOT_NUM>(store, record.slot);
    }
}

void decode_smp_versions(handle_base &store, const kiv_smp_versions_record &record) {
    // Leaves all the version attributes unset, since storing the bytes of an invalid record would
    // report made-up versions.
    if (record.valid == 0) {
        return;
    }
    // Each version is stored nano, micro, minor, major in the record.
    const std::uint8_t *app = record.app;
    put<ZARN_FIELD_SMP_APP_MAJOR_VER>(store, app[3]);
    put<ZARN_FIELD_SMP_APP_MINOR_VER>(store, app[2]);
    put<ZARN_FIELD_SMP_APP_MICRO_VER>(store, app[1]);
    put<ZARN_FIELD_SMP_APP_NANO_VER>(store, app[0]);
    put_text<ZARN_FIELD_SMP_APP_VERSION>(
        store, (dotted_version(app[3], app[2], app[1]) + "." + std::to_string(app[0])).c_str(), 16);
    const std::uint8_t *boot = record.boot;
    put<ZARN_FIELD_SMP_BOOT_MAJOR_VER>(store, boot[3]);
    put<ZARN_FIELD_SMP_BOOT_MINOR_VER>(store, boot[2]);
    put<ZARN_FIELD_SMP_BOOT_MICRO_VER>(store, boot[1]);
    put<ZARN_FIELD_SMP_BOOT_NANO_VER>(store, boot[0]);
    put_text<ZARN_FIELD_SMP_BOOT_VERSION>(
        store, (dotted_version(boot[3], boot[2], boot[1]) + "." + std::to_string(boot[0])).c_str(),
        16);
}

// Three sources compete for the device state, in falling priority: minimal mode, a running
// operation, then the driver's own state code. Changing the order would let an ordinary state hide
// minimal mode.
void decode_status(handle_base &store, const uzcd_status_record &record) {
    if (record.minimal_mode != 0) {
        // The driver's bits 1 and 2 are the other way round from the SDK's; bits above 13
        // carry nothing the SDK reports.
        const std::uint32_t reason = record.minimal_reason;
        const std::uint64_t mapped =
            (reason & 0x3ff9u) | ((reason & 0x2u) << 1) | ((reason & 0x4u) >> 1);
        // 0x3ff9 keeps bit 0 and bits 3 to 13, and the two shifts exchange bits 1 and 2. A reason
        // of 0x4003 becomes 0x5: bit 0 stays, bit 1 moves to bit 2, and bit 14 is dropped.
        put<ZARN_FIELD_MINIMAL_MODE_REASON>(store, mapped);
        put<ZARN_FIELD_KIV_STATE>(store, 5);
    } else if (record.op_state > 1) {
        // Covers the value 2 that the format run polls on. The driver's state code is ignored
        // while such an operation state is reported.
        put<ZARN_FIELD_KIV_STATE>(store, 4);
    } else {
        // Driver state code -> kiv_state; -1 stores nothing.
        static constexpr int states[] = {-1, 0, 1, -1, 1, 1, 2, 3, 7, 7, 6};
        // The bound is tested before the table is indexed, so codes above 10 store nothing, like
        // the -1 entries at 0 and 3. Code 6 stores 2, and code 10 stores 6.
        if (record.state < std::size(states) && states[record.state] >= 0) {
            put<ZARN_FIELD_KIV_STATE>(store, states[record.state]);
        }
    }
    // A progress of 0 is not stored, so the percentage is available just when the driver reports
    // some advance.
    if (record.progress > 0) {
        put<ZARN_FIELD_CLIENT_PROGRESS_PCT>(
            store, static_cast<std::uint16_t>(static_cast<std::uint32_t>(record.progress)));
    }
}

void decode_pcie_link(handle_base &store, const kiv_pcie_link_record &record,
                      float required_bandwidth) {
    // An unknown speed code leaves the speed attribute unset but does not stop the bandwidth
    // calculation, which then assumes the lowest speed. A x4 link with such a code is rated 1000
    // MB/s. The reset to 0 is needed in case the helper wrote to its output before answering
    // false.
    std::uint32_t speed_index = 0;
    if (helper_functions::pcie_speed_index(record.speed_code, &speed_index)) {
        put<ZARN_FIELD_PCIE_LINK_SPEED_GTPS>(store, speed_index);
    } else {
        speed_index = 0;
    }
    put<ZARN_FIELD_PCIE_LINK_LANES>(store, record.lanes);
    const float bandwidth = helper_functions::pcie_bandwidth_mbps(speed_index, record.lanes);
    // Without a positive bandwidth there is nothing to classify, so neither the figure nor its
    // compatibility is stored.
    if (bandwidth > 0) {
        put<ZARN_FIELD_PCIE_BANDWIDTH_MBPS>(store, bandwidth);
        put<ZARN_FIELD_PCIE_BANDWIDTH_COMPATIBILITY>(
            store, helper_functions::classify_pcie_bandwidth(bandwidth, minimum_pcie_bandwidth,
                                                             required_bandwidth));
    }
    const float slot_power = helper_functions::milli_to_unit(record.slot_power_mw);
    // A slot power of 0 is left out instead of being reported as a slot that delivers no power.
    if (slot_power > 0) {
        put<ZARN_FIELD_PCIE_SLOT_POWER_WATTS>(store, slot_power);
    }
}

// Any non-zero driver value becomes 1, so readers see a plain flag.
void decode_nv_flags(handle_base &store, const kiv_nv_flags_record &record) {
    put<ZARN_FIELD_ENDURANCE_METER_RESET>(store, record.endurance_meter_reset != 0 ? 1 : 0);
    put<ZARN_FIELD_NV_DATA_SCAN_SKIPPED>(store, record.scan_skipped != 0 ? 1 : 0);
}

}  // namespace zarn
