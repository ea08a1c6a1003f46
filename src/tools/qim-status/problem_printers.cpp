// The messages of a device's information, warning and error bits and their printers.
#include "problem_printers.hpp"

#include <iterator>

#include <zarn/accessors.h>
#include <zarn/kiv.h>

namespace qim {
namespace {

// Turns a device's information, warning and error bit sets into indented report text. A bit number
// is a position shared by two parallel tables: the method tables used for dispatch and the message
// tables the plain printers read. The print_active_* functions walk a bit set and call the
// matching virtual method on the given printer, so err_warn_printer can replace four error methods
// with versions that write the base message first and then add a line of readings. The device
// handle is passed along throughout but used only for those readings.
template <std::size_t N>
constexpr problem_message message_of(const char *const (&lines)[N]) {
    return problem_message{lines, N};
}

// Every message as the lines the report wraps it into.
const char *const power_governing[] = {
    "Power write governing activated, performance may be limited. If",
    "this condition persists, switch to a higher powered PCIe slot",
    "or attach external power cable."};
const char *const unactivated_firmware[] = {
    "Unactivated firmware available - reboot required to activate."};
const char *const temp_near_critical[] = {
    "The temperature of this device is approaching a critical threshold."};
const char *const wearing_out[] = {"The Kivara is close to wearing out - reduced-write mode is",
                                   "triggered when reserve is depleted. Formatting to a smaller",
                                   "size will free up reserve."};
const char *const slot_bandwidth_suboptimal[] = {
    "The bandwidth of the PCI slot is not optimal for the Kivara."};
const char *const pcie_correctable_errors[] = {"PCIe correctable errors were encountered."};
const char *const powerloss_protection_off[] = {
    "Power loss protection has been disabled on this device, introducing",
    "the risk of data corruption in the event of a power failure."};
// The comma between the last two literals matters: neighbouring literals without one would merge
// into a single long line, and this message would have two lines instead of three.
const char *const thermal_governing[] = {
    "Thermal write governing activated, performance may be limited. If",
    "this condition persists, increase air flow, lower room", "temperature or reduce write load."};
const char *const lifespan_governing[] = {
    "Write lifespan governing activated, performance may be limited. If",
    "this condition persists, reduce write load or consider an",
    "Kivara product with a higher write volume rating."};
const char *const minimal_state[] = {"The Kivara is currently running in a minimal state."};
const char *const pcie_power_budget[] = {"Over PCIe power budget alarm triggered."};
const char *const missing_leb_map[] = {"The Kivara is missing a LEB map."};
const char *const media_upgrade[] = {
    "A media upgrade is in progress.  The Kivara will not be usable",
    "until it is low-level formatted."};
const char *const reserve_depleted[] = {
    "The Kivara reserve is depleted - reduced-write or read-only mode",
    "will be triggered when device is attached. Formatting to a",
    "smaller size will free up reserve."};
const char *const internal_error[] = {"The Kivara has encountered an internal error and has been",
                                      "temporarily disabled.  All reads and writes will fail."};
const char *const slot_bandwidth_incompatible[] = {
    "The bandwidth of the PCI slot is incompatible with the Kivara."};
const char *const reduced_write[] = {"The Kivara has reduced its write performance."};
const char *const read_only[] = {"The Kivara is not allowing write operations."};
const char *const temp_critical[] = {
    "The temperature of this device is at a critical threshold. All",
    "reads and writes will fail."};
const char *const temp_over_critical[] = {
    "The temperature of this device has surpassed a critical threshold.",
    "All reads and writes will fail."};
const char *const vccint_out_of_range[] = {
    "VCCint voltage is out of range. All reads and writes will fail."};
const char *const vccaux_out_of_range[] = {
    "VCCaux voltage is out of range. All reads and writes will fail."};
const char *const flashback_exhausted[] = {
    "The Kivara has exhausted its flashback protection. Promptly",
    "replace the device after backing up its data."};
const char *const pcie_fatal_errors[] = {"PCIe non-correctable errors encountered."};
// Not tied to a bit: the three print_no_* methods share it, so it stands in none of the message
// tables.
const char *const none_line[] = {"None"};

using printer_method = std::ostream &(err_warn_printer_base::*)(std::ostream &, zarn_handle_t *);

// The position in this table is the bit number, so the order must follow info_messages: bit 1
// calls print_info_unactivated_firmware, which writes info_messages[1].
const printer_method info_methods[] = {&err_warn_printer_base::print_info_power_governing,
                                       &err_warn_printer_base::print_info_unactivated_firmware};
// Same order as warning_messages. Bit 5 here and information bit 0 have separate methods but write
// the same text, because both message tables refer to power_governing.
const printer_method warning_methods[] = {
    &err_warn_printer_base::print_warn_temp_near_critical,
    &err_warn_printer_base::print_warn_wearing_out,
    &err_warn_printer_base::print_warn_slot_bandwidth_suboptimal,
    &err_warn_printer_base::print_warn_pcie_correctable_errors,
    &err_warn_printer_base::print_warn_powerloss_protection_off,
    &err_warn_printer_base::print_warn_power_governing,
    &err_warn_printer_base::print_warn_thermal_governing,
    &err_warn_printer_base::print_warn_lifespan_governing,
    &err_warn_printer_base::print_warn_minimal_state,
    &err_warn_printer_base::print_warn_pcie_power_budget,
    &err_warn_printer_base::print_warn_missing_leb_map,
    &err_warn_printer_base::print_warn_media_upgrade,
    &err_warn_printer_base::print_warn_reserve_depleted};
// The pointers name the base class, yet a call through them still picks the override of the
// printer's real type. Bits 4 to 7 therefore reach the detailed versions when the printer is an
// err_warn_printer.
const printer_method error_methods[] = {
    &err_warn_printer_base::print_err_internal_error,
    &err_warn_printer_base::print_err_slot_bandwidth_incompatible,
    &err_warn_printer_base::print_err_reduced_write,
    &err_warn_printer_base::print_err_read_only,
    &err_warn_printer_base::print_err_temp_critical,
    &err_warn_printer_base::print_err_temp_over_critical,
    &err_warn_printer_base::print_err_vccint_out_of_range,
    &err_warn_printer_base::print_err_vccaux_out_of_range,
    &err_warn_printer_base::print_err_flashback_exhausted,
    &err_warn_printer_base::print_err_pcie_fatal_errors};

// The method tables take their size from their initializers, so a method added or dropped without
// changing the bit count in the header stops the build here. A wrong order is not caught, since
// every entry has the same type.
static_assert(std::size(info_methods) == info_bit_count);
static_assert(std::size(warning_methods) == warning_bit_count);
static_assert(std::size(error_methods) == error_bit_count);

// N comes from the table passed in, so the walk cannot run past its end and bits at N or above are
// ignored. With the 13 warning methods, bits 0x2021 call entries 0 and 5, while bit 13 has no
// entry and is skipped.
template <std::size_t N>
void dispatch(std::ostream &stream, err_warn_printer_base &printer, std::uint64_t bits,
              zarn_handle_t *device, const printer_method (&methods)[N]) {
    for (std::size_t bit = 0; bit < N; ++bit) {
        // The shift binds tighter than the mask, so this reads as (bits >> bit) & 1. The shift
        // stays defined because the tables are far shorter than the 64 bits of the set.
        if ((bits >> bit & 1u) != 0)
            (printer.*methods[bit])(stream, device);
    }
}

// A value of the detail lines: the number and its unit, or "Unavailable" when the library
// does not have it.
void write_measure(std::ostream &stream, zarn_handle_t *device,
                   bool (*has)(zarn_handle_t *, qim_error_t *),
                   float (*get)(zarn_handle_t *, qim_error_t *), const char *unit) {
    // The getter is called only after its has function answers true, so a missing value appears as
    // a word and not as a number that looks like a reading. The unit is left out in that case too.
    if (has(device, nullptr)) {
        stream << get(device, nullptr) << unit;
    } else {
        stream << "Unavailable";
    }
}

// The alarm value counts only when the current alert is of the given type.
void write_alarm(std::ostream &stream, zarn_handle_t *device, std::uint32_t alert_type,
                 const char *unit) {
    // The type is asked for only when there is a current alert. It is compared for equality and
    // not as a bit mask: a type of 2 matches only the VCCint caller, and a type of 3 would match
    // none of the callers here.
    if (zarn_has_current_sysmon_alert_type(device, nullptr) &&
        zarn_current_sysmon_alert_type(device, nullptr) == alert_type) {
        stream << zarn_current_sysmon_alert_value(device, nullptr) << unit;
    } else {
        stream << "Unavailable";
    }
}

// What one alarm and range line needs. It is filled by position, and the has and get pointers of
// the low and high limits have the same types, so swapping the two pairs would compile and print
// the range backwards.
struct range_detail {
    // The alert type for which the current alarm value belongs on this line. The four callers use
    // the distinct values 1, 8, 2 and 4, so one current alert gives its value to at most one of
    // them.
    std::uint32_t alert_type;
    // Written straight after each number, so any gap belongs to the unit itself: " degC" begins
    // with a blank, "V" does not.
    const char *unit;
    // Called without a null check, as are the other three function pointers, so all four must be
    // set.
    bool (*has_low)(zarn_handle_t *, qim_error_t *);
    float (*low)(zarn_handle_t *, qim_error_t *);
    bool (*has_high)(zarn_handle_t *, qim_error_t *);
    float (*high)(zarn_handle_t *, qim_error_t *);
};

// Writes the tail of a detail line and ends it; the caller has already written the indentation and
// anything that goes before. With a matching alert of 90, a low limit of 5 and no high limit, the
// temperature form reads "Alarm value is 90 degC, Allowed range is 5 degC to Unavailable."
void write_alarm_and_range(std::ostream &stream, zarn_handle_t *device,
                           const range_detail &detail) {
    stream << "Alarm value is ";
    write_alarm(stream, device, detail.alert_type, detail.unit);
    stream << ", Allowed range is ";
    write_measure(stream, device, detail.has_low, detail.low, detail.unit);
    stream << " to ";
    write_measure(stream, device, detail.has_high, detail.high, detail.unit);
    stream << "." << std::endl;
}

// The three readings of one supply voltage plus its alarm and range. Each has function must stand
// directly before its own getter, because the initializers are positional and the compiler cannot
// tell one pair from another.
struct voltage_detail {
    const char *label;
    bool (*has_min)(zarn_handle_t *, qim_error_t *);
    float (*min)(zarn_handle_t *, qim_error_t *);
    bool (*has_avg)(zarn_handle_t *, qim_error_t *);
    float (*avg)(zarn_handle_t *, qim_error_t *);
    bool (*has_peak)(zarn_handle_t *, qim_error_t *);
    float (*peak)(zarn_handle_t *, qim_error_t *);
    // Carries its own unit for the alarm and the limits; the three readings above get theirs from
    // write_voltage_detail.
    range_detail range;
};

// Writes a whole line, indentation included, unlike write_alarm_and_range, which it uses for the
// second half. Readings of 0.9, 1 and 1.1 under the label "Min/Avg/Max" start the line as
// "Min/Avg/Max 0.9V/1V/1.1V, ".
void write_voltage_detail(std::ostream &stream, zarn_handle_t *device,
                          const voltage_detail &detail) {
    // The same indentation as the continuation lines of write_problem_message, so the readings
    // line up under the wrapped message text.
    stream << "\t        " << detail.label << ' ';
    write_measure(stream, device, detail.has_min, detail.min, "V");
    stream << '/';
    write_measure(stream, device, detail.has_avg, detail.avg, "V");
    stream << '/';
    write_measure(stream, device, detail.has_peak, detail.peak, "V");
    stream << ", ";
    write_alarm_and_range(stream, device, detail.range);
}

}  // namespace

// The extern declarations in the header give these const tables external linkage; without them a
// const array at namespace scope would be private to its source file. The entries only point to
// the line arrays above, which live as long as the program.
const problem_message info_messages[info_bit_count] = {message_of(power_governing),
                                                       message_of(unactivated_firmware)};
// The explicit size rejects surplus entries, but a missing one would be filled with a null line
// pointer and a count of 0, and its bit would print nothing. Adding a bit means changing the
// count, this table, the method table and the printer together.
const problem_message warning_messages[warning_bit_count] = {message_of(temp_near_critical),
                                                             message_of(wearing_out),
                                                             message_of(slot_bandwidth_suboptimal),
                                                             message_of(pcie_correctable_errors),
                                                             message_of(powerloss_protection_off),
                                                             message_of(power_governing),
                                                             message_of(thermal_governing),
                                                             message_of(lifespan_governing),
                                                             message_of(minimal_state),
                                                             message_of(pcie_power_budget),
                                                             message_of(missing_leb_map),
                                                             message_of(media_upgrade),
                                                             message_of(reserve_depleted)};
// Read row by row, left to right: the second row holds bits 2 and 3, the third bits 4 and 5.
const problem_message error_messages[error_bit_count] = {
    message_of(internal_error),      message_of(slot_bandwidth_incompatible),
    message_of(reduced_write),       message_of(read_only),
    message_of(temp_critical),       message_of(temp_over_critical),
    message_of(vccint_out_of_range), message_of(vccaux_out_of_range),
    message_of(flashback_exhausted), message_of(pcie_fatal_errors)};

// Works from the line count alone, so a message with no lines writes nothing and its line pointer
// is not read.
std::ostream &write_problem_message(std::ostream &stream, const problem_message &message) {
    for (std::size_t line = 0; line < message.line_count; ++line) {
        // The deeper indentation after the first line shows that the text continues the same
        // problem and does not start a new one.
        stream << (line == 0 ? "\t    " : "\t        ") << message.lines[line] << ' ' << std::endl;
    }
    return stream;
}

err_warn_printer_base::~err_warn_printer_base() = default;

// Defines one base class method that writes a fixed message. The handle parameter has no name
// because it is not used; it is there so that every printer fits the one printer_method type.
#define QIM_PLAIN_PRINTER(method, message)                                               \
    std::ostream &err_warn_printer_base::method(std::ostream &stream, zarn_handle_t *) { \
        return write_problem_message(stream, message);                                   \
    }

// The indexes are written by hand and must equal the method's position in its dispatch table.
// Warning bit 9, for example, selects warning_methods[9], print_warn_pcie_power_budget, which must
// read warning_messages[9]; the size checks above do not notice a mismatch.
QIM_PLAIN_PRINTER(print_no_info, message_of(none_line))
QIM_PLAIN_PRINTER(print_info_power_governing, info_messages[0])
QIM_PLAIN_PRINTER(print_info_unactivated_firmware, info_messages[1])
QIM_PLAIN_PRINTER(print_no_warnings, message_of(none_line))
QIM_PLAIN_PRINTER(print_warn_temp_near_critical, warning_messages[0])
QIM_PLAIN_PRINTER(print_warn_wearing_out, warning_messages[1])
QIM_PLAIN_PRINTER(print_warn_slot_bandwidth_suboptimal, warning_messages[2])
QIM_PLAIN_PRINTER(print_warn_pcie_correctable_errors, warning_messages[3])
QIM_PLAIN_PRINTER(print_warn_powerloss_protection_off, warning_messages[4])
QIM_PLAIN_PRINTER(print_warn_power_governing, warning_messages[5])
QIM_PLAIN_PRINTER(print_warn_thermal_governing, warning_messages[6])
QIM_PLAIN_PRINTER(print_warn_lifespan_governing, warning_messages[7])
QIM_PLAIN_PRINTER(print_warn_minimal_state, warning_messages[8])
QIM_PLAIN_PRINTER(print_warn_pcie_power_budget, warning_messages[9])
QIM_PLAIN_PRINTER(print_warn_missing_leb_map, warning_messages[10])
QIM_PLAIN_PRINTER(print_warn_media_upgrade, warning_messages[11])
QIM_PLAIN_PRINTER(print_warn_reserve_depleted, warning_messages[12])
QIM_PLAIN_PRINTER(print_no_errors, message_of(none_line))
QIM_PLAIN_PRINTER(print_err_internal_error, error_messages[0])
QIM_PLAIN_PRINTER(print_err_slot_bandwidth_incompatible, error_messages[1])
QIM_PLAIN_PRINTER(print_err_reduced_write, error_messages[2])
QIM_PLAIN_PRINTER(print_err_read_only, error_messages[3])
QIM_PLAIN_PRINTER(print_err_temp_critical, error_messages[4])
QIM_PLAIN_PRINTER(print_err_temp_over_critical, error_messages[5])
QIM_PLAIN_PRINTER(print_err_vccint_out_of_range, error_messages[6])
QIM_PLAIN_PRINTER(print_err_vccaux_out_of_range, error_messages[7])
QIM_PLAIN_PRINTER(print_err_flashback_exhausted, error_messages[8])
QIM_PLAIN_PRINTER(print_err_pcie_fatal_errors, error_messages[9])

#undef QIM_PLAIN_PRINTER

err_warn_printer::~err_warn_printer() = default;

// Adds the temperature readings below the fixed message. The upper end of the printed range is the
// shutdown setpoint, whereas print_err_temp_over_critical uses a high setpoint of its own.
std::ostream &err_warn_printer::print_err_temp_critical(std::ostream &stream,
                                                        zarn_handle_t *device) {
    // The class name makes this a direct call of the base version. Without it the virtual call
    // would come back to this method and never end.
    err_warn_printer_base::print_err_temp_critical(stream, device);
    // write_alarm_and_range does not indent, so the line has to be started here.
    stream << "\t        ";
    write_alarm_and_range(
        stream, device,
        {1, " degC", zarn_has_temp_setpoint_low_deg_c, zarn_temp_setpoint_low_deg_c,
         zarn_has_temp_setpoint_shutdown_deg_c, zarn_temp_setpoint_shutdown_deg_c});
    return stream;
}

// Same layout as print_err_temp_critical but with the overtemperature limits and alert type 8. If
// both error bits are set while the current alert is of type 8, this line shows the alarm value
// and the other one reads "Unavailable".
std::ostream &err_warn_printer::print_err_temp_over_critical(std::ostream &stream,
                                                             zarn_handle_t *device) {
    err_warn_printer_base::print_err_temp_over_critical(stream, device);
    stream << "\t        ";
    write_alarm_and_range(
        stream, device,
        {8, " degC", zarn_has_overtemp_setpoint_low_deg_c, zarn_overtemp_setpoint_low_deg_c,
         zarn_has_overtemp_setpoint_high_deg_c, zarn_overtemp_setpoint_high_deg_c});
    return stream;
}

// Needs no indentation of its own, because write_voltage_detail writes the complete line. The
// nested braces fill the range member, whose alert type is 2.
std::ostream &err_warn_printer::print_err_vccint_out_of_range(std::ostream &stream,
                                                              zarn_handle_t *device) {
    err_warn_printer_base::print_err_vccint_out_of_range(stream, device);
    write_voltage_detail(
        stream, device,
        {"Min/Avg/Max",
         zarn_has_vccint_min_volts,
         zarn_vccint_min_volts,
         zarn_has_vccint_avg_volts,
         zarn_vccint_avg_volts,
         zarn_has_vccint_peak_volts,
         zarn_vccint_peak_volts,
         {2, "V", zarn_has_vccint_setpoint_low_volts, zarn_vccint_setpoint_low_volts,
          zarn_has_vccint_setpoint_high_volts, zarn_vccint_setpoint_high_volts}});
    return stream;
}

// Follows print_err_vccint_out_of_range with the VCCaux functions and alert type 4, so an alert on
// one supply voltage is not shown as the alarm value of the other.
std::ostream &err_warn_printer::print_err_vccaux_out_of_range(std::ostream &stream,
                                                              zarn_handle_t *device) {
    err_warn_printer_base::print_err_vccaux_out_of_range(stream, device);
    write_voltage_detail(
        stream, device,
        {"Min/Current/Max",
         zarn_has_vccaux_min_volts,
         zarn_vccaux_min_volts,
         zarn_has_vccaux_avg_volts,
         zarn_vccaux_avg_volts,
         zarn_has_vccaux_peak_volts,
         zarn_vccaux_peak_volts,
         {4, "V", zarn_has_vccaux_setpoint_low_volts, zarn_vccaux_setpoint_low_volts,
          zarn_has_vccaux_setpoint_high_volts, zarn_vccaux_setpoint_high_volts}});
    return stream;
}

// Bits of 0 write nothing at all: print_no_info is not in the table, so the "None" line needs a
// separate call. The same holds for warnings and errors.
void print_active_info(std::ostream &stream, err_warn_printer_base &printer, std::uint64_t bits,
                       zarn_handle_t *device) {
    dispatch(stream, printer, bits, device, info_methods);
}

// The bits must come from the warning set: the three sets number their bits separately, so bit 0
// means a different problem in each.
void print_active_warnings(std::ostream &stream, err_warn_printer_base &printer, std::uint64_t bits,
                           zarn_handle_t *device) {
    dispatch(stream, printer, bits, device, warning_methods);
}

// The printer passed in decides between the plain text and the text with readings; the table is
// the same for both.
void print_active_errors(std::ostream &stream, err_warn_printer_base &printer, std::uint64_t bits,
                         zarn_handle_t *device) {
    dispatch(stream, printer, bits, device, error_methods);
}

}  // namespace qim
