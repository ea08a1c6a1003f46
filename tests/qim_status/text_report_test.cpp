// The text report on hand-built models. Records here have no library handle, so every
// direct library question answers false or 0 ("Status unknown", no external power, no
// problems); what depends on real answers (states, sizes, problem lists) is covered end to
// end under the simulator.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "model_fixture.hpp"
#include "text_report.hpp"

namespace {

using qim::test::model;

// All of the low 32 bits except bit 8 (0x100) are set. The upper half of the 64-bit value stays
// zero.
constexpr std::uint64_t mask_all = 0xFFFFFEFFu;

// The defaults describe the usual run: driver loaded, no device path, full rather than
// warnings-only output. Each call gets its own stream, so several masks can be tried on one model
// and the results compared as whole strings.
std::string report_text(qim::status_report &report, std::uint64_t mask, bool err_warn = false,
                        const char *path = nullptr, bool driver_loaded = true) {
    std::ostringstream out;
    // Mind the order of the flags: print_text_report takes driver_loaded before err_warn, while
    // this helper takes err_warn first. Both are bool, so a swap would compile without complaint.
    qim::print_text_report(report, out, mask, path, driver_loaded, err_warn);
    return out.str();
}

// One adapter with one device, values for most lines of the adapter section and the block.
void fill_sample(model &m) {
    // The headline's "with 1 Valdrum Duo" is printed from this count, not worked out from the
    // adapter's board_name, so it has to be set by hand beside the record.
    m.report().dual_boards = 1;
    // The serials differ on purpose, because the report uses them in different places: AD1 and
    // QSN1 both appear on the adapter's product line, but the device's "Located in slot" line
    // quotes QSN1. Bus voltage has a peak value and bus current has none, which exercises the line
    // with and without its "max" part.
    qim::adapter_record &a = m.adapter({
        {"board_name", "Valdrum Duo"},
        {"product_name", "Kivara Duo 440GB"},
        {"part_number_sku", "PN-SKU"},
        {"serial_number", "AD1"},
        {"qim_serial_number", "QSN1"},
        {"part_number_legacy", "LEG-1"},
        {"smp_app_version", "2.1.4.0"},
        {"smp_boot_version", "2.0.1.0"},
        {"bus_volts", "12.01"},
        {"bus_peak_volts", "12.20"},
        {"bus_amps", "1.50"},
        {"power_monitor_enabled", "1"},
        {"power_limit_watts", "55.00"},
        {"pcie_slot_power_watts", "25.00"},
        {"pcie_link_lanes", "8"},
        {"pcie_link_speed_gtps", "5.0"},
        {"pcie_bandwidth_mbps", "4000"},
    });
    // The driver version and build live in the device record, yet they are printed in the
    // headline. DQ1 must not turn up in any expected text. vccint has no peak while vccaux has
    // one, so both forms of the voltage line are covered.
    m.kiv(a, {
                 {"device_name", "zcd0"},
                 {"board_name", "Duo Controller"},
                 {"part_number_sku", "KV-SKU"},
                 {"serial_number", "KV1"},
                 {"qim_serial_number", "DQ1"},
                 {"part_number_legacy", "KLEG"},
                 {"location_in_adapter", "1"},
                 {"pci_addr", "0000:03:00.0"},
                 {"pci_slot_num", "5"},
                 {"fw_current_version", "7.1.17"},
                 {"fw_current_revision", "116786"},
                 {"fw_current_release_status", "Public"},
                 {"optrom_current_version", "1.2.3"},
                 {"optrom_current_revision", "7"},
                 {"pcie_slot_power_watts", "25.00"},
                 {"temp_internal_deg_c", "46.30"},
                 {"temp_internal_peak_deg_c", "61.50"},
                 {"vccint_avg_volts", "1.00"},
                 {"vccaux_avg_volts", "1.80"},
                 {"vccaux_peak_volts", "1.81"},
                 {"write_pwr_throttling_sec_since_last", "120"},
                 {"driver_version", "3.2.15"},
                 {"driver_build_ver", "1699"},
             });
}

// Shared start of the reports built from fill_sample. The tests wrap it in std::string before
// adding literals, since + on two character arrays would not concatenate them.
constexpr char headline[] =
    "\nFound 1 Kivara device in this system with 1 Valdrum Duo\n"
    "Driver version: 3.2.15 build 1699\n\n";

// Compares the complete text, so it fixes the order of the lines, the tabs and the blank lines
// between sections as well as the values. A new or moved line in the report has to be entered here
// too. Slot power of 25.00W is expected twice, once for the adapter and once for the device,
// because both records carry the field.
TEST(StatusText, AllSections) {
    model m;
    fill_sample(m);
    EXPECT_EQ(report_text(m.report(), mask_all),
              std::string(headline) +
                  "Adapter: Valdrum Duo\n"
                  "\tKivara Duo 440GB, Product Number:PN-SKU, SN:AD1, QIM SN:QSN1\n"
                  "\tValdrum Duo, PN:LEG-1\n"
                  "\tSMP(AVR) Versions: App Version: 2.1.4.0, Boot Version: 2.0.1.0\n"
                  "\tPCIe Bus voltage: avg 12.01V max 12.20V\n"
                  "\tPCIe Bus current: avg 1.50A\n"
                  "\tPCIe Power limit threshold: 55.00W\n"
                  "\tPCIe slot available power: 25.00W\n"
                  "\tPCIe negotiated link: 8 lanes at 5.0 Gt/sec each, 4000 MBytes/sec total\n"
                  "\tConnected Kivara modules:\n"
                  // A module shows its own serial, not its maker serial.
                  "\t  zcd0:\tProduct Number:KV-SKU, SN:KV1\n"
                  "\n"
                  "zcd0\tStatus unknown\n"
                  "\tDuo Controller, Product Number:KV-SKU, SN:KV1\n"
                  "\tDuo Controller, PN:KLEG\n"
                  "\tLocated in slot 1 of Valdrum Duo SN:QSN1\n"
                  "\tLast Power Monitor Incident: 120 sec\n"
                  "\tPCI:0000:03:00.0, Slot Number:5\n"
                  "\tFirmware v7.1.17, rev 116786 Public\n"
                  "\tUEFI Option ROM v1.2.3, rev 7\n"
                  "\tGeometry and capacity information not available.\n"
                  "\tFormat: not low-level formatted\n"
                  "\tPCIe slot available power: 25.00W\n"
                  "\tInternal temperature: 46.30 degC, max 61.50 degC\n"
                  "\tInternal voltage: avg 1.00V\n"
                  "\tAux voltage: avg 1.80V, max 1.81V\n"
                  "\tLifetime data volumes:\n"
                  "\t   Physical bytes written: 0\n"
                  "\t   Physical bytes read   : 0\n"
                  "\tRAM usage:\n"
                  "\t   Current: 0 bytes\n"
                  "\t   Peak   : 0 bytes\n"
                  "\n");
}

// Shows what remains when no optional section is asked for. Compared with the full report, the
// part numbers, SMP versions, bus readings, slot power, negotiated link, option ROM, format,
// voltages, data volumes and RAM usage are gone, while the power limit, location, firmware and
// temperature lines stay.
TEST(StatusText, DefaultSectionsAndPersistentBit) {
    model m;
    fill_sample(m);
    const std::string expected = std::string(headline) +
                                 "Adapter: Valdrum Duo\n"
                                 "\tKivara Duo 440GB, Product Number:PN-SKU, SN:AD1, QIM SN:QSN1\n"
                                 "\tPCIe Power limit threshold: 55.00W\n"
                                 "\tConnected Kivara modules:\n"
                                 "\t  zcd0:\tProduct Number:KV-SKU, SN:KV1\n"
                                 "\n"
                                 "zcd0\tStatus unknown\n"
                                 "\tDuo Controller, Product Number:KV-SKU, SN:KV1\n"
                                 "\tLocated in slot 1 of Valdrum Duo SN:QSN1\n"
                                 "\tLast Power Monitor Incident: 120 sec\n"
                                 "\tPCI:0000:03:00.0, Slot Number:5\n"
                                 "\tFirmware v7.1.17, rev 116786 Public\n"
                                 "\tGeometry and capacity information not available.\n"
                                 "\tInternal temperature: 46.30 degC, max 61.50 degC\n"
                                 "\n";
    // Mask 0 gives the baseline. The next two masks must reproduce it exactly, so neither
    // section_persistent nor a bit in the upper half may add or remove a line.
    EXPECT_EQ(report_text(m.report(), 0), expected);
    EXPECT_EQ(report_text(m.report(), qim::section_persistent), expected);
    // Bits above the low 32 are never tested.
    EXPECT_EQ(report_text(m.report(), 0xFFFFFFFF00000000u), expected);
}

TEST(StatusText, ErrWarnKeepsTheMinimalInformation) {
    model m;
    fill_sample(m);
    // The mask asks for everything, so each missing line is due to the err_warn flag, which
    // overrides the mask. Even lines that mask 0 keeps, such as the power limit, PCI address and
    // temperature, disappear. What is left identifies the hardware and is followed by the closing
    // verdict.
    EXPECT_EQ(report_text(m.report(), mask_all, true),
              std::string(headline) +
                  "Adapter: Valdrum Duo\n"
                  "\tKivara Duo 440GB, Product Number:PN-SKU, SN:AD1, QIM SN:QSN1\n"
                  "\tConnected Kivara modules:\n"
                  "\t  zcd0:\tProduct Number:KV-SKU, SN:KV1\n"
                  "\n"
                  "zcd0\tStatus unknown\n"
                  "\tDuo Controller, Product Number:KV-SKU, SN:KV1\n"
                  "\n"
                  "\tNo warnings or errors detected.\n"
                  "\n");
}

// The register-access variant (driver not loaded): PCI addresses as labels, a header without
// a state, and none of the lines that need the driver.
TEST(StatusText, RegisterAccessVariant) {
    model m;
    fill_sample(m);
    std::ostringstream out;
    // The path given here is a PCI address. With the driver not loaded it must not produce the "as
    // device" text in the headline, which is checked further down.
    qim::print_text_report(m.report(), out, mask_all, "0000:03:00.0", false, false);
    const std::string text = out.str();
    // rfind with start position 0 can match at index 0 or not at all, so a result of 0 means that
    // the text begins with this string. The version is still printed although driver_loaded is
    // false, because the sample record holds one.
    EXPECT_EQ(text.rfind("\nFound 1 Kivara device in this system with 1 Valdrum Duo\n"
                         "Driver version: 3.2.15 build 1699\n\n",
                         0),
              0u)
        << text;
    // One search string spans the end of the module list and the start of the device block, so it
    // also proves that nothing is written between them. The product details follow the address on
    // the same line, where the normal variant would put the state.
    EXPECT_NE(text.find("\tConnected Kivara modules:\n\t  0000:03:00.0:\tProduct Number:KV-SKU, "
                        "SN:KV1\n\n0000:03:00.0\tDuo Controller, Product Number:KV-SKU, SN:KV1\n"
                        "\tDuo Controller, PN:KLEG\n"),
              std::string::npos)
        << text;
    // Each of these strings would come from the normal variant: the device name as a label, the
    // state, or a line that needs the driver. The string itself is added to the failure message to
    // show which one leaked through.
    for (const char *absent : {"zcd0", "Status unknown", "Geometry", "Format:", "Lifetime data",
                               "RAM usage", "as device"}) {
        EXPECT_EQ(text.find(absent), std::string::npos) << absent;
    }
    // The adapter section has the same slot power line, but there the negotiated link follows it.
    // Requiring the temperature right after it ties this match to the device block.
    EXPECT_NE(text.find("\tPCIe slot available power: 25.00W\n\tInternal temperature:"),
              std::string::npos);

    // With no records there is no version to quote, so driver_loaded decides the wording: false
    // gives "Driver not loaded", where true would give "Unavailable". The output must end after
    // the headline.
    model bare;
    bare.report().devices_locked = 1;
    std::ostringstream unloaded;
    qim::print_text_report(bare.report(), unloaded, 0, nullptr, false, false);
    EXPECT_EQ(unloaded.str(),
              "\nFound 0 Kivara device in this system\nDriver version: Driver not loaded\n\n");
}

// The PCI line is always written; its items are joined by ", " only when both are present.
TEST(StatusText, PciLine) {
    // A null entry means that the field is left out of the record, which is not the same as an
    // empty value. The last row shows that the line is written even with nothing on it, as a lone
    // tab.
    const struct {
        const char *address, *slot, *line;
    } cases[] = {
        {"0000:03:00.0", "5", "\tPCI:0000:03:00.0, Slot Number:5\n"},
        {"0000:03:00.0", nullptr, "\tPCI:0000:03:00.0\n"},
        {nullptr, "5", "\tSlot Number:5\n"},
        {nullptr, nullptr, "\t\n"},
    };
    for (const auto &c : cases) {
        model m;
        // With true as the second argument the device has no real adapter to refer to, so the
        // block has no "Located in slot" line.
        qim::adapter_record &a = m.adapter({}, true);
        qim::kiv_record &k = m.kiv(a, {{"device_name", "zcd0"}});
        if (c.address != nullptr) {
            qim::test::set_values(k.values, qim::kiv_field_names, qim::kiv_field_count,
                                  {{"pci_addr", c.address}});
        }
        if (c.slot != nullptr) {
            qim::test::set_values(k.values, qim::kiv_field_names, qim::kiv_field_count,
                                  {{"pci_slot_num", c.slot}});
        }
        std::ostringstream out;
        // Prints one block directly, with mask 0 and the driver loaded, so the headline and
        // adapter section cannot get in the way.
        qim::print_device_block(out, k, a, 0, true, false);
        // The first lone tab is the product line, empty because the record has no name, number or
        // serial. In the last case a second one follows it for the PCI line. Firmware and
        // temperature lines are absent since their fields are not set.
        EXPECT_EQ(out.str(), std::string("zcd0\tStatus unknown\n\t\n") + c.line +
                                 "\tGeometry and capacity information not available.\n\n");
    }
}

TEST(StatusText, HeadlineAndDriverLine) {
    // The plural starts at 2, so a count of 0 reads "0 Kivara device". Board kinds with a zero
    // count are skipped, "with" appears if at least one is left, and the kinds are separated by a
    // space, not a comma. The last two rows differ in driver_loaded: a path is shown in the
    // headline when the driver is loaded and dropped when it is not.
    const struct {
        std::uint16_t found, dual, tamrel, pelgrin, unknown;
        const char *path;
        bool driver_loaded;
        const char *expected;
    } cases[] = {
        {0, 0, 0, 0, 0, nullptr, true,
         "\nFound 0 Kivara device in this system\nDriver version: Unavailable\n\n"},
        {2, 0, 0, 0, 0, nullptr, true,
         "\nFound 2 Kivara devices in this system\nDriver version: Unavailable\n\n"},
        {3, 2, 1, 0, 0, nullptr, true,
         "\nFound 3 Kivara devices in this system with 2 Valdrum Duos 1 Tamrel\n"
         "Driver version: Unavailable\n\n"},
        {4, 0, 0, 1, 2, nullptr, true,
         "\nFound 4 Kivara devices in this system with 1 Pelgrin 2 unknown adapters\n"
         "Driver version: Unavailable\n\n"},
        {1, 0, 0, 0, 0, "/dev/zcd0", true,
         "\nFound 1 Kivara device in this system as device '/dev/zcd0'\n"
         "Driver version: Unavailable\n\n"},
        {1, 0, 0, 0, 0, "0000:03:00.0", false,
         "\nFound 1 Kivara device in this system\nDriver version: Driver not loaded\n\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.expected);
        model m;
        qim::status_report &r = m.report();
        r.devices_locked = 1;  // a report with no adapter record at all
        r.devices_found = c.found;
        r.dual_boards = c.dual;
        r.tamrel_boards = c.tamrel;
        r.pelgrin_boards = c.pelgrin;
        r.unknown_boards = c.unknown;
        r.other_boards = 5;  // never printed
        EXPECT_EQ(report_text(r, 0, false, c.path, c.driver_loaded), c.expected);
    }
}

TEST(StatusText, DriverLineWithoutBuildAndNoAdapterRecord) {
    model m;
    qim::adapter_record &lonely = m.adapter({}, true);
    // A version without driver_build_ver must end the line after "3.2.15", with no dangling
    // "build".
    m.kiv(lonely, {{"driver_version", "3.2.15"}, {"device_name", "zcd4"}});
    const std::string text = report_text(m.report(), 0);
    // The prefix runs on into the device block, which shows that it follows the headline directly,
    // with no adapter section in between.
    EXPECT_EQ(text.rfind("\nFound 1 Kivara device in this system\nDriver version: 3.2.15\n\n"
                         "zcd4\tStatus unknown\n",
                         0),
              0u)
        << text;
    EXPECT_EQ(text.find("Adapter:"), std::string::npos);
    EXPECT_EQ(text.find("Located in slot"), std::string::npos);
}

// The power-limit line, whatever the mask. An unavailable monitor text (with -u or -U) must
// not count as enabled.
TEST(StatusText, PowerLimitLine) {
    // The monitor value is decided first. If it is "1", the limit is printed, or the whole line is
    // left out when there is no limit. Anything else, including a missing value, gives "Disabled"
    // and the limit is ignored, as in the row with "0" and "25.00".
    const struct {
        const char *monitor;
        const char *limit;
        const char *line;  // null: no power-limit line at all
    } cases[] = {
        {"1", "25.00", "\tPCIe Power limit threshold: 25.00W\n"},
        {"1", nullptr, nullptr},
        {"0", "25.00", "\tPCIe Power limit threshold: Disabled\n"},
        {nullptr, "25.00", "\tPCIe Power limit threshold: Disabled\n"},
        {"Unavailable.", "Unavailable.", "\tPCIe Power limit threshold: Disabled\n"},
        {"Unavailable: power_monitor_enabled is not available.", nullptr,
         "\tPCIe Power limit threshold: Disabled\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.monitor != nullptr ? c.monitor : "(absent)");
        model m;
        qim::adapter_record &a = m.adapter({{"board_name", "B"}});
        if (c.monitor != nullptr) {
            qim::test::set_values(a.values, qim::adapter_field_names, qim::adapter_field_count,
                                  {{"power_monitor_enabled", c.monitor}});
        }
        if (c.limit != nullptr) {
            qim::test::set_values(a.values, qim::adapter_field_names, qim::adapter_field_count,
                                  {{"power_limit_watts", c.limit}});
        }
        m.kiv(a, {});
        const std::string text = report_text(m.report(), 0);
        // Searches for the common start of the line, so the row that expects no line fails on any
        // form of it, "Disabled" included.
        const std::size_t at = text.find("\tPCIe Power limit threshold");
        if (c.line == nullptr) {
            EXPECT_EQ(at, std::string::npos) << text;
        } else {
            // This has to be ASSERT, not EXPECT: carrying on with npos would make substr throw
            // std::out_of_range. The compared piece includes the newline, so extra text after the
            // value is caught as well.
            ASSERT_NE(at, std::string::npos) << text;
            EXPECT_EQ(text.substr(at, std::strlen(c.line)), c.line);
        }
    }
}

TEST(StatusText, ProductAndPartNumberLines) {
    // With own set, the line uses sku, serial and maker, and the OEM values are ignored. Otherwise
    // the number comes from oem_sku alone: the last row has sku "P" and still prints no number.
    // The serial is then oem_serial, falling back to serial ("S" in the fifth row), and the maker
    // serial is never shown.
    const struct {
        bool own;
        const char *oem_sku, *name, *sku, *serial, *maker, *oem_serial;
        const char *expected;
    } products[] = {
        {true, nullptr, "N", "P", "S", "Q", "O", "\tN, Product Number:P, SN:S, QIM SN:Q\n"},
        {true, nullptr, nullptr, nullptr, "S", nullptr, nullptr, "\tSN:S\n"},
        {true, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, "\t\n"},
        {false, "OEM-1", "N", "P", "S", "Q", "O", "\tN, Product Number:OEM-1, SN:O\n"},
        {false, "OEM-1", nullptr, "P", "S", "Q", nullptr, "\tProduct Number:OEM-1, SN:S\n"},
        {false, nullptr, nullptr, "P", nullptr, "Q", nullptr, "\t\n"},
    };
    for (const auto &c : products) {
        std::ostringstream out;
        qim::print_product_line(out, c.own, c.oem_sku, c.name, c.sku, c.serial, c.maker,
                                c.oem_serial);
        EXPECT_EQ(out.str(), c.expected);
    }

    // An own-brand board lists both numbers and prints nothing at all when it has no values. Any
    // other board always gets a line, with one number: the replacement if it has text, else the
    // legacy one. An empty replacement counts as missing, so "B", "L", "" gives PN:L.
    const struct {
        bool own;
        const char *name, *legacy, *replacement;
        const char *expected;
    } parts[] = {
        {true, nullptr, nullptr, nullptr, ""},
        {true, "B", "L", "R", "\tB, PN:L, Alt PN:R\n"},
        {true, nullptr, nullptr, "R", "\tAlt PN:R\n"},
        {false, "B", "L", "R", "\tB, PN:R\n"},
        {false, "B", "L", "", "\tB, PN:L\n"},
        {false, nullptr, nullptr, "", "\t\n"},
    };
    for (const auto &c : parts) {
        std::ostringstream out;
        qim::print_part_numbers(out, c.own, c.name, c.legacy, c.replacement);
        EXPECT_EQ(out.str(), c.expected);
    }
    // Without a handle, only the OEM SKU decides.
    EXPECT_TRUE(qim::is_own_brand(nullptr, nullptr));
    EXPECT_FALSE(qim::is_own_brand(nullptr, "OEM-1"));
}

TEST(StatusText, SmallLines) {
    // A correctable error on its own prints nothing. It is listed once a more serious kind is
    // present too, so correctable plus fatal gives "correctable, fatal".
    const struct {
        bool c, n, f, u;
        const char *expected;
    } errors[] = {
        {false, false, false, false, ""},
        {true, false, false, false, ""},
        {true, false, true, false, "\tPCIe bus errors: correctable, fatal\n"},
        {false, true, false, false, "\tPCIe bus errors: non-fatal\n"},
        {true, true, true, true,
         "\tPCIe bus errors: correctable, non-fatal, fatal, unsupported request\n"},
    };
    for (const auto &c : errors) {
        std::ostringstream out;
        qim::print_pcie_bus_errors(out, c.c, c.n, c.f, c.u);
        EXPECT_EQ(out.str(), c.expected);
    }

    // Six calls write to one stream but four lines are expected. The ID and slot power lines
    // replace a missing value with "unavailable", while the SMP line and the first link line are
    // dropped whole because one of their values is null.
    std::ostringstream out;
    qim::print_id_uuid(out, "3", nullptr);
    qim::print_id_uuid(out, nullptr, "u-1");
    qim::print_slot_power(out, nullptr);
    qim::print_smp_versions(out, "1", nullptr);
    qim::print_pcie_link(out, "8", "5.0", nullptr);
    qim::print_pcie_link(out, "4", "8.0", "3938");
    EXPECT_EQ(out.str(),
              "\tID:3, UUID:unavailable\n"
              "\tID:unavailable, UUID:u-1\n"
              "\tPCIe slot available power: unavailable\n"
              "\tPCIe negotiated link: 4 lanes at 8.0 Gt/sec each, 3938 MBytes/sec total\n");
}

TEST(StatusText, FormatThousands) {
    // 1000 is the smallest value that needs a comma and 999999 the largest with just one. The last
    // value is the largest a 64-bit unsigned integer can hold: 20 digits and 6 commas, so 27 bytes
    // with the terminator, well within the buffer.
    const struct {
        std::uint64_t value;
        const char *text;
    } cases[] = {
        {0, "0"},
        {123, "123"},
        {1000, "1,000"},
        {999999, "999,999"},
        {1234567, "1,234,567"},
        {18446744073709551615u, "18,446,744,073,709,551,615"},
    };
    for (const auto &c : cases) {
        char buffer[256];
        EXPECT_STREQ(qim::format_thousands(c.value, buffer), c.text);
    }
}

TEST(StatusText, VsuBlock) {
    model m;
    qim::adapter_record &a = m.adapter({});
    qim::kiv_record &k = m.kiv(a, {});
    qim::vsu_record &full = m.vsu(k, {{"device_name", "zcda"},
                                      {"vsu_state", "Online"},
                                      {"vsu_type", "block device"},
                                      {"numeric_id", "1"},
                                      {"persistent_uid", "u-1"},
                                      {"sector_count", "100"},
                                      {"in_use_physical_sectors", "10"},
                                      {"min_physical_reserved_sectors", "5"}});
    // The reference to the first record is still used after this second one is added, so the
    // fixture must not move existing records when it adds more.
    qim::vsu_record &bare = m.vsu(k, {});
    // The format section adds the block information line and the two sector lines. The record
    // without values falls back to the label "vsu", and although its mask includes every section
    // used here, the sector lines are left out instead of being shown as unavailable.
    const struct {
        const qim::vsu_record *vsu;
        std::uint64_t mask;
        const char *expected;
    } cases[] = {
        {&full, qim::section_format,
         "zcda\tState: Online, Type: block device\n"
         "\tID:1, UUID:u-1\n"
         "\tCapacity information not available.\n"
         "\tBlock information not available.\n"
         "\tSectors In Use: 10\n"
         "\tMin Physical Sectors Reserved: 5\n"
         "\n"},
        {&full, 0,
         "zcda\tState: Online, Type: block device\n"
         "\tID:1, UUID:u-1\n"
         "\tCapacity information not available.\n"
         "\n"},
        {&bare, mask_all,
         "vsu\tState: unavailable, Type: unavailable\n"
         "\tID:unavailable, UUID:unavailable\n"
         "\tCapacity information not available.\n"
         "\tBlock information not available.\n"
         "\n"},
    };
    for (const auto &c : cases) {
        std::ostringstream out;
        qim::print_vsu_block(out, *c.vsu, c.mask);
        EXPECT_EQ(out.str(), c.expected);
    }
}

}  // namespace
