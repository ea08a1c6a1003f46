// A device's current problems: the words of every bit of the library's current_info,
// current_warnings and current_errors sets, and the printers that write them as indented,
// wrapped lines into the text report. The bit-list texts of the three fields
// (value_text.hpp) are the same messages, their lines joined by single blanks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>

#include <zarn/handle.h>

namespace qim {

// One message: the lines of its wrapped form, without indentation or trailing blank.
struct problem_message {
    const char *const *lines;
    std::size_t line_count;
};

// Messages by bit; bits beyond these sets have no message.
inline constexpr std::size_t info_bit_count = 2;
inline constexpr std::size_t warning_bit_count = 13;
inline constexpr std::size_t error_bit_count = 10;
extern const problem_message info_messages[info_bit_count];
extern const problem_message warning_messages[warning_bit_count];
extern const problem_message error_messages[error_bit_count];

// Writes one message: the first line after a tab and four blanks, every further line after a
// tab and eight blanks, each line ending with a blank and a newline and flushed.
std::ostream &write_problem_message(std::ostream &stream, const problem_message &message);

// The plain printer: every method writes its bit's message and gives back the stream; the
// handle is not used. The print_no_* methods write "\t    None ".
class err_warn_printer_base {
  public:
    virtual ~err_warn_printer_base();

    virtual std::ostream &print_no_info(std::ostream &stream, zarn_handle_t *device);
    virtual std::ostream &print_info_power_governing(std::ostream &stream, zarn_handle_t *device);
    virtual std::ostream &print_info_unactivated_firmware(std::ostream &stream,
                                                          zarn_handle_t *device);

    virtual std::ostream &print_no_warnings(std::ostream &stream, zarn_handle_t *device);
    virtual std::ostream &print_warn_temp_near_critical(std::ostream &stream,
                                                        zarn_handle_t *device);
    virtual std::ostream &print_warn_wearing_out(std::ostream &stream, zarn_handle_t *device);
    virtual std::ostream &print_warn_slot_bandwidth_suboptimal(std::ostream &stream,
                                                               zarn_handle_t *device);
    virtual std::ostream &print_warn_pcie_correctable_errors(std::ostream &stream,
                                                             zarn_handle_t *device);
    virtual std::ostream &print_warn_powerloss_protection_off(std::ostream &stream,
                                                              zarn_handle_t *device);
    virtual std::ostream &print_warn_power_governing(std::ostream &stream, zarn_handle_t *device);
    virtual std::ostream &print_warn_thermal_governing(std::ostream &stream, zarn_handle_t *device);
    virtual std::ostream &print_warn_lifespan_governing(std::ostream &stream,
                                                        zarn_handle_t *device);
    virtual std::ostream &print_warn_minimal_state(std::ostream &stream, zarn_handle_t *device);
    virtual std::ostream &print_warn_pcie_power_budget(std::ostream &stream, zarn_handle_t *device);
    virtual std::ostream &print_warn_missing_leb_map(std::ostream &stream, zarn_handle_t *device);
    virtual std::ostream &print_warn_media_upgrade(std::ostream &stream, zarn_handle_t *device);
    virtual std::ostream &print_warn_reserve_depleted(std::ostream &stream, zarn_handle_t *device);

    virtual std::ostream &print_no_errors(std::ostream &stream, zarn_handle_t *device);
    virtual std::ostream &print_err_internal_error(std::ostream &stream, zarn_handle_t *device);
    virtual std::ostream &print_err_slot_bandwidth_incompatible(std::ostream &stream,
                                                                zarn_handle_t *device);
    virtual std::ostream &print_err_reduced_write(std::ostream &stream, zarn_handle_t *device);
    virtual std::ostream &print_err_read_only(std::ostream &stream, zarn_handle_t *device);
    virtual std::ostream &print_err_temp_critical(std::ostream &stream, zarn_handle_t *device);
    virtual std::ostream &print_err_temp_over_critical(std::ostream &stream, zarn_handle_t *device);
    virtual std::ostream &print_err_vccint_out_of_range(std::ostream &stream,
                                                        zarn_handle_t *device);
    virtual std::ostream &print_err_vccaux_out_of_range(std::ostream &stream,
                                                        zarn_handle_t *device);
    virtual std::ostream &print_err_flashback_exhausted(std::ostream &stream,
                                                        zarn_handle_t *device);
    virtual std::ostream &print_err_pcie_fatal_errors(std::ostream &stream, zarn_handle_t *device);
};

// The report's printer: the temperature and voltage errors add one line with the measured
// values, the alarm value and the allowed range, read from the device (a value the library
// does not have reads "Unavailable"). Numbers are written in the stream's own notation and
// precision.
class err_warn_printer : public err_warn_printer_base {
  public:
    ~err_warn_printer() override;

    std::ostream &print_err_temp_critical(std::ostream &stream, zarn_handle_t *device) override;
    std::ostream &print_err_temp_over_critical(std::ostream &stream,
                                               zarn_handle_t *device) override;
    std::ostream &print_err_vccint_out_of_range(std::ostream &stream,
                                                zarn_handle_t *device) override;
    std::ostream &print_err_vccaux_out_of_range(std::ostream &stream,
                                                zarn_handle_t *device) override;
};

// Call the printer's method of every set bit that has a message, lowest bit first.
void print_active_info(std::ostream &stream, err_warn_printer_base &printer, std::uint64_t bits,
                       zarn_handle_t *device);
void print_active_warnings(std::ostream &stream, err_warn_printer_base &printer, std::uint64_t bits,
                           zarn_handle_t *device);
void print_active_errors(std::ostream &stream, err_warn_printer_base &printer, std::uint64_t bits,
                         zarn_handle_t *device);

}  // namespace qim
