// qim-pci-check under the simulator: the report of a healthy card, its variants (firmware
// registers, slot power, link width, error status, AER), the writing options, a bridge
// short of bandwidth, the bounded capability walks and the command line.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "utility_run.hpp"

namespace {

using utility_test::Outcome;

// Request codes of the configuration read and write. The tests inject faults into the first and
// decode the logged inputs of the second.
constexpr const char *cfg_read = "0xc028682d", *cfg_write = "0xc028682e";

// The configuration space of one simulated card: a power management capability at 0x40,
// the PCI Express capability at 0x60, AER at 0x100.
struct card_space {
    unsigned bus = 3, device = 0;
    std::uint16_t control = 0x202f;  // reports on, payload 256, read 512
    // Error bits of the device status register: 0x1 is a correctable error and 0x4 a fatal one.
    // json() puts them in the upper half of the word at 0x68, so the utility clears them at 0x6a.
    std::uint16_t status = 0;
    std::uint16_t link_caps = 0x42;  // speed 2, width 4
    // Equal to link_caps, so by default the link runs at its full speed and width. A smaller width
    // here, such as 0x12 for one lane at speed 2, gives the lane warning.
    std::uint16_t link_status = 0x42;
    std::uint16_t link_control = 0;
    // Slot power limit as PCI Express encodes it: scale 0 counts whole watts and scale 1 tenths,
    // so 25 with scale 0 is 25.0 W and 75 with scale 1 is 7.5 W.
    unsigned power_value = 25, power_scale = 0;
    std::uint32_t uncorrectable = 0, correctable = 0;
    std::map<unsigned, std::uint32_t> extra;  // further words, over the ones above

    // Describes the card as JSON, with configuration space as 32-bit words keyed by byte offset.
    // Registers of 16 bits are paired into one word, the one at the lower address in the low half.
    std::string json() const {
        std::map<unsigned, std::uint32_t> words = {
            {0x04, 0x00100006},  // status: capability list
            {0x08, 0x01800001},  // class 0x0180
            {0x34, 0x40},
            {0x40, 0x6001},  // power management, next 0x60
            {0x60, 0x0010},  // PCI Express, last
            {0x64, power_value << 18 | power_scale << 26},
            {0x68, control | std::uint32_t{status} << 16},
            {0x6c, link_caps},
            {0x70, link_control | std::uint32_t{link_status} << 16},
            {0x100, 0x00010001},  // AER version 1, last
            {0x104, uncorrectable},
            {0x110, correctable},
        };
        // Runs after the defaults are in place, so an entry replaces the word at its offset or
        // adds a new one.
        for (const auto &[offset, word] : extra) {
            words[offset] = word;
        }
        std::string config;
        for (const auto &[offset, word] : words) {
            config += (config.empty() ? "" : ", ") + quoted(offset) + ": " + std::to_string(word);
        }
        // The device ID 4101 is 0x1005, which the report prints as (1005).
        return "{\"bus\": " + std::to_string(bus) + ", \"device\": " + std::to_string(device) +
               ", \"function\": 0, \"device_id\": 4101, \"config\": {" + config + "}}";
    }
    // JSON keys must be strings, so the quotes are part of the result: 0x68 becomes "0x68". The
    // longest 32-bit offset needs 13 bytes with its quotes and terminator, so the buffer of 16 is
    // enough.
    static std::string quoted(unsigned offset) {
        char text[16];
        std::snprintf(text, sizeof text, "\"0x%x\"", offset);
        return text;
    }
};

// One configuration write as the simulated driver received it.
struct config_write {
    unsigned offset, width;
    std::uint64_t value;
    // Lets EXPECT_EQ compare whole vectors of writes, so offset, width, value and order must all
    // match.
    bool operator==(const config_write &) const = default;
};

// Reads a little-endian number out of a hex dump. Both at and bytes count bytes, not digits:
// "6a000000" read at 0 for 4 bytes gives 0x6a. Keep bytes to 8 at most, the size of the result;
// input that ends too early makes substr or stoull throw.
std::uint64_t hex_le(const std::string &hex, size_t at, size_t bytes) {
    std::uint64_t v = 0;
    for (size_t i = 0; i < bytes; ++i) {
        v |= std::stoull(hex.substr(2 * (at + i), 2), nullptr, 16) << (8 * i);
    }
    return v;
}

class QimPciCheck : public utility_test::UtilityRun {
  protected:
    void SetUp() override { init(1); }

    // Sets up a node with its configuration space and the firmware word in register 0x80d0. The
    // default 66309 is printed unchanged as the firmware version.
    void put_card(int node, const card_space &space, std::uint32_t firmware_word = 66309) {
        card(node, "pci", space.json());
        card(node, "registers",
             "{\"values\": {\"0x80d0\": " + std::to_string(firmware_word) + "}}");
    }
    // Clears the request log before the run, so that writes() afterwards returns the writes of
    // this run alone.
    Outcome check(const std::vector<std::string> &args) {
        sim("log " + dir() + " clear");
        return run("qim-pci-check", args);
    }
    // Decodes the logged write requests in the order they were made. The offset is at byte 16, the
    // width at byte 20 and the value at byte 32.
    std::vector<config_write> writes() const {
        std::vector<config_write> found;
        for (const std::string &in : logged_inputs(cfg_write)) {
            // The width is a power of two, not a byte count: 1 means 2 bytes and 2 means 4 bytes.
            const auto width = static_cast<unsigned>(hex_le(in, 20, 4));
            found.push_back({static_cast<unsigned>(hex_le(in, 16, 4)), width,
                             hex_le(in, 32, size_t{1} << width)});
        }
        return found;
    }
};

// The 2000 MB/sec come from the default link, 4 lanes at speed 2 with 500 MB/sec per lane.
constexpr const char *healthy_report =
    "\n"
    "Root Bridge PCIe 2000 MB/sec needed max\n"
    "\n"
    "      Valdrum 0000:03:00.0 (1005) Firmware 66309\n"
    "          Slot Power limit: 25.0W (25000mw)\n"
    "\n";

TEST_F(QimPciCheck, HealthyCardAtDefaultVerbosity) {
    put_card(0, card_space{});
    const Outcome o = check({});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(o.out, healthy_report);
    EXPECT_TRUE(writes().empty());
}

TEST_F(QimPciCheck, VerboseShowsTheSettings) {
    put_card(0, card_space{});
    const Outcome o = check({"-v"});
    EXPECT_EQ(o.status, 0);
    // The default control word 0x202f decodes to these lines: bits 5 to 7 hold 1, a payload of 128
    // << 1 = 256, and bits 12 to 14 hold 2, a read size of 128 << 2 = 512. Bit 0 enables
    // correctable error reporting.
    for (const char *line :
         {"        Current control settings: 0x202f\n", "          Payload size: 256\n",
          "          Max read size: 512\n", "          Link width is 4 lanes\n",
          "          Not modifying link enabled state\n",
          "          Correctable Error Reporting: enabled\n"}) {
        EXPECT_NE(o.out.find(line), std::string::npos) << line << o.out;
    }
}

TEST_F(QimPciCheck, ReportVariants) {
    struct Case {
        const char *name;
        card_space space;
        std::uint32_t firmware_word;
        std::map<std::string, std::string> registers;  // further register values
        std::vector<std::string> args;
        std::vector<std::string> lines;
        int status;
        // The exact writes expected, in order; an empty list means that the run must not write at
        // all.
        std::vector<config_write> writes;
    };
    card_space narrow;
    narrow.link_status = 0x12;
    // From 240 upwards the PCI Express encoding no longer counts watts, and 240 itself stands for
    // 250 W. The expected line therefore says 250.0W.
    card_space high_power;
    high_power.power_value = 240;
    card_space scaled_power;
    scaled_power.power_value = 75;
    scaled_power.power_scale = 1;
    card_space correctable;
    correctable.status = 0x0001;
    // 0x0005 is the correctable bit 0x1 together with the fatal bit 0x4, so both error lines are
    // expected and the exit status is 3 instead of 1.
    card_space fatal;
    fatal.status = 0x0005;
    // The bit is set in the AER status and not in the device status. The utility clears it with a
    // 4-byte write at 0x104, and the exit status stays 0.
    card_space aer;
    aer.uncorrectable = 0x4000;
    // Firmware word 105900 makes the report take register 0x920c and add 100000, so 123 prints as
    // 100123, while 0xcafecafe prints that register alone. Errors are cleared by writing back the
    // bits that were set, so the value written equals the status. In the dump, the word 0x00100006
    // at offset 4 appears as 06 00 10 00, low byte first.
    const Case cases[] = {
        {"version register plus base",
         {},
         105900,
         {{"0x920c", "123"}},
         {},
         {"Firmware 100123\n"},
         0,
         {}},
        {"version register", {}, 0xcafecafe, {{"0x920c", "4321"}}, {}, {"Firmware 4321\n"}, 0, {}},
        {"high slot power",
         high_power,
         66309,
         {},
         {},
         {"          Slot Power limit: 250.0W (250000mw)\n"},
         0,
         {}},
        {"scaled slot power",
         scaled_power,
         66309,
         {},
         {},
         {"          Slot Power limit: 7.500W (7500mw)\n"},
         0,
         {}},
        {"x1 link",
         narrow,
         66309,
         {},
         {"-v"},
         {"          Link width is 1 lanes\n",
          "          WARNING: All PCIe lanes are not in service.\n"},
         0,
         {}},
        {"correctable error",
         correctable,
         66309,
         {},
         {},
         {"        * Correctable Error(s): Detected\n", "          Clearing Errors\n"},
         1,
         {{0x6a, 1, 0x0001}}},
        {"correctable error, no writes",
         correctable,
         66309,
         {},
         {"-n"},
         {"          Errors 0x1 not cleared\n"},
         1,
         {}},
        {"fatal error",
         fatal,
         66309,
         {},
         {},
         {"        * Correctable Error(s): Detected\n", "        * Fatal Error(s): Detected\n"},
         3,
         {{0x6a, 1, 0x0005}}},
        // Each dumped row starts at the card's depth; a run of zero rows shows one "*".
        {"configuration dump",
         {},
         66309,
         {},
         {"-v", "-v"},
         {"\n      000: ed 1a 05 10 06 00 10 00 01 00 80 01 00 00 00 00\n", "\n      *\n"},
         0,
         {}},
        {"AER uncorrectable",
         aer,
         66309,
         {},
         {},
         {"          clearing uncorr_err_status_reg (0x4000)\n"},
         0,
         {{0x104, 2, 0x4000}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Sets the simulator up again, because the cases share one test and a run may have cleared
        // status bits or left registers behind.
        init(1);
        put_card(0, c.space, c.firmware_word);
        // These registers are set by path after put_card(), which writes the registers object as a
        // whole.
        for (const auto &[offset, value] : c.registers) {
            card(0, "registers.values." + offset, value);
        }
        const Outcome o = check(c.args);
        EXPECT_EQ(o.status, c.status);
        for (const std::string &line : c.lines) {
            EXPECT_NE(o.out.find(line), std::string::npos) << line << o.out;
        }
        EXPECT_EQ(writes(), c.writes);
    }
}

TEST_F(QimPciCheck, ErrorBitsThatStaySetAreReported) {
    card_space stuck;
    stuck.status = 0x0001;
    put_card(0, stuck);
    // Keeps bit 0 of the status register set in spite of the write. The utility thus has to read
    // the register back to find that the error is still there.
    card(0, "pci.keep_set", "{\"0x6a\": 1}");
    const Outcome o = check({});
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.out.find("          Errors 0x1 not cleared\n"), std::string::npos) << o.out;
    // Without the stuck bit the write clears it for the next run.
    card(0, "pci.keep_set", "{}");
    // This run still finds the error and clears it, so its status is not checked. The next run is
    // the one that must return 0.
    check({});
    EXPECT_EQ(check({}).status, 0);
}

TEST_F(QimPciCheck, FailedReadAfterTheScan) {
    put_card(0, card_space{});
    // The scan reads 1024 words; the status read follows it.
    sim("fault " + dir() + " --skip 1024 --count -1 " + cfg_read + " EIO");
    // 1024 words of 4 bytes are the full 4096 bytes of configuration space, so the scan succeeds
    // and the first read after it fails.
    const Outcome o = check({});
    EXPECT_EQ(o.status, 2);
    EXPECT_NE(o.err.find("Error: failed to read 16 bits from pci device /dev/zcd0. (err: 5)\n"),
              std::string::npos)
        << o.err;
}

TEST_F(QimPciCheck, FailedScanIsAnError) {
    put_card(0, card_space{});
    // Without a skip the very first read fails. The message is then expected on stdout, whereas a
    // failure after the scan is reported on stderr.
    sim("fault " + dir() + " --count -1 " + cfg_read + " EIO");
    const Outcome o = check({});
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.out, "Error (5) getting pci information\n\n");
}

TEST_F(QimPciCheck, WritingOptions) {
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> lines;
        std::vector<config_write> writes;
    };
    // The cases start from a control word of 0: reports off and a read size of 128. -e sets the
    // four report bits, 0x000f. -o stores 2 in bits 12 to 14, giving 0x2000 for 512, and -O 9 is
    // limited to 5, giving 0x5000 for 4096. -d 1 with -r sets link disable, 0x10, and retrain,
    // 0x20, in one write of 0x0030. With -n the changes are announced but not written.
    const Case cases[] = {
        {{"-n", "-e", "-v"},
         {"          Correctable Error Reporting: disabled, enabling now\n",
          "          Unsupported Request Reporting: disabled, enabling now\n"},
         {}},
        {{"-e"}, {}, {{0x68, 1, 0x000f}}},
        {{"-o"},
         {"          WARNING: Performance reduced with max read request size 128\n",
          "          Changing max read request size from 128 to 512\n"},
         {{0x68, 1, 0x2000}}},
        {{"-O", "9"},
         {"          Changing max read request size from 128 to 4096\n"},
         {{0x68, 1, 0x5000}}},
        {{"-d", "2"}, {}, {}},
        {{"-d", "1", "-r"},
         {"          Disabling link\n", "          Forcing retrain of link\n"},
         {{0x70, 1, 0x0030}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args[0]);
        init(1);
        card_space off;
        off.control = 0x0000;
        put_card(0, off);
        const Outcome o = check(c.args);
        for (const std::string &line : c.lines) {
            EXPECT_NE(o.out.find(line), std::string::npos) << line << o.out;
        }
        EXPECT_EQ(writes(), c.writes);
    }
}

TEST_F(QimPciCheck, BridgeShortOfBandwidth) {
    // Nodes 0 and 2 become cards on bus 3 and node 1 the bridge above them.
    init(3);
    card_space first, second;
    second.device = 1;
    put_card(0, first);
    put_card(2, second);
    // The upstream port 0000:00:02.0 above bus 3, its link at speed 1 width 8.
    card(1, "pci",
         R"({"bus": 0, "device": 2, "function": 0, "vendor": 4660, "device_id": 22136,)"
         R"( "header_type": 1, "config": {"0x4": 1048582, "0x8": 100925441, "0xc": 65536,)"
         R"( "0x18": 197376, "0x34": 64, "0x40": 16, "0x4c": 129, "0x50": 8454144}})");
    // Two cards need 2 x 2000 = 4000 MB/sec. The bridge link reads 0x81, 8 lanes at speed 1 with
    // 250 MB/sec each, so 2000 are available and the exit status is 1. Its word at 0x18 is
    // 0x30300, which makes bus 3 both the first and the last bus behind it, shown as (03-03).
    const Outcome o = check({});
    EXPECT_EQ(o.status, 1);
    for (const char *line : {"Root Bridge PCIe 4000 MB/sec needed max\n",
                             "      Bridge 0000:00:02.00 (03-03) (1234:5678)\n",
                             "        * Needed 4000 MB/sec Avail 2000 MB/sec\n",
                             "            Valdrum 0000:03:00.0 (1005) Firmware 66309\n",
                             "            Valdrum 0000:03:01.0 (1005) Firmware 66309\n"}) {
        EXPECT_NE(o.out.find(line), std::string::npos) << line << o.out;
    }
}

TEST_F(QimPciCheck, CapabilityWalksAreBounded) {
    // A standard list that points back at itself, and an extended capability whose
    // registers would pass the end of configuration space.
    card_space looping;
    // The word at 0x60 now points to 0x40, which points back to 0x60. It also replaces the PCI
    // Express capability, so the report shows 0 MB/sec and no slot power line. The extended list
    // leads to 0xff8, where an AER register at +0x10 would lie at 0x1008, past the end at 0x1000.
    looping.extra = {{0x60, 0x4001}, {0x100, 0xff800001}, {0xff8, 0x00010001}};
    put_card(0, looping);
    const Outcome o = check({});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(o.out,
              "\nRoot Bridge PCIe 0 MB/sec needed max\n\n"
              "      Valdrum 0000:03:00.0 (1005) Firmware 66309\n\n");
}

TEST_F(QimPciCheck, CommandLine) {
    struct Case {
        std::vector<std::string> args;
        int status;
        bool usage_on_stdout;
    };
    const Case cases[] = {
        {{"extra"}, 1, false},
        {{"-z"}, 1, false},
        // A negative level would reach past the read request field.
        {{"-O", "-1"}, 1, false},
        {{"-h"}, 0, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args[0]);
        const Outcome o = check(c.args);
        EXPECT_EQ(o.status, c.status);
        // Help that was asked for goes to stdout with status 0; after an error the same text goes
        // to stderr with status 1.
        const std::string &usage = c.usage_on_stdout ? o.out : o.err;
        EXPECT_NE(usage.find("usage: qim-pci-check -[hvfrnyod]\n"), std::string::npos);
        EXPECT_TRUE(writes().empty());
    }
}

TEST_F(QimPciCheck, WithoutRootOnlyTheCardIsListed) {
    put_card(0, card_space{});
    // The state directory must be reachable by the unprivileged user the run switches to.
    for (const auto &entry : std::filesystem::recursive_directory_iterator(dir())) {
        ::chmod(entry.path().c_str(), entry.is_directory() ? 0777 : 0666);
    }
    ::chmod(dir().c_str(), 0777);
    // setpriv switches to user and group 65534 and drops the supplementary groups before it starts
    // the utility, which is passed by its full path.
    const Outcome o = run("/usr/bin/setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups",
                                               utility_test::program_path("qim-pci-check")});
    EXPECT_EQ(o.status, 0);
    // In the 32-bit build the loader of the 64-bit helper notes that it skips the shim.
    std::string err = o.err;
    if (err.rfind("ERROR: ld.so: ", 0) == 0) {
        // Removes just the first line. If there is no newline, npos + 1 wraps to 0 and nothing is
        // erased.
        err.erase(0, err.find('\n') + 1);
    }
    EXPECT_EQ(err,
              "\nTo get bus bandwidth and PCIe information you must run this utility as root.\n");
    // The bandwidth line is still printed, but slot power and the firmware version are missing;
    // the space after (1005) remains.
    EXPECT_EQ(o.out,
              "\nRoot Bridge PCIe 2000 MB/sec needed max\n\n"
              "      Valdrum 0000:03:00.0 (1005) \n");
}

}  // namespace
