// qim-status's command line in-process: the answers that act at once (help, versions, bad
// options), the checks made before the library starts, and main's handling of every answer of
// the library start, with a stand-in for it. Nothing here needs a simulated driver; the
// modes that talk to devices are covered end to end (status_e2e_test.cpp).
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include <zarn/util.h>

#include "command_line.hpp"
#include "golden.hpp"
#include "model_fixture.hpp"

#include "capture.hpp"

namespace {

using zarn::test::stream_capture;

// The stand-in library start: counts its calls and answers a chosen code.
int init_calls = 0;
qim_error_code_t init_answer = 0;
// Passed to qim::run_status in place of the library start. The error pointer has no name and is
// never written, so the returned code alone tells run_status what happened.
qim_error_code_t fake_init(uint32_t access_code, qim_error_t *) {
    ++init_calls;
    EXPECT_EQ(access_code, 0u) << "qim-status must never unlock restricted attributes";
    return init_answer;
}

// What one in-process run left behind: the full text of both streams and the value returned by
// run_status.
struct run_result {
    std::string out;
    std::string err;
    int status;
};

// Runs the command line once with the given start answer. The counter is reset here, so init_calls
// speaks of the latest run only and has to be checked before the next one. The arguments are taken
// by value because the program name is put in front and run_status gets writable pointers into the
// strings.
run_result run(std::vector<std::string> args, qim_error_code_t answer) {
    init_calls = 0;
    init_answer = answer;
    // Has to come before the pointers are collected: inserting moves the strings, and pointers
    // taken earlier would no longer be valid.
    args.insert(args.begin(), "/opt/tools/bin/qim-status");
    std::vector<char *> argv;
    for (std::string &arg : args) {
        argv.push_back(arg.data());
    }
    // As in a real main, argv ends with a null pointer that argc does not count: {"-v"} gives argc
    // 2 and three pointers.
    argv.push_back(nullptr);
    stream_capture out(stdout);
    stream_capture err(stderr);
    const int status = qim::run_status(static_cast<int>(args.size()), argv.data(), fake_init);
    // The captures end in the reverse of the order they began: standard error here, standard
    // output in the return below.
    std::string err_text = err.finish();
    return {out.finish(), err_text, status};
}

// Read from the golden file at each call; a missing file throws and so fails the calling test.
std::string usage() {
    return qim::test::expected_output("usage.txt");
}
std::string id_line() {
    return std::string(zarn_build_identification) + "\n";
}

// The start answer that leads to exit status 3 and the line below; the other failure code tested
// here, 13, leads to status 10.
constexpr qim_error_code_t not_loaded = 27;
constexpr char driver_not_loaded_line[] =
    "qim-status requires the driver to be loaded on this platform.  Exiting.\n";

// Paths that end before the library starts: the stand-in must never be called.
struct early_case {
    // Without the program name, which run() puts in front.
    std::vector<std::string> args;
    std::string out;  // "@USAGE@" and "@ID@" stand for the usage and the identification line
    std::string err;
    int status;
};

// The usage marker counts only when it is the whole text. The identification marker is replaced
// together with its newline, since id_line() brings its own; other texts, such as "Invalid option
// n\n" or an empty one, come back unchanged.
std::string expand(const std::string &text) {
    if (text == "@USAGE@") {
        return usage();
    }
    return qim::test::replace_all(text, "@ID\n", id_line());
}

// Options act in the order given: -v before -h prints the identification, -h before -v the usage,
// and a bad -f letter ends the run although -v follows. For a refused option the message goes to
// standard output and the usage to standard error, while a bad -f letter puts the usage on
// standard output.
TEST(StatusCommandLine, AnswersThatEndBeforeTheLibraryStarts) {
    const early_case cases[] = {
        {{"-v"}, "@ID\n", "", 0},
        {{"--version"}, "@ID\n", "", 0},
        {{"-x"}, "", "", 0},  // checked below: the identification, a blank and 6
        {{"-v", "-h"}, "@ID\n", "", 0},
        {{"-h", "-v"}, "@USAGE@", "", 0},
        {{"--help"}, "@USAGE@", "", 0},
        {{"-f", "t"}, "@USAGE@", "", 2},
        {{"-f", ""}, "@USAGE@", "", 2},
        {{"-f", "t", "-v"}, "@USAGE@", "", 2},
        {{"-n"}, "Invalid option n\n", "@USAGE@", 2},
        {{"-P", "5"}, "Invalid option P\n", "@USAGE@", 2},
        {{"-F", "kiv.serial_number"}, "You must specify a device when using --field.\n", "", 2},
        {{"-a", "-F", "kiv.serial_number", "-F", "vsu.size_bytes"},
         "You must specify a device when using --field.\n",
         "",
         2},
    };
    for (const early_case &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const run_result r = run(c.args, 0);
        EXPECT_EQ(init_calls, 0);
        EXPECT_EQ(r.status, c.status);
        // The empty output column of the -x row is not compared: expand() knows the identification
        // only with a newline right after it, and here " 6" comes between.
        if (c.args == std::vector<std::string>{"-x"}) {
            EXPECT_EQ(r.out, std::string(zarn_build_identification) + " 6\n");
        } else {
            EXPECT_EQ(r.out, expand(c.out));
        }
        EXPECT_EQ(r.err, expand(c.err));
    }
}

TEST(StatusCommandLine, UnknownOptionKeepsTheParsersOwnDiagnostic) {
    const run_result r = run({"-z"}, 0);
    EXPECT_EQ(init_calls, 0);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "Invalid option ?\n");
    // Guards the unsigned subtraction below, which would wrap around if the error text were
    // shorter than the usage.
    ASSERT_GT(r.err.size(), usage().size());
    // Standard error holds the parser's message first and the usage after it; cutting the usage's
    // length off the end leaves the message. Only a phrase of it is compared, as the rest of the
    // wording belongs to the parser.
    const std::string diagnostic = r.err.substr(0, r.err.size() - usage().size());
    EXPECT_NE(diagnostic.find("invalid option"), std::string::npos) << diagnostic;
    EXPECT_EQ(r.err.substr(diagnostic.size()), usage());

    const run_result missing = run({"-f"}, 0);  // a missing argument takes the same path
    EXPECT_EQ(missing.status, 2);
    EXPECT_EQ(missing.out, "Invalid option ?\n");
}

// The empty row is the plain report. The -F row has to name a device, because without one the
// query ends with status 2 before the start is called.
TEST(StatusCommandLine, EveryDeviceModeStopsWithoutTheDriver) {
    const std::vector<std::vector<std::string>> modes = {
        {}, {"-a"}, {"-c"}, {"-f", "x"}, {"-f", "json"}, {"-e", "-u"}, {"-F", "kiv.x", "/dev/zcd0"},
    };
    for (const auto &args : modes) {
        SCOPED_TRACE(::testing::PrintToString(args));
        const run_result r = run(args, not_loaded);
        EXPECT_EQ(init_calls, 1);
        EXPECT_EQ(r.status, 3);
        EXPECT_EQ(r.out, driver_not_loaded_line);
        EXPECT_EQ(r.err, "");
    }
}

// Unlike the missing driver, this failure leaves standard output empty and writes to standard
// error.
TEST(StatusCommandLine, AnotherInitFailureReportsTheDriverIncompatible) {
    const run_result r = run({"-a"}, 13);
    EXPECT_EQ(init_calls, 1);
    EXPECT_EQ(r.status, 10);
    EXPECT_EQ(r.out, "");
    // A search from position 0 that must answer 0 is a prefix test; what follows the first line is
    // left open.
    EXPECT_EQ(r.err.rfind("Error: This version of qim-status is not compatible with the running "
                          "driver.\n",
                          0),
              0u)
        << r.err;
    // The listing mode is not reached either: the failure is handled before any mode.
    EXPECT_EQ(run({"-l"}, 13).status, 10);
}

TEST(StatusCommandLine, FieldListingNeedsNoDriver) {
    const run_result r = run({"-l"}, not_loaded);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    std::vector<std::string> lines;
    std::istringstream text(r.out);
    for (std::string line; std::getline(text, line);) {
        lines.push_back(line);
    }
    // Fatal on a mismatch, because the fixed indices below reach up to 257. They pin the first and
    // last name of each kind: 50 adapter fields, 196 kiv fields and 12 vsu fields make 258.
    ASSERT_EQ(lines.size(), 258u);
    EXPECT_EQ(lines[0], "adapter.board_kind");
    EXPECT_EQ(lines[49], "adapter.smp_boot_version");
    EXPECT_EQ(lines[50], "kiv.active_media_pct");
    EXPECT_EQ(lines[245], "kiv.write_throttling_state");
    EXPECT_EQ(lines[246], "vsu.device_name");
    EXPECT_EQ(lines[257], "vsu.vsu_type");
    for (const char *absent :
         {"adapter.part_number_ea", "adapter.part_number_ma", "kiv.dual_plane_enabled",
          "kiv.selected_leb", "host.driver_loaded", "cluster.cluster_name"}) {
        EXPECT_EQ(std::find(lines.begin(), lines.end(), absent), lines.end()) << absent;
    }
    // Exclusive: the listing wins over the other modes.
    EXPECT_EQ(run({"-c", "-l", "-f", "x"}, not_loaded).out, r.out);
}

// A field query is checked before any device is opened: these answers need no device at all.
TEST(StatusFieldQuery, SpecsRefusedBeforeAnyDeviceIsOpened) {
    // Result 2 means the text has no dot or nothing before it; result 1 means the form is right
    // but the kind is not one that can be queried. "kivx" shows that the kind is compared whole,
    // not by its beginning.
    const struct {
        const char *query;
        const char *out;
        int result;
    } cases[] = {
        {".x", "Invalid field format.  Use --list-fields to see valid fields.\n", 2},
        {"kiv", "Invalid field format.  Use --list-fields to see valid fields.\n", 2},
        {"", "Invalid field format.  Use --list-fields to see valid fields.\n", 2},
        {"disk.x", "Invalid field: disk.x\n", 1},
        {"kivx.serial_number", "Invalid field: kivx.serial_number\n", 1},
        {"host.driver_loaded", "Invalid field: host.driver_loaded\n", 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.query);
        std::ostringstream out;
        // A path that no library call could open: reaching the device would fail with 3.
        EXPECT_EQ(qim::query_field(out, c.query, true, "/nonexistent/zcd0"), c.result);
        EXPECT_EQ(out.str(), c.out);
    }
}

TEST(StatusFieldQuery, FieldIndexAndValueLine) {
    const char *const names[] = {"alpha", "beta", "beta_long"};
    // 99 lies outside the table's indices 0 to 2, so a write to it shows.
    std::uint64_t index = 99;
    EXPECT_TRUE(qim::find_field_index(names, 3, "beta", &index));
    EXPECT_EQ(index, 1u);
    EXPECT_TRUE(qim::find_field_index(names, 3, "beta_long", &index));
    EXPECT_EQ(index, 2u);
    index = 99;
    // Near misses: a shortened name, one that is only the start of a longer name, the empty name
    // and a different case. Each leaves the index as it was.
    for (const char *miss : {"bet", "beta_", "", "Alpha"}) {
        EXPECT_FALSE(qim::find_field_index(names, 3, miss, &index)) << miss;
        EXPECT_EQ(index, 99u);
    }

    std::ostringstream out;
    EXPECT_EQ(qim::print_field_value(out, "5.0"), 0);
    // An empty value is still a value and prints a bare newline with result 0; only a null one
    // counts as a failed read.
    EXPECT_EQ(qim::print_field_value(out, ""), 0);
    EXPECT_EQ(qim::print_field_value(out, nullptr), 1);
    EXPECT_EQ(out.str(), "5.0\n\nFailed to read field.\n");
}

// A path of the wrong form is refused with -22 (-EINVAL on Linux) before the buffer is written.
// The rows lack the suffix after the prefix, have a wrong one, or are not under /dev.
TEST(StatusDeviceMapping, PathsThatAreNotOfTheMappedForm) {
    char buffer[64] = "untouched";
    for (const char *path : {"/dev/zcd0", "/dev/qim", "/tmp/qima", "qima"}) {
        EXPECT_EQ(qim::block_to_control_device(path, buffer, sizeof buffer), -22) << path;
    }
    for (const char *path : {"/dev/qima", "/dev/zcd", "/dev/zcdx"}) {
        EXPECT_EQ(qim::control_to_block_device(path, buffer, sizeof buffer), -22) << path;
    }
    EXPECT_STREQ(buffer, "untouched");
}

// Locked devices cannot be produced through the driver; the outcome is tested on models.
TEST(StatusTextOutcome, NoDevicesAndLockedDevices) {
    const std::string no_devices =
        "No devices were found in this system. Please check if the kivara-zarn driver is "
        "loaded.\n";
    const struct {
        bool with_device;
        std::uint16_t locked;
        // Only the two ends of the report are compared; the text between them is left open.
        std::string expected_start, expected_end;
    } cases[] = {
        {false, 0, no_devices, no_devices},
        {false, 2, "\nFound 0 Kivara device in this system\nDriver version: Unavailable\n\n",
         "Driver version: Unavailable\n\nFound 2 Trelvan drives currently unavailable (locked) "
         "by other processes.\n"},
        {true, 1, "\nFound 1 Kivara device in this system\n",
         "\nFound 1 Trelvan drives currently unavailable (locked) by other processes.\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.expected_end);
        qim::test::model m;
        m.report().devices_locked = c.locked;
        // Adding the card also raises devices_found, which gives the "Found 1" headline. Locked
        // drives alone still bring a headline, with 0 devices, instead of the "No devices" line.
        if (c.with_device) {
            m.kiv(m.adapter({}, true), {{"device_name", "zcd0"}});
        }
        std::ostringstream out;
        qim::write_text_outcome(m.report(), out, 0, nullptr, false);
        const std::string text = out.str();
        EXPECT_EQ(text.substr(0, c.expected_start.size()), c.expected_start);
        // Without this, a text shorter than the expected end would wrap the start position below
        // and make substr throw.
        ASSERT_GE(text.size(), c.expected_end.size());
        EXPECT_EQ(text.substr(text.size() - c.expected_end.size()), c.expected_end);
    }
}

}  // namespace
