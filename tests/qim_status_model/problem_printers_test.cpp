// The problem messages and the plain printers, without a device.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "problem_printers.hpp"
#include "value_text.hpp"

namespace qim {
namespace {

// The field texts of the three lists are the messages' lines joined by single blanks.
TEST(ProblemMessages, FieldTextOfEveryBit) {
    // Here bit is a bit number, not a mask. The rows cover info bits 0 and 1, warning bits 0 to 12
    // and error bits 0 to 9, so a message added to a list needs its own row here.
    const struct {
        const value_table &table;
        unsigned bit;
        const char *text;
    } cases[] = {
        {current_info_table, 0,
         "Power write governing activated, performance may be limited. If this condition "
         "persists, switch to a higher powered PCIe slot or attach external power cable."},
        {current_info_table, 1, "Unactivated firmware available - reboot required to activate."},
        {current_warnings_table, 0,
         "The temperature of this device is approaching a critical threshold."},
        {current_warnings_table, 1,
         "The Kivara is close to wearing out - reduced-write mode is triggered when reserve is "
         "depleted. Formatting to a smaller size will free up reserve."},
        {current_warnings_table, 2, "The bandwidth of the PCI slot is not optimal for the Kivara."},
        {current_warnings_table, 3, "PCIe correctable errors were encountered."},
        {current_warnings_table, 4,
         "Power loss protection has been disabled on this device, introducing the risk of data "
         "corruption in the event of a power failure."},
        {current_warnings_table, 5,
         "Power write governing activated, performance may be limited. If this condition "
         "persists, switch to a higher powered PCIe slot or attach external power cable."},
        {current_warnings_table, 6,
         "Thermal write governing activated, performance may be limited. If this condition "
         "persists, increase air flow, lower room temperature or reduce write load."},
        {current_warnings_table, 7,
         "Write lifespan governing activated, performance may be limited. If this condition "
         "persists, reduce write load or consider an Kivara product with a higher write volume "
         "rating."},
        {current_warnings_table, 8, "The Kivara is currently running in a minimal state."},
        {current_warnings_table, 9, "Over PCIe power budget alarm triggered."},
        {current_warnings_table, 10, "The Kivara is missing a LEB map."},
        {current_warnings_table, 11,
         "A media upgrade is in progress.  The Kivara will not be usable until it is low-level "
         "formatted."},
        {current_warnings_table, 12,
         "The Kivara reserve is depleted - reduced-write or read-only mode will be triggered "
         "when device is attached. Formatting to a smaller size will free up reserve."},
        {current_errors_table, 0,
         "The Kivara has encountered an internal error and has been temporarily disabled.  All "
         "reads and writes will fail."},
        {current_errors_table, 1, "The bandwidth of the PCI slot is incompatible with the Kivara."},
        {current_errors_table, 2, "The Kivara has reduced its write performance."},
        {current_errors_table, 3, "The Kivara is not allowing write operations."},
        {current_errors_table, 4,
         "The temperature of this device is at a critical threshold. All reads and writes will "
         "fail."},
        {current_errors_table, 5,
         "The temperature of this device has surpassed a critical threshold. All reads and "
         "writes will fail."},
        {current_errors_table, 6,
         "VCCint voltage is out of range. All reads and writes will fail."},
        {current_errors_table, 7,
         "VCCaux voltage is out of range. All reads and writes will fail."},
        {current_errors_table, 8,
         "The Kivara has exhausted its flashback protection. Promptly replace the device after "
         "backing up its data."},
        {current_errors_table, 9, "PCIe non-correctable errors encountered."},
    };
    // One bit is tested at a time, so the result is a single message without the " | " that
    // separates several. The one is widened to 64 bits before the shift, because bit_list_text is
    // given a 64-bit set.
    for (const auto &c : cases) {
        EXPECT_EQ(bit_list_text(c.table, std::uint64_t{1} << c.bit), c.text) << c.bit;
    }
}

// The dispatcher is passed as a function pointer so that one helper serves info, warnings and
// errors. A new stream for each call means the returned text holds nothing from an earlier one.
std::string printed(void (*dispatch)(std::ostream &, err_warn_printer_base &, std::uint64_t,
                                     zarn_handle_t *),
                    std::uint64_t bits) {
    std::ostringstream out;
    err_warn_printer_base printer;
    // The null handle works with the base printer because its messages are fixed text. The detail
    // lines with device values need err_warn_printer and an open device.
    dispatch(out, printer, bits, nullptr);
    return out.str();
}

// A message's first line starts with a tab and four blanks, its continuation lines with a tab and
// eight, and each line keeps a blank before its newline. Spelling the lines out also fixes where
// the text is wrapped, which the joining test further down cannot detect.
const char *const reserve_lines =
    "\t    The Kivara reserve is depleted - reduced-write or read-only mode \n"
    "\t        will be triggered when device is attached. Formatting to a \n"
    "\t        smaller size will free up reserve. \n";
// Shared because info bit 0 and warning bit 5 print the same message.
const char *const power_governing_lines =
    "\t    Power write governing activated, performance may be limited. If \n"
    "\t        this condition persists, switch to a higher powered PCIe slot \n"
    "\t        or attach external power cable. \n";

TEST(ProblemPrinters, SetBitsInAscendingOrder) {
    EXPECT_EQ(printed(print_active_warnings, 1),
              "\t    The temperature of this device is approaching a critical threshold. \n");
    // The shift binds tighter than the or, so this is 0x1001: bits 0 and 12. The second message
    // follows directly, with no separator line between them.
    EXPECT_EQ(printed(print_active_warnings, 1 | 1u << 12),
              std::string("\t    The temperature of this device is approaching a critical "
                          "threshold. \n") +
                  reserve_lines);
    EXPECT_EQ(printed(print_active_info, 1), power_governing_lines);
    EXPECT_EQ(printed(print_active_warnings, 1u << 5), power_governing_lines);
    EXPECT_EQ(printed(print_active_info, 2),
              "\t    Unactivated firmware available - reboot required to activate. \n");
    // The mask is 0x108 and names bit 8 first, yet bit 3 is expected first: the order comes from
    // the bit numbers, not from how the caller combined them.
    EXPECT_EQ(printed(print_active_errors, 1u << 8 | 1u << 3),
              "\t    The Kivara is not allowing write operations. \n"
              "\t    The Kivara has exhausted its flashback protection. Promptly \n"
              "\t        replace the device after backing up its data. \n");
    // The two blanks after "progress." must survive the wrapping, since the field text has them as
    // well.
    EXPECT_EQ(printed(print_active_warnings, 1u << 11),
              "\t    A media upgrade is in progress.  The Kivara will not be usable \n"
              "\t        until it is low-level formatted. \n");
}

TEST(ProblemPrinters, BitsWithoutMessagePrintNothing) {
    // Inverting 3 leaves bits 2 to 63 set, none of which has an info message. The masks 0x1FFF and
    // 0x3FF likewise cover warning bits 0 to 12 and error bits 0 to 9, so they have to grow along
    // with the lists.
    EXPECT_EQ(printed(print_active_info, ~std::uint64_t{3}), "");
    EXPECT_EQ(printed(print_active_warnings, ~std::uint64_t{0x1FFF}), "");
    EXPECT_EQ(printed(print_active_errors, ~std::uint64_t{0x3FF}), "");
    // An empty set prints nothing at all; the None line comes from the separate print_no_ methods.
    EXPECT_EQ(printed(print_active_errors, 0), "");
}

// Every message's printed lines join back into its field text.
TEST(ProblemPrinters, PrintedLinesJoinIntoTheFieldText) {
    const struct {
        void (*dispatch)(std::ostream &, err_warn_printer_base &, std::uint64_t, zarn_handle_t *);
        const value_table &table;
    } sets[] = {{print_active_info, current_info_table},
                {print_active_warnings, current_warnings_table},
                {print_active_errors, current_errors_table}};
    for (const auto &s : sets) {
        // The table's count serves as the limit for bit numbers, so a message added at the end of
        // a list is covered here without a change to the test.
        for (unsigned bit = 0; bit < s.table.count; ++bit) {
            std::string lines = printed(s.dispatch, std::uint64_t{1} << bit);
            std::string joined;
            std::istringstream in(lines);
            std::string line;
            bool first = true;
            while (std::getline(in, line)) {
                const std::string indent = first ? "\t    " : "\t        ";
                // Stops the test on an empty or badly indented line, before back() and substr()
                // below rely on its length.
                ASSERT_EQ(line.compare(0, indent.size(), indent), 0) << line;
                ASSERT_EQ(line.back(), ' ') << line;
                // Cuts the indent and the one trailing blank, then puts a single blank between
                // lines. "\t        until it is low-level formatted. " thus adds " until it is
                // low-level formatted." to the joined text.
                joined += (first ? "" : " ") +
                          line.substr(indent.size(), line.size() - indent.size() - 1);
                first = false;
            }
            // A bit that printed nothing leaves joined empty and fails here against its field
            // text.
            EXPECT_EQ(joined, bit_list_text(s.table, std::uint64_t{1} << bit)) << bit;
        }
    }
}

TEST(ProblemPrinters, NoneLines) {
    // One stream takes all three calls, which shows that each ends its own line.
    std::ostringstream out;
    err_warn_printer_base printer;
    printer.print_no_info(out, nullptr);
    printer.print_no_warnings(out, nullptr);
    printer.print_no_errors(out, nullptr);
    EXPECT_EQ(out.str(), "\t    None \n\t    None \n\t    None \n");
}

}  // namespace
}  // namespace qim
