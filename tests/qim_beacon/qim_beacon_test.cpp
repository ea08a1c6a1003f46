// qim-beacon under the simulator: switching, reading, the PCI address, and the failures.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "utility_run.hpp"

namespace {

using utility_test::Outcome;

// Runs the beacon utility against simulated cards and checks its exit status and output, and for
// the switching cases the request words in the simulator's log. A test shapes card state or arms a
// fault first, then runs the program, then reads the results. Card state and log start afresh for
// each test but carry over between runs inside one.
constexpr const char *beacon_request = "0xc0086811";

class QimBeacon : public utility_test::UtilityRun {
  protected:
    Outcome beacon(const std::vector<std::string> &args) { return run("qim-beacon", args); }
};

TEST_F(QimBeacon, SwitchesAndReports) {
    struct Case {
        std::vector<std::string> args;
        std::string out;
        std::string last_request;  // the input words of the last 'h'17
    };
    // Row order matters, since all rows share one card. The third row passes no switch and reads
    // ON because the second left it on; the fifth reads OFF after the fourth. The first input byte
    // is 00 for off, 01 for on and 02 for a read.
    const Case cases[] = {
        {{"-1", "-0", "/dev/zcd0"}, "/dev/zcd0 beacon OFF\n", "0000000000000000"},
        {{"-1", "/dev/zcd0"}, "/dev/zcd0 beacon ON\n", "0100000000000000"},
        {{"/dev/zcd0"}, "/dev/zcd0 beacon ON\n", "0200000000000000"},
        {{"--off", "/dev/zcd0"}, "/dev/zcd0 beacon OFF\n", "0000000000000000"},
        {{"/dev/zcd0"}, "/dev/zcd0 beacon OFF\n", "0200000000000000"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.out);
        const Outcome o = beacon(c.args);
        EXPECT_EQ(o.status, 0);
        EXPECT_EQ(o.out, c.out);
        EXPECT_EQ(o.err, "");
        // The log grows through the loop, so the last entry belongs to this run. The assertion
        // keeps back() from being called on an empty vector.
        const std::vector<std::string> sent = logged_inputs(beacon_request);
        ASSERT_FALSE(sent.empty());
        EXPECT_EQ(sent.back(), c.last_request);
    }
}

TEST_F(QimBeacon, PrintsThePciAddressFirst) {
    // The state takes the bus in decimal and the program prints hex: 26 becomes 1a.
    card(0, "pci", R"({"bus": 26, "device": 0, "function": 0})");
    card(0, "beacon", "1");
    const Outcome o = beacon({"-p", "/dev/zcd0"});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, "PCI address: 1a:0.0\n/dev/zcd0 beacon ON\n");
}

TEST_F(QimBeacon, FailedCallsPrintNoState) {
    struct Case {
        std::vector<std::string> args;
        const char *err;
        std::string message;
        int status;
    };
    const Case cases[] = {
        {{"-1", "/dev/zcd0"}, "EBUSY", "The device is busy.", 7},
        // A failed read is reported, not shown as "OFF".
        {{"/dev/zcd0"}, "EIO", "Failed to read from or write to the device.", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        // Switching and reading share one request code, so this fault must be cleared before the
        // next row arms its own.
        fault(0, beacon_request, c.err, -1);
        const Outcome o = beacon(c.args);
        EXPECT_EQ(o.status, c.status);
        EXPECT_EQ(o.out, "");
        EXPECT_EQ(o.err, "Failed beacon call for /dev/zcd0: " + c.message + "\n");
        sim("faults-clear " + dir());
    }
}

TEST_F(QimBeacon, CommandLineAndMissingDevice) {
    Outcome o = beacon({"/dev/zcd9"});
    EXPECT_EQ(o.status, 3);
    EXPECT_EQ(o.err, "Unable to open /dev/zcd9: Device not found.\n");
    o = beacon({"-z", "/dev/zcd0"});
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.out, "Invalid option ?\n");
    EXPECT_NE(o.err.find("invalid option -- 'z'\n"), std::string::npos);
    EXPECT_NE(o.err.find("usage: qim-beacon <device-node>\n"), std::string::npos);
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{}, std::vector<std::string>{"a", "b"}}) {
        o = beacon(args);
        EXPECT_EQ(o.status, 2);
        EXPECT_EQ(o.out, "");
        EXPECT_NE(o.err.find("usage: qim-beacon <device-node>\n"), std::string::npos);
    }
    o = beacon({"-h"});
    EXPECT_EQ(o.status, 0);
    EXPECT_NE(o.out.find("\nEnable or disable the beacon for the card attached to <device-node>\n"),
              std::string::npos);
}

}  // namespace
