// The standard text report of qim-status: a headline with the device count and the driver
// version, one section per adapter, one block per device and one per VSU of an attached
// device. It reads the values of the report model and asks the SDK directly, on the record's
// handle, for the few flags and numbers the model does not hold as text. The section mask
// (set by the options) chooses the optional lines; err-warn keeps only problems and the
// minimal device information.
#pragma once

#include <cstdint>
#include <ostream>

#include <zarn/handle.h>

#include "status_report.hpp"

namespace qim {

// Section bits of the text report; every bit but `section_persistent` is set by -a.
enum text_section : std::uint64_t {
    section_data_volume = 0x10,
    section_ram_usage = 0x20,
    section_part_numbers = 0x40,
    section_persistent = 0x100,  // set by -p; no line depends on it
    section_pci_ids = 0x800,
    section_slot_power = 0x1000,
    section_bus_errors = 0x2000,
    section_link = 0x4000,
    section_powerloss = 0x10000,
    section_format = 0x20000,
    section_voltages = 0x100000,
    section_external_power = 0x400000,
    section_rated_pbw = 0x1000000,
    section_smp = 0x2000000,
};

void print_text_report(const status_report &report, std::ostream &stream,
                       std::uint64_t section_mask, const char *device_path, bool driver_loaded,
                       bool err_warn);
void print_device_block(std::ostream &stream, const kiv_record &kiv, const adapter_record &adapter,
                        std::uint64_t section_mask, bool driver_loaded, bool err_warn);
void print_vsu_block(std::ostream &stream, const vsu_record &vsu, std::uint64_t section_mask);

// The value in decimal with ',' between groups of three digits; `buffer` holds 256 bytes.
char *format_thousands(std::uint64_t value, char *buffer);

// False for a handle with a non-zero OEM code; otherwise true when there is no OEM SKU.
bool is_own_brand(zarn_handle_t *handle, const char *oem_sku);

// The single lines shared by the adapter section and the device block; each tests its own
// values as described at its definition.
void print_product_line(std::ostream &stream, bool own_brand, const char *oem_sku, const char *name,
                        const char *sku_part_number, const char *serial, const char *maker_serial,
                        const char *oem_serial);
void print_part_numbers(std::ostream &stream, bool own_brand, const char *name, const char *legacy,
                        const char *replacement);
void print_smp_versions(std::ostream &stream, const char *app_version, const char *boot_version);
void print_pcie_link(std::ostream &stream, const char *lanes, const char *speed,
                     const char *bandwidth);
void print_id_uuid(std::ostream &stream, const char *id, const char *uuid);
void print_slot_power(std::ostream &stream, const char *watts);
void print_pcie_bus_errors(std::ostream &stream, bool correctable, bool nonfatal, bool fatal,
                           bool unsupported);

}  // namespace qim
