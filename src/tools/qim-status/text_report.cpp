// The standard text report (see text_report.hpp).
#include "text_report.hpp"

#include <cstdio>
#include <cstring>
#include <iomanip>
#include <stdexcept>
#include <string>
#include <string_view>

#include <zarn/zarn.h>

#include "field_tables.hpp"
#include "problem_printers.hpp"

namespace qim {
namespace {

// Written where a line shows a value that it does not test first.
constexpr const char missing_value[] = "unavailable";

// Read access to one record's values by field name.
class values_view {
  public:
    // The view owns nothing: it borrows the name table and the value array, which run in parallel,
    // so index i in one belongs to index i in the other. The record must outlive the view.
    values_view(const char *const *names, std::size_t count, char *const *values)
        : names_(names), count_(count), values_(values) {}

    // The value text, or null when absent. A name outside the table is a programming error.
    const char *operator[](std::string_view name) const {
        // Each lookup scans the table from the start and compares whole names, so a prefix never
        // matches. If a table held the same name twice, the first entry would win.
        for (std::size_t i = 0; i < count_; ++i) {
            if (name == names_[i]) {
                // A record without a value array reads as one whose fields are all absent, so
                // callers need no separate test for it.
                return values_ == nullptr ? nullptr : values_[i];
            }
        }
        // The throw is reached only after the full scan, and the scan does not look at the value
        // array first. A misspelt name therefore fails even on an empty record instead of passing
        // as a missing value.
        throw std::logic_error("text report asks for an unknown field: " + std::string(name));
    }

    // The value text, or the missing-value word.
    const char *or_missing(std::string_view name) const {
        // The lookup goes through operator[], so an unknown name throws here too; only a known
        // field without a value gets the fallback word.
        const char *value = (*this)[name];
        return value != nullptr ? value : missing_value;
    }

  private:
    const char *const *names_;
    std::size_t count_;
    char *const *values_;
};

// This function and the next two tie each record kind to its own name table and count. Pairing a
// record with another kind's table would read the wrong values or run past the end of the array.
values_view adapter_view(const adapter_record &record) {
    return {adapter_field_names, adapter_field_count, record.values};
}
values_view kiv_view(const kiv_record &record) {
    return {kiv_field_names, kiv_field_count, record.values};
}
values_view vsu_view(const vsu_record &record) {
    return {vsu_field_names, vsu_field_count, record.values};
}

// Only the low 32 bits count, and section_persistent is removed from them. A mask holding nothing
// but that bit, or nothing but bits from 32 upwards, gives false; adding one other low bit gives
// true.
bool any_report_section(std::uint64_t mask) {
    return (mask & 0xFFFFFFFFu & ~std::uint64_t{section_persistent}) != 0;
}

bool has_section(std::uint64_t mask, text_section section) {
    return (mask & section) != 0;
}

// Writes items separated by `separator`; remembers whether anything was written.
class item_list {
  public:
    // The list keeps a reference to the stream and the bare separator pointer, so both must stay
    // valid while items are added. Callers here pass string literals as separators.
    item_list(std::ostream &stream, const char *separator)
        : stream_(stream), separator_(separator) {}

    // A null value drops the whole item, label and separator included, which lets callers pass
    // optional fields untested. With ", " as separator, adding a null name and then "SN:" with "7"
    // writes just "SN:7". An empty string is not null and still writes its label.
    void add(const char *label, const char *value, const char *unit = "") {
        if (value == nullptr) {
            return;
        }
        if (written_) {
            stream_ << separator_;
        }
        stream_ << label << value << unit;
        written_ = true;
    }
    bool written() const { return written_; }

  private:
    std::ostream &stream_;
    const char *separator_;
    bool written_ = false;
};

// A size in GBytes: the byte count rounded to single precision, divided by 10^9.
double gigabytes(std::uint64_t bytes) {
    // The divisor is decimal, not 2^30. The step through float drops low digits: 1200000001 bytes
    // round to 1200000000 because neighbouring floats are 128 apart at that size, and the result
    // is 1.2.
    return static_cast<double>(static_cast<float>(bytes)) / 1000000000.0;
}

// Builds one sentence from the counts. With three devices, one dual board and two Pelgrin boards
// it reads "Found 3 Kivara devices in this system with 1 Valdrum Duo 2 Pelgrins", before any
// device path.
void print_headline(const status_report &report, std::ostream &stream, const char *device_path,
                    bool driver_loaded) {
    stream << "Found " << report.devices_found << " Kivara device"
           << (report.devices_found >= 2 ? "s" : "") << " in this system";
    // The order of this table is the order of output. Each word carries its own leading space, so
    // the count can be written directly before it.
    const struct {
        std::uint16_t count;
        const char *word;
    } boards[] = {
        {report.dual_boards, " Valdrum Duo"},
        {report.tamrel_boards, " Tamrel"},
        {report.pelgrin_boards, " Pelgrin"},
        {report.unknown_boards, " unknown adapter"},
    };
    bool with_written = false;
    for (const auto &board : boards) {
        if (board.count == 0) {
            continue;
        }
        // The word "with" is written once, ahead of the first non-zero count. When all four counts
        // are zero the sentence goes on without it.
        if (!with_written) {
            stream << " with";
            with_written = true;
        }
        stream << " " << board.count << board.word << (board.count >= 2 ? "s" : "");
    }
    // The path is named only when one was given and the driver is loaded; either condition alone
    // leaves it out.
    if (device_path != nullptr && driver_loaded) {
        stream << " as device '" << device_path << "'";
    }
    stream << "\n";
}

void print_driver_line(const status_report &report, std::ostream &stream, bool driver_loaded) {
    stream << "Driver version: ";
    const char *version = nullptr;
    const char *build = nullptr;
    // Only the first device of the first adapter is asked for the version. The count tests must
    // stay in front, since they guard both [0] accesses.
    if (report.adapter_count > 0 && report.adapters[0]->kiv_count > 0) {
        const values_view first = kiv_view(*report.adapters[0]->kivs[0]);
        version = first["driver_version"];
        build = first["driver_build_ver"];
    }
    if (version == nullptr) {
        // Without a version text, the driver flag decides the wording: a loaded driver gives
        // "Unavailable", otherwise the line says that it is not loaded.
        stream << (driver_loaded ? "Unavailable" : "Driver not loaded");
    } else {
        stream << version;
        if (build != nullptr) {
            stream << " build " << build;
        }
    }
    stream << "\n\n";
}

// The avg, min and max arguments are field names, not values. A null min means that the measure
// has no minimum; avg and max must be real names, because they go straight into the lookup as a
// string_view.
void print_bus_measure(std::ostream &stream, const char *title, const values_view &values,
                       const char *avg, const char *min, const char *max, const char *unit) {
    const char *avg_value = values[avg];
    const char *min_value = min != nullptr ? values[min] : nullptr;
    const char *max_value = values[max];
    // All three values are fetched before anything is written, so a measure without data leaves no
    // bare title behind.
    if (avg_value == nullptr && min_value == nullptr && max_value == nullptr) {
        return;
    }
    stream << title;
    // Absent parts vanish without a double space: an average of 12.1 and a peak of 12.4 with unit
    // V give "avg 12.1V max 12.4V".
    item_list items(stream, " ");
    items.add("avg ", avg_value, unit);
    items.add("min ", min_value, unit);
    items.add("max ", max_value, unit);
    stream << "\n";
}

// The slot power, bus error and link lines that adapters and devices both show, each under
// its own section bit; `values` and `handle` belong to the same record.
void print_pcie_sections(std::ostream &stream, const values_view &values, zarn_handle_t *handle,
                         std::uint64_t mask) {
    if (has_section(mask, section_slot_power)) {
        print_slot_power(stream, values["pcie_slot_power_watts"]);
    }
    if (has_section(mask, section_bus_errors)) {
        // The availability tests themselves are the flags here; no error value is read.
        // print_pcie_bus_errors then decides whether the combination deserves a line.
        print_pcie_bus_errors(stream, zarn_has_pcie_correctable_errors(handle, nullptr) != 0,
                              zarn_has_pcie_nonfatal_errors(handle, nullptr) != 0,
                              zarn_has_pcie_fatal_errors(handle, nullptr) != 0,
                              zarn_has_pcie_unrecognized_reqs(handle, nullptr) != 0);
    }
    if (has_section(mask, section_link)) {
        print_pcie_link(stream, values["pcie_link_lanes"], values["pcie_link_speed_gtps"],
                        values["pcie_bandwidth_mbps"]);
    }
}

// A value the card does not have answers its availability test with 17, a record without
// a handle with 1; any other answer is a read that failed, which must not be printed as a
// value (a 0, "Disabled", "not low-level formatted").
using availability_test = bool (*)(zarn_handle_t *, qim_error_t *);
// Passes a real error object, unlike the calls that give nullptr, because the code is what
// separates a missing value from a failed read. The code is examined only after the test has
// returned false. A false result here means "present or simply not there", so callers may go on to
// their normal wording.
bool read_failed(availability_test has, zarn_handle_t *handle) {
    qim_error_t err{};
    return !has(handle, &err) && err.code != ZARN_ERR_NOT_AVAILABLE &&
           err.code != ZARN_ERR_INVALID_HANDLE;
}

// Stands in place of a whole value, with its own capital and full stop, whereas missing_value is
// put into the middle of a line.
constexpr const char *unavailable_text = "Unavailable.";

// One line of a count with thousands separators and its unit; a failed read prints the
// unavailable text alone.
void print_count_line(std::ostream &stream, const char *title, availability_test has,
                      std::uint64_t (*get)(zarn_handle_t *, qim_error_t *), zarn_handle_t *handle,
                      const char *unit) {
    // More than enough room: the largest 64-bit number has 20 digits, which with 6 commas and the
    // terminator makes 27 characters.
    char buffer[256];
    stream << title;
    if (read_failed(has, handle)) {
        stream << unavailable_text << "\n";
    } else {
        // This branch also covers a value that the card does not have. The getter is then still
        // called, and whatever number it returns is printed.
        stream << format_thousands(get(handle, nullptr), buffer) << unit << "\n";
    }
}

// The monitor counts as enabled only for a flag text beginning with a non-zero digit, so an
// unavailable text (shown with -u) does not claim a threshold.
bool power_monitor_enabled(const char *flag) {
    // Null, an empty text, "0" and "unavailable" all give false, while "1" gives true. An empty
    // text is handled because its first character is the terminator, which lies outside the digit
    // range.
    return flag != nullptr && flag[0] >= '1' && flag[0] <= '9';
}

// With err_warn set, the section shrinks to the adapter name, its product line and the module
// list; everything between is skipped whatever the mask says.
void print_adapter_section(std::ostream &stream, const adapter_record &adapter, std::uint64_t mask,
                           bool driver_loaded, bool err_warn) {
    const values_view values = adapter_view(adapter);
    zarn_handle_t *handle = adapter.handle;
    const char *oem_sku = values["oem_sku"];
    // Decided once from the adapter and used for its modules as well, so the product lines of one
    // board all follow the same brand rule.
    const bool own_brand = is_own_brand(handle, oem_sku);

    stream << "Adapter: " << values.or_missing("board_name") << "\n";
    print_product_line(stream, own_brand, oem_sku, values["product_name"],
                       values["part_number_sku"], values["serial_number"],
                       values["qim_serial_number"], values["oem_serial_number"]);
    if (!err_warn) {
        if (has_section(mask, section_part_numbers)) {
            print_part_numbers(stream, own_brand, values["board_name"],
                               values["part_number_legacy"], values["oem_part_number_replacement"]);
        }
        if (has_section(mask, section_smp)) {
            print_smp_versions(stream, values["smp_app_version"], values["smp_boot_version"]);
        }
        // The availability test comes before the read, so an override that cannot be read is not
        // reported. No section bit controls this line.
        if (zarn_has_external_power_override(handle, nullptr) &&
            zarn_external_power_override(handle, nullptr) != 0) {
            stream << "\tExternal Power Override: ON\n";
        }
        // The two outcomes are treated differently on purpose of the mask: a connected supply is
        // mentioned only when its section is selected, a missing one regardless of the selection.
        // If the value is not available, neither line appears.
        if (zarn_has_external_power_connected(handle, nullptr)) {
            if (zarn_external_power_connected(handle, nullptr) != 0) {
                if (has_section(mask, section_external_power)) {
                    stream << "\tExternal Power: connected\n";
                }
            } else {
                stream << "\tExternal Power: NOT connected\n";
            }
        }
        if (has_section(mask, section_voltages)) {
            print_bus_measure(stream, "\tPCIe Bus voltage: ", values, "bus_volts", "bus_min_volts",
                              "bus_peak_volts", "V");
            print_bus_measure(stream, "\tPCIe Bus current: ", values, "bus_amps", nullptr,
                              "bus_peak_amps", "A");
            print_bus_measure(stream, "\tPCIe Bus power: ", values, "bus_watts", nullptr,
                              "bus_peak_watts", "W");
        }
        // The order of the three branches matters. An enabled monitor with limit "25" prints
        // "25W", and one without a limit text prints nothing rather than "Disabled". The
        // failed-read test must precede the last branch, or a read error would be shown as a
        // disabled monitor.
        if (power_monitor_enabled(values["power_monitor_enabled"])) {
            if (const char *limit = values["power_limit_watts"]; limit != nullptr) {
                stream << "\tPCIe Power limit threshold: " << limit << "W\n";
            }
        } else if (read_failed(zarn_has_power_monitor_enabled, handle)) {
            stream << "\tPCIe Power limit threshold: " << unavailable_text << "\n";
        } else {
            stream << "\tPCIe Power limit threshold: Disabled\n";
        }
        print_pcie_sections(stream, values, handle, mask);
    }

    stream << "\tConnected Kivara modules:\n";
    for (std::size_t i = 0; i < adapter.kiv_count; ++i) {
        const values_view module = kiv_view(*adapter.kivs[i]);
        // Modules are labelled by device name when the driver is loaded and by PCI address
        // otherwise. The label ends without a newline because print_product_line starts with a tab
        // and completes the line, even when no label was found.
        if (const char *label = module[driver_loaded ? "device_name" : "pci_addr"];
            label != nullptr) {
            stream << "\t  " << label << ":";
        }
        // A module shows its own serial numbers, never the adapter's maker serial.
        print_product_line(stream, own_brand, oem_sku, nullptr, module["part_number_sku"],
                           module["serial_number"], module["oem_serial_number"], nullptr);
    }
    stream << "\n";
}

void print_device_header(std::ostream &stream, const values_view &values, zarn_handle_t *handle) {
    if (const char *name = values["device_name"]; name != nullptr) {
        stream << name << "\t";
    }
    // No state means nothing further can be said about the device, so the other fields are not
    // consulted.
    if (!zarn_has_kiv_state(handle, nullptr)) {
        stream << "Status unknown";
    } else {
        // The state is read once, so every branch below judges the same value.
        const auto state = static_cast<std::uint32_t>(zarn_kiv_state(handle, nullptr));
        if (state == ZARN_KIV_STATE_MINIMAL) {
            stream << "Status unknown: Driver is in MINIMAL MODE:\n\t\t"
                   << values.or_missing("minimal_mode_reason");
        } else if (state == ZARN_KIV_STATE_FAILED || state == ZARN_KIV_STATE_SHUTDOWN) {
            // This text ends in its own newline, and the one at the end of the function adds a
            // blank line after the warning.
            stream << values.or_missing("kiv_state")
                   << ": DEVICE IS OFFLINE. ALL READS AND WRITES WILL FAIL!\n";
        } else {
            stream << values.or_missing("kiv_state");
            // Progress is shown only for states not handled above and other than attached. A
            // progress text of "40" then appends " (40%)"; on an attached device the same text is
            // ignored.
            if (const char *progress = values["client_progress_pct"];
                state != ZARN_KIV_STATE_ATTACHED && progress != nullptr) {
                stream << " (" << progress << "%)";
            }
        }
    }
    stream << "\n";
}

void print_unactivated_firmware(std::ostream &stream, const values_view &values,
                                zarn_handle_t *handle) {
    // All four parts of the version must be readable; one missing part suppresses the line, so a
    // half-known version is not announced as pending.
    if (!zarn_has_fpga_unactivated_major_ver(handle, nullptr) ||
        !zarn_has_fpga_unactivated_minor_ver(handle, nullptr) ||
        !zarn_has_fpga_unactivated_micro_ver(handle, nullptr) ||
        !zarn_has_fpga_unactivated_revision(handle, nullptr)) {
        return;
    }
    // Version 0.0.0 counts as nothing pending, whatever the revision says. A single non-zero part
    // is enough to pass, so 0.0.1 is reported.
    if (zarn_fpga_unactivated_major_ver(handle, nullptr) == 0 &&
        zarn_fpga_unactivated_minor_ver(handle, nullptr) == 0 &&
        zarn_fpga_unactivated_micro_ver(handle, nullptr) == 0) {
        return;
    }
    stream << "\t  Unactivated Firmware";
    if (const char *version = values["fpga_unactivated_version"]; version != nullptr) {
        stream << " v" << version;
        if (const char *revision = values["fpga_unactivated_revision"]; revision != nullptr) {
            stream << ", rev " << revision;
        }
    }
    stream << " -- Reboot required to activate\n";
}

void print_size_and_format(std::ostream &stream, const values_view &values, zarn_handle_t *handle,
                           std::uint64_t mask) {
    if (zarn_has_size_bytes(handle, nullptr)) {
        // Two decimals depend on the std::fixed that print_text_report sets on the stream. With
        // it, 1205000000000 bytes print as "1205.00"; without it, the 2 would mean significant
        // digits and give "1.2e+03".
        const auto size = static_cast<float>(gigabytes(zarn_size_bytes(handle, nullptr)));
        stream << "\t" << std::setprecision(2) << size << " GBytes device size\n";
    } else {
        stream << "\tGeometry and capacity information not available.\n";
    }
    if (!has_section(mask, section_format)) {
        return;
    }
    stream << "\tFormat: ";
    // The parts are optional one by one. Version "5", "1000" sectors and size "512" give "v5, 1000
    // sectors of 512 bytes".
    if (zarn_has_format_version(handle, nullptr)) {
        if (const char *version = values["format_version"]; version != nullptr) {
            stream << "v" << version << ", ";
        }
        if (const char *sectors = values["sector_count"]; sectors != nullptr) {
            stream << sectors << " sectors";
        }
        if (const char *sector_size = values["sector_size_bytes"]; sector_size != nullptr) {
            stream << " of " << sector_size << " bytes";
        }
    } else if (read_failed(zarn_has_format_version, handle)) {
        stream << unavailable_text;
    } else {
        stream << "not low-level formatted";
    }
    stream << "\n";
}

void print_capacity_lines(std::ostream &stream, const kiv_record &kiv, const values_view &values,
                          std::uint64_t mask) {
    zarn_handle_t *handle = kiv.handle;
    // Only the status is tested for availability, so the texts beside it go through the fallback
    // word instead of being written as null pointers.
    if (zarn_has_reserve_status(handle, nullptr)) {
        stream << "\tReserve space status: " << values.or_missing("reserve_status") << ";"
               << " Reserves: " << values.or_missing("reserve_space_pct") << "%"
               << ", warn at " << values.or_missing("reserve_warning_threshold_percent") << "%\n";
    }
    if (any_report_section(mask) && zarn_has_active_media_pct(handle, nullptr)) {
        stream << "\tActive media: " << values.or_missing("active_media_pct") << "%\n";
    }
    if (has_section(mask, section_rated_pbw) && zarn_has_rated_endurance_tbytes(handle, nullptr)) {
        // Terabytes become petabytes by a decimal factor: 17500 prints as "17.50 PB", again
        // relying on the stream's fixed notation.
        const auto petabytes =
            static_cast<float>(zarn_rated_endurance_tbytes(handle, nullptr) / 1000.0);
        stream << "\tRated PBW: " << std::setprecision(2) << petabytes << " PB";
        if (const char *remaining = values["rated_writes_remaining_percent"];
            remaining != nullptr) {
            stream << ", " << remaining << "% remaining";
        }
        stream << "\n";
    }
    if (has_section(mask, section_data_volume)) {
        stream << "\tLifetime data volumes:\n";
        print_count_line(stream,
                         "\t   Physical bytes written: ", zarn_has_total_physical_bytes_written,
                         zarn_total_physical_bytes_written, handle, "");
        print_count_line(stream,
                         "\t   Physical bytes read   : ", zarn_has_total_physical_bytes_read,
                         zarn_total_physical_bytes_read, handle, "");
    }
    if (has_section(mask, section_ram_usage)) {
        stream << "\tRAM usage:\n";
        print_count_line(stream, "\t   Current: ", zarn_has_ram_usage_current_bytes,
                         zarn_ram_usage_current_bytes, handle, " bytes");
        print_count_line(stream, "\t   Peak   : ", zarn_has_ram_usage_peak_bytes,
                         zarn_ram_usage_peak_bytes, handle, " bytes");
    }
    // The state must be available and attached before the units are listed, the same state that
    // print_text_report requires before it prints their full blocks.
    if (zarn_has_kiv_state(handle, nullptr) &&
        static_cast<std::uint32_t>(zarn_kiv_state(handle, nullptr)) == ZARN_KIV_STATE_ATTACHED &&
        kiv.vsu_count > 0) {
        stream << "\tContained VSUs:\n";
        for (std::size_t i = 0; i < kiv.vsu_count; ++i) {
            const values_view vsu = vsu_view(*kiv.vsus[i]);
            const char *name = vsu["device_name"];
            stream << "\t  " << (name != nullptr ? name : "vsu") << ":";
            // print_id_uuid supplies the leading tab and the newline, so the name above is written
            // without either.
            print_id_uuid(stream, vsu["numeric_id"], vsu["persistent_uid"]);
        }
    }
}

// Expects values to be the view of kiv itself, since texts come from the view and the tests and
// numbers from kiv.handle. The parts that need a loaded driver are size, format and capacity; the
// rest is attempted either way.
void print_device_details(std::ostream &stream, const kiv_record &kiv,
                          const adapter_record &adapter, const values_view &values,
                          std::uint64_t mask, bool driver_loaded, bool has_problems) {
    zarn_handle_t *handle = kiv.handle;
    const char *oem_sku = values["oem_sku"];
    if (has_problems) {
        stream << "!! --->\tThere are active errors or warnings on this device!  Read below for "
                  "details.\n";
    }
    if (has_section(mask, section_part_numbers)) {
        print_part_numbers(stream, is_own_brand(handle, oem_sku), values["board_name"],
                           values["part_number_legacy"], values["oem_part_number_replacement"]);
    }
    if (has_section(mask, section_smp)) {
        print_smp_versions(stream, values["smp_app_version"], values["smp_boot_version"]);
    }
    // The slot number comes from the device, but the board name and serial number come from the
    // adapter's record. An adapter flagged no_adapter is skipped even if the device reports a
    // slot.
    if (const char *slot = values["location_in_adapter"]; !adapter.no_adapter && slot != nullptr) {
        const values_view board = adapter_view(adapter);
        stream << "\tLocated in slot " << slot;
        if (const char *name = board["board_name"]; name != nullptr) {
            stream << " of " << name;
        }
        if (const char *serial = board["qim_serial_number"]; serial != nullptr) {
            stream << " SN:" << serial;
        }
        stream << "\n";
    }
    if (zarn_has_write_throttling_state(handle, nullptr) &&
        static_cast<std::uint32_t>(zarn_write_throttling_state(handle, nullptr)) != 0) {
        stream << "\tWARNING: " << values.or_missing("write_throttling_state") << "\n";
        if (const char *reason = values["write_throttling_reason"]; reason != nullptr) {
            stream << "\t    " << reason << "\n";
        }
    }
    // Only level 1 is reported as active; other levels and an unreadable level print nothing.
    if (zarn_has_write_reg_total_level(handle, nullptr) &&
        static_cast<std::uint32_t>(zarn_write_reg_total_level(handle, nullptr)) == 1) {
        stream << "\tWrite governing: Active\n";
    }
    // The line needs a capable device whose enabled value is zero or not available, so an
    // unreadable setting is reported as disabled.
    if (zarn_has_lifetime_ext_capable(handle, nullptr) &&
        zarn_lifetime_ext_capable(handle, nullptr) != 0 &&
        (!zarn_has_lifetime_ext_enabled(handle, nullptr) ||
         zarn_lifetime_ext_enabled(handle, nullptr) == 0)) {
        stream << "\tWrite lifespan extender disabled.\n";
    }
    // Both values must be available, otherwise the line is left out. Both must also be non-zero
    // for "protected": available 1 with enabled 0 prints "not available".
    if (zarn_has_powerloss_protect_avail(handle, nullptr) &&
        zarn_has_powerloss_protect_enabled(handle, nullptr) &&
        has_section(mask, section_powerloss)) {
        const bool is_protected = zarn_powerloss_protect_avail(handle, nullptr) != 0 &&
                                  zarn_powerloss_protect_enabled(handle, nullptr) != 0;
        stream << "\tPowerloss protection: " << (is_protected ? "protected" : "not available")
               << "\n";
    }
    if (const char *since = values["write_pwr_throttling_sec_since_last"]; since != nullptr) {
        stream << "\tLast Power Monitor Incident: " << since << " sec\n";
    }
    {
        stream << "\t";
        // item_list places the comma only when both values exist, so a device without a slot
        // number shows its address alone.
        item_list pci(stream, ", ");
        pci.add("PCI:", values["pci_addr"]);
        pci.add("Slot Number:", values["pci_slot_num"]);
        stream << "\n";
    }
    // Only the vendor id is tested, so the three ids after it may be absent and need the fallback
    // word as well.
    if (has_section(mask, section_pci_ids) && zarn_has_pci_vendor_id(handle, nullptr)) {
        stream << "\tVendor:" << values.or_missing("pci_vendor_id")
               << ", Device:" << values.or_missing("pci_device_id")
               << ", Sub vendor:" << values.or_missing("pci_subsys_vendor_id")
               << ", Sub device:" << values.or_missing("pci_subsys_device_id") << "\n";
    }
    if (const char *firmware = values["fw_current_version"]; firmware != nullptr) {
        stream << "\tFirmware v" << firmware;
        if (const char *revision = values["fw_current_revision"]; revision != nullptr) {
            stream << ", rev " << revision;
        }
        if (const char *status = values["fw_current_release_status"]; status != nullptr) {
            stream << " " << status;
        }
        stream << "\n";
    }
    print_unactivated_firmware(stream, values, handle);
    // Shown only when the mask selects some report section, and only with a version text. The
    // enabled word is added separately, because its availability is independent of the version.
    if (const char *optrom = values["optrom_current_version"];
        any_report_section(mask) && optrom != nullptr) {
        stream << "\tUEFI Option ROM v" << optrom;
        if (const char *revision = values["optrom_current_revision"]; revision != nullptr) {
            stream << ", rev " << revision;
        }
        if (zarn_has_optrom_enabled(handle, nullptr)) {
            stream << " " << (zarn_optrom_enabled(handle, nullptr) != 0 ? "Enabled" : "Disabled");
        }
        stream << "\n";
    }
    // Without the driver the call is skipped entirely, so the message about missing geometry does
    // not appear in that case.
    if (driver_loaded) {
        print_size_and_format(stream, values, handle, mask);
    }
    print_pcie_sections(stream, values, handle, mask);
    if (const char *temperature = values["temp_internal_deg_c"]; temperature != nullptr) {
        stream << "\tInternal temperature: " << temperature << " degC";
        if (const char *peak = values["temp_internal_peak_deg_c"]; peak != nullptr) {
            stream << ", max " << peak << " degC";
        }
        stream << "\n";
    }
    if (has_section(mask, section_voltages)) {
        // The peak is nested under the average, so a peak without an average is not shown. The
        // same holds for the auxiliary voltage below.
        if (const char *avg = values["vccint_avg_volts"]; avg != nullptr) {
            stream << "\tInternal voltage: avg " << avg << "V";
            if (const char *peak = values["vccint_peak_volts"]; peak != nullptr) {
                stream << ", max " << peak << "V";
            }
            stream << "\n";
        }
        if (const char *avg = values["vccaux_avg_volts"]; avg != nullptr) {
            stream << "\tAux voltage: avg " << avg << "V";
            if (const char *peak = values["vccaux_peak_volts"]; peak != nullptr) {
                stream << ", max " << peak << "V";
            }
            stream << "\n";
        }
    }
    if (driver_loaded) {
        print_capacity_lines(stream, kiv, values, mask);
    }
}

// The dispatch function receives the raw bit set and writes the entries through the given printer.
// Testing for zero first keeps the title from appearing over an empty group.
void print_problem_group(std::ostream &stream, const char *title, std::uint64_t bits,
                         void (*dispatch)(std::ostream &, err_warn_printer_base &, std::uint64_t,
                                          zarn_handle_t *),
                         err_warn_printer_base &printer, zarn_handle_t *handle) {
    if (bits == 0) {
        return;
    }
    stream << "\n" << title << "\n";
    dispatch(stream, printer, bits, handle);
}

}  // namespace

// The caller provides the buffer, which needs at least 27 bytes for the largest value, and gets
// the same pointer back. No size is passed, so nothing here can check it.
char *format_thousands(std::uint64_t value, char *buffer) {
    char digits[32];
    // The cast makes the argument match %llu on platforms where std::uint64_t is a different type,
    // such as unsigned long.
    const int length =
        std::snprintf(digits, sizeof digits, "%llu", static_cast<unsigned long long>(value));
    char *out = buffer;
    for (int i = 0; i < length; ++i) {
        // A comma goes in wherever the number of digits left is a multiple of three. For 1234567
        // that is at i = 1 and i = 4, giving 1,234,567. The i > 0 test stops 123456 from starting
        // with a comma.
        if (i > 0 && (length - i) % 3 == 0) {
            *out++ = ',';
        }
        *out++ = digits[i];
    }
    *out = '\0';
    return buffer;
}

// Either sign of a reseller is enough: a readable non-zero oem value, or any SKU text, even an
// empty one. If the oem value cannot be read, the SKU alone decides.
bool is_own_brand(zarn_handle_t *handle, const char *oem_sku) {
    if (zarn_has_oem(handle, nullptr) && zarn_oem(handle, nullptr) != 0) {
        return false;
    }
    return oem_sku == nullptr;
}

// Every text may be null and is then left out, but the tab and newline are written regardless,
// since callers rely on this function to finish a line they have started.
void print_product_line(std::ostream &stream, bool own_brand, const char *oem_sku, const char *name,
                        const char *sku_part_number, const char *serial, const char *maker_serial,
                        const char *oem_serial) {
    stream << "\t";
    item_list items(stream, ", ");
    items.add("", name);
    if (own_brand) {
        items.add("Product Number:", sku_part_number);
        items.add("SN:", serial);
        items.add("QIM SN:", maker_serial);
    } else {
        items.add("Product Number:", oem_sku);
        // Falls back to the ordinary serial number when there is no reseller one. The maker serial
        // is not shown in this branch.
        items.add("SN:", oem_serial != nullptr ? oem_serial : serial);
    }
    stream << "\n";
}

void print_part_numbers(std::ostream &stream, bool own_brand, const char *name, const char *legacy,
                        const char *replacement) {
    if (name == nullptr && legacy == nullptr && replacement == nullptr) {
        return;
    }
    stream << "\t";
    item_list items(stream, ", ");
    items.add("", name);
    if (own_brand) {
        items.add("PN:", legacy);
        items.add("Alt PN:", replacement);
    } else if (replacement != nullptr && replacement[0] != '\0') {
        items.add("PN:", replacement);
    } else {
        items.add("PN:", legacy);
    }
    stream << "\n";
}

void print_smp_versions(std::ostream &stream, const char *app_version, const char *boot_version) {
    // The line is all or nothing: one version without the other is not printed.
    if (app_version == nullptr || boot_version == nullptr) {
        return;
    }
    stream << "\tSMP(AVR) Versions: App Version: " << app_version
           << ", Boot Version: " << boot_version << "\n";
}

void print_pcie_link(std::ostream &stream, const char *lanes, const char *speed,
                     const char *bandwidth) {
    // Any one missing text suppresses the sentence, which would not read properly with a gap in
    // it.
    if (lanes == nullptr || speed == nullptr || bandwidth == nullptr) {
        return;
    }
    stream << "\tPCIe negotiated link: " << lanes << " lanes at " << speed << " Gt/sec each, "
           << bandwidth << " MBytes/sec total\n";
}

// Always writes a complete line, with the fallback word for a null id or uuid, because callers may
// already have written a name on it.
void print_id_uuid(std::ostream &stream, const char *id, const char *uuid) {
    stream << "\tID:" << (id != nullptr ? id : missing_value)
           << ", UUID:" << (uuid != nullptr ? uuid : missing_value) << "\n";
}

void print_slot_power(std::ostream &stream, const char *watts) {
    stream << "\tPCIe slot available power: ";
    if (watts != nullptr) {
        stream << watts << "W";
    } else {
        stream << missing_value;
    }
    stream << "\n";
}

void print_pcie_bus_errors(std::ostream &stream, bool correctable, bool nonfatal, bool fatal,
                           bool unsupported) {
    // A correctable error alone is not worth a line.
    if (!nonfatal && !fatal && !unsupported) {
        return;
    }
    stream << "\tPCIe bus errors: ";
    item_list words(stream, ", ");
    // A false flag becomes a null value, which item_list skips. Correctable and fatal together
    // therefore give "correctable, fatal" with no stray comma.
    words.add("", correctable ? "correctable" : nullptr);
    words.add("", nonfatal ? "non-fatal" : nullptr);
    words.add("", fatal ? "fatal" : nullptr);
    words.add("", unsupported ? "unsupported request" : nullptr);
    stream << "\n";
}

void print_vsu_block(std::ostream &stream, const vsu_record &vsu, std::uint64_t mask) {
    const values_view values = vsu_view(vsu);
    const char *name = values["device_name"];
    stream << (name != nullptr ? name : "vsu") << "\tState: " << values.or_missing("vsu_state")
           << ", Type: " << values.or_missing("vsu_type") << "\n";
    print_id_uuid(stream, values["numeric_id"], values["persistent_uid"]);
    if (zarn_has_size_bytes(vsu.handle, nullptr)) {
        // Relies on the stream's fixed notation for its two decimals, as the device size line
        // does.
        stream << "\t" << std::setprecision(2) << gigabytes(zarn_size_bytes(vsu.handle, nullptr))
               << " GBytes device size\n";
    } else {
        stream << "\tCapacity information not available.\n";
    }
    if (has_section(mask, section_format)) {
        // The availability of the sector size decides for the whole format line; the sector count
        // is then optional within it.
        if (zarn_has_sector_size_bytes(vsu.handle, nullptr)) {
            stream << "\tFormat: ";
            if (const char *sectors = values["sector_count"]; sectors != nullptr) {
                stream << sectors << " sectors";
            }
            if (const char *size = values["sector_size_bytes"]; size != nullptr) {
                stream << " of " << size << " bytes";
            }
            stream << "\n";
        } else {
            stream << "\tBlock information not available.\n";
        }
        // The three sector limits depend on the section bit but not on the sector size, so they
        // can follow the "not available" message.
        if (const char *in_use = values["in_use_physical_sectors"]; in_use != nullptr) {
            stream << "\tSectors In Use: " << in_use << "\n";
        }
        if (const char *max = values["max_physical_allowed_sectors"]; max != nullptr) {
            stream << "\tMax Physical Sectors Allowed: " << max << "\n";
        }
        if (const char *min = values["min_physical_reserved_sectors"]; min != nullptr) {
            stream << "\tMin Physical Sectors Reserved: " << min << "\n";
        }
    }
    stream << "\n";
}

void print_device_block(std::ostream &stream, const kiv_record &kiv, const adapter_record &adapter,
                        std::uint64_t mask, bool driver_loaded, bool err_warn) {
    const values_view values = kiv_view(kiv);
    zarn_handle_t *handle = kiv.handle;
    // The two paths leave the stream in different places: the header ends its line, while the bare
    // address leaves it open.
    if (driver_loaded) {
        print_device_header(stream, values, handle);
    } else if (const char *address = values["pci_addr"]; address != nullptr) {
        stream << address;  // the product line follows on the same line
    }

    // The three bit sets are read once, so the notice in the details and the groups at the end
    // agree with each other.
    const std::uint64_t info = zarn_current_info(handle, nullptr);
    const std::uint64_t warnings = zarn_current_warnings(handle, nullptr);
    const std::uint64_t errors = zarn_current_errors(handle, nullptr);
    const char *oem_sku = values["oem_sku"];
    print_product_line(stream, is_own_brand(handle, oem_sku), oem_sku, values["board_name"],
                       values["part_number_sku"], values["serial_number"], nullptr, nullptr);

    if (err_warn) {
        // Info bits do not count here: a device with only info set still gets this message,
        // followed by its info group.
        if (errors == 0 && warnings == 0) {
            stream << "\n\tNo warnings or errors detected.\n";
        }
    } else {
        print_device_details(stream, kiv, adapter, values, mask, driver_loaded,
                             errors != 0 || warnings != 0);
    }

    err_warn_printer printer;
    // The groups are printed in both modes, after the short message or the full details, and rise
    // in severity from info to errors. One printer object serves all three.
    print_problem_group(stream, "\tACTIVE INFO:", info, print_active_info, printer, handle);
    print_problem_group(stream, "\tACTIVE WARNINGS:", warnings, print_active_warnings, printer,
                        handle);
    print_problem_group(stream, "\tACTIVE ERRORS:", errors, print_active_errors, printer, handle);
    stream << "\n";
}

void print_text_report(const status_report &report, std::ostream &stream,
                       std::uint64_t section_mask, const char *device_path, bool driver_loaded,
                       bool err_warn) {
    // Every later setprecision(2) depends on this flag to mean two decimals. It is not reset at
    // the end, so the caller's stream stays in fixed notation.
    stream << std::fixed << "\n";
    print_headline(report, stream, device_path, driver_loaded);
    print_driver_line(report, stream, driver_loaded);
    for (std::size_t a = 0; a < report.adapter_count; ++a) {
        const adapter_record &adapter = *report.adapters[a];
        // A record flagged no_adapter gets no adapter section, but its devices are still printed
        // below.
        if (!adapter.no_adapter) {
            print_adapter_section(stream, adapter, section_mask, driver_loaded, err_warn);
        }
        for (std::size_t k = 0; k < adapter.kiv_count; ++k) {
            const kiv_record &kiv = *adapter.kivs[k];
            print_device_block(stream, kiv, adapter, section_mask, driver_loaded, err_warn);
            // Blocks for contained units follow their own device directly and appear only while it
            // is attached. This does not depend on err_warn, so they are printed in the short mode
            // too.
            if (static_cast<std::uint32_t>(zarn_kiv_state(kiv.handle, nullptr)) ==
                ZARN_KIV_STATE_ATTACHED) {
                for (std::size_t v = 0; v < kiv.vsu_count; ++v) {
                    print_vsu_block(stream, *kiv.vsus[v], section_mask);
                }
            }
        }
    }
    stream.flush();
}

}  // namespace qim
