// qim-attach end to end under the simulator: usage, version and bad options, the missing
// driver, attach success and its scan flags, already attached devices, every failure line
// with its exit status, and several devices.
#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "utility_run.hpp"

namespace utility_test {
namespace {

// Compared character for character after the banner that usage() puts in front, so a change of
// spacing in the help fails the tests.
const char *const attach_usage_body =
    "usage: qim-attach <device-node> ...\n"
    "  Options:\n"
    "   -c, --clean             Attach only if clean.\n"
    "   -q, --quiet             Disable progress print outs.\n"
    "   -r, --rescan            Force a metadata rescan.\n"
    "   -v, --version           Print version information.\n"
    "   -h, --help              Print the help menu.\n";

// The name "qima" in this list is the block device name that the result lines are expected to
// show.
const char *const one_vsu =
    R"({"list":[{"id":1,"kind":1,"uuid":"5f1c2a7e-0b3d-4e8a-9c61-000000000001",)"
    R"("sector_count":1000,"sector_bytes":512,"name":"qima"}]})";

const char *const full_bar = "Attaching: [====================] (100%)\n";

class QimAttach : public UtilityRun {
  protected:
    // The banner line, with the identification -v reports.
    std::string usage() {
        // The identification comes from running the utility itself, so the expected banner follows
        // the build under test. -v writes it to standard error with a newline, which is dropped
        // here.
        const Outcome version = run("qim-attach", {"-v"});
        std::string id = version.err.substr(0, version.err.size() - 1);
        return "Trelvan qim-attach utility (" + id + ")\n" + attach_usage_body;
    }
    // Prepares the usual starting point of an attach: a detached card whose VSU will appear as
    // qima. Tests that call init() again have to call this after it.
    void detached_card_with_vsu(int node = 0) {
        state(node, "detached");
        card(node, "vsus", one_vsu);
    }
};

TEST_F(QimAttach, VersionAndHelp) {
    const Outcome version = run("qim-attach", {"-v"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "");
    ASSERT_FALSE(version.err.empty());
    EXPECT_EQ(version.err.back(), '\n');
    EXPECT_TRUE(
        std::regex_match(version.err.substr(0, version.err.size() - 1), identification_pattern()))
        << version.err;

    // Help wins over the device that is also given: the usage goes to standard output with status
    // 0, whereas a command line error sends it to standard error with status 2.
    for (const char *help : {"-h", "--help"}) {
        const Outcome o = run("qim-attach", {help, "/dev/zcd0"});
        EXPECT_EQ(o.status, 0);
        EXPECT_EQ(o.out, usage());
        EXPECT_EQ(o.err, "");
    }
}

TEST_F(QimAttach, CommandLineErrors) {
    struct Case {
        std::vector<std::string> args;
        std::string diagnostic;  // getopt's line before the usage
    };
    // The first two rows lack a device. For -i and --csi the usage is expected without a getopt
    // line before it, unlike the unknown options in the last two rows.
    const Case cases[] = {
        {{}, ""},
        {{"-q"}, ""},
        {{"-i", "/dev/zcd0"}, ""},
        {{"--csi", "/dev/zcd0"}, ""},
        // getopt names the program as it was started (argv[0], the full path here)
        {{"-z", "/dev/zcd0"}, program_path("qim-attach") + ": invalid option -- 'z'\n"},
        {{"--bogus", "/dev/zcd0"},
         program_path("qim-attach") + ": unrecognized option '--bogus'\n"},
    };
    // The card starts detached so that an attach made in spite of the error would show, both in
    // the request log and in the card's state.
    state(0, "detached");
    for (const Case &c : cases) {
        const Outcome o = run("qim-attach", c.args);
        EXPECT_EQ(o.status, 2);
        EXPECT_EQ(o.out, "");
        EXPECT_EQ(o.err, c.diagnostic + usage());
    }
    EXPECT_EQ(logged(attach_req), 0);
    EXPECT_EQ(card_state(0), "detached");
}

TEST_F(QimAttach, TooManyDevicesAreRefusedBeforeTheLibraryStarts) {
    // One more than the limit of 255. Repeating the same name is enough, since the number of
    // operands alone decides.
    std::vector<std::string> args(256, "/dev/zcd0");
    Outcome o = run("qim-attach", args);
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.err, "Error: at most 255 devices may be given.\n");
    EXPECT_EQ(o.out, "");
    // An empty request log shows that the refusal came before anything was sent to the driver.
    EXPECT_TRUE(slurp(dir() + "/requests.log").empty());
}

TEST_F(QimAttach, NoDriver) {
    init(0);
    const Outcome o = run("qim-attach", {"/dev/zcd0"});
    EXPECT_EQ(o.status, 3);
    EXPECT_EQ(o.out, "");
    // This report stands alone, without the line about system logs that follows the per-device
    // errors.
    EXPECT_EQ(o.err, "Error: Trelvan driver not loaded.  Exiting.\n");
}

TEST_F(QimAttach, AttachesADetachedCard) {
    detached_card_with_vsu();
    const Outcome o = run("qim-attach", {"/dev/zcd0"});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(rendered(o.out), std::string(full_bar) + " qima - attached.\n");
    EXPECT_EQ(o.err, "");
    // The log gives the argument's four bytes with the low byte first, so "01000000" is the value
    // 1, an attach without a scan option. Comparing the whole vector also proves that only one
    // request was sent.
    EXPECT_EQ(logged_inputs(attach_req), std::vector<std::string>{"01000000"});
    EXPECT_EQ(logged(leb_map), 1);
    EXPECT_EQ(card_state(0), "attached");
    // The driver's entries show the block device, as a later status run would read them.
    EXPECT_EQ(slurp(dir() + "/root/proc/trelvan/zcd0/channels/0/client"), "qima\n");
    EXPECT_EQ(slurp(dir() + "/root/proc/trelvan/qim/qima/data_device"), "zcd0:0\n");
}

// The bar follows the card's attach phases as the driver reports them while the attach runs.
TEST_F(QimAttach, TheBarMovesWhileTheCardAttaches) {
    detached_card_with_vsu();
    const Outcome o = run("qim-attach", {"/dev/zcd0"});
    ASSERT_EQ(o.status, 0) << o.err;
    // Everything from the result line on is cut off, so the search below sees nothing but the
    // drawn bars.
    const std::size_t result_at = o.out.find(" qima - attached.");
    ASSERT_NE(result_at, std::string::npos) << o.out;
    const std::string bars = o.out.substr(0, result_at);
    // Values inside the phases; between the card's last phase and the end of the run (the
    // VSUs are refreshed) the status no longer names a phase and the bar reads 0.
    std::vector<int> phases;
    // Stays -1 if no bar matches, which makes the final check for 100 fail instead of passing on
    // no data.
    int last = -1;
    // The number may be padded with spaces, hence the " *" before the captured digits.
    const std::regex percent(R"(Attaching: \[[= ]*\] \( *([0-9]+)%\))");
    for (auto it = std::sregex_iterator(bars.begin(), bars.end(), percent);
         it != std::sregex_iterator(); ++it) {
        last = std::stoi((*it)[1].str());
        // Zeros, hundreds and repeats are left out. Draws of 0, 12, 12, 40, 0, 100, for example,
        // leave the phases 12 and 40 with last at 100, so the drop to 0 after the last phase does
        // not break the order check.
        if (last > 0 && last < 100 && (phases.empty() || phases.back() != last)) {
            phases.push_back(last);
        }
    }
    // Three different values in between are required, so a bar that jumps straight from 0 to 100
    // fails.
    EXPECT_GE(phases.size(), 3u) << bars;
    EXPECT_TRUE(std::is_sorted(phases.begin(), phases.end())) << bars;
    EXPECT_EQ(last, 100) << bars;
}

TEST_F(QimAttach, ScanOptionsSetTheFlags) {
    struct Case {
        std::vector<std::string> args;
        const char *flags;
    };
    // The low bit is set in each row; -c adds 8 (09) and -r adds 4 (05). The two exclude each
    // other and the later one wins: "-c -r" gives 05, "-r -c" gives 09, and no row gives 0d. The
    // last row has its option after the device, where it still counts.
    const Case cases[] = {
        {{"/dev/zcd0"}, "01000000"},
        {{"-c", "/dev/zcd0"}, "09000000"},
        {{"-r", "/dev/zcd0"}, "05000000"},
        {{"-c", "-r", "/dev/zcd0"}, "05000000"},
        {{"-r", "-c", "/dev/zcd0"}, "09000000"},
        {{"/dev/zcd0", "--clean"}, "09000000"},
    };
    for (const Case &c : cases) {
        // Each row needs a fresh simulator: the card must be detached again, and the log may hold
        // only this row's request for the comparison with a one-element vector to work.
        init(-1);
        detached_card_with_vsu();
        const Outcome o = run("qim-attach", c.args);
        EXPECT_EQ(o.status, 0) << o.err;
        EXPECT_EQ(logged_inputs(attach_req), std::vector<std::string>{c.flags}) << c.args[0];
    }
}

// The state is not set here, because a card starts out attached. Finding it so counts as success,
// and no attach request is sent.
TEST_F(QimAttach, AlreadyAttached) {
    card(0, "vsus", one_vsu);
    Outcome o = run("qim-attach", {"/dev/zcd0"});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(rendered(o.out), std::string(full_bar) + " qima - already attached.\n");
    EXPECT_EQ(logged(attach_req), 0);

    // Quiet mode drops the bar and the sentence and prints the bare block device name, also for a
    // device that was attached before.
    o = run("qim-attach", {"-q", "/dev/zcd0"});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, "qima\n");
    EXPECT_EQ(o.err, "");
}

// With an empty VSU name the result line falls back to the device path and adds a warning, while
// the exit status stays 0.
TEST_F(QimAttach, NameNotAvailable) {
    card(0, "vsus",
         R"({"list":[{"id":1,"kind":1,"sector_count":1000,"sector_bytes":512,"name":""}]})");
    Outcome o = run("qim-attach", {"/dev/zcd0"});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(rendered(o.out), std::string(full_bar) +
                                   " /dev/zcd0 - already attached. (Warning: device name not "
                                   "available)\n");
    o = run("qim-attach", {"-q", "/dev/zcd0"});
    // Quiet mode has no name to print here, so standard output stays empty and the path is not put
    // in its place.
    EXPECT_EQ(o.out, "");

    // The VSU list set above stays in force, so the same missing name is now met after a real
    // attach.
    state(0, "detached");
    o = run("qim-attach", {"/dev/zcd0"});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(rendered(o.out), std::string(full_bar) +
                                   " /dev/zcd0 - attached. (Warning: device name not available)\n");
}

TEST_F(QimAttach, FailuresAndTheirExitStatuses) {
    struct Case {
        const char *what;
        const char *attach_errno;  // 'h'149 fails with it, or null
        bool no_leb_map, clean, failed_card;
        std::string error;
        int status;
    };
    // Each row brings about one cause. Two of them arise without a driver error, from a missing
    // LEB map and from a failed card state; the other three come from the errno with which the
    // attach request fails. The full scan row needs -c as well, since its message speaks of a
    // clean only attach.
    const Case cases[] = {
        {"no map", nullptr, true, false, false,
         "Error: Device '/dev/zcd0' does not contain persistent LEB map.\n"
         "   Please contact the device vendor.\n",
         6},
        {"old format", "ENOENT", false, false, false,
         "Error: Unsupported data format version on '/dev/zcd0'.\n"
         "   Please extract old data using your previous driver,\n"
         "     re-format using qim-format, then attach and restore your data.\n",
         5},
        {"full scan", "EAGAIN", false, true, false,
         "Error: Device '/dev/zcd0' had an error while attaching. Failed because a clean only "
         "attach was specified, but a full scan is required.\n",
         1},
        {"busy", "EBUSY", false, false, false,
         "Error: Device '/dev/zcd0' had an error while attaching. The device is busy.\n", 7},
        {"failed card", nullptr, false, false, true,
         "Error: Device '/dev/zcd0' had an error while attaching. Device is not in a valid state "
         "to handle request.\n",
         1},
    };
    for (const Case &c : cases) {
        init(-1);
        detached_card_with_vsu();
        if (c.no_leb_map) {
            card(0, "leb_map", "0");
        }
        // This replaces the detached state set above, so it has to come after
        // detached_card_with_vsu().
        if (c.failed_card) {
            state(0, "failed");
        }
        if (c.attach_errno != nullptr) {
            fault(0, attach_req, c.attach_errno);
        }
        std::vector<std::string> args{"/dev/zcd0"};
        if (c.clean) {
            args.insert(args.begin(), "-c");
        }
        const Outcome o = run("qim-attach", args);
        EXPECT_EQ(o.status, c.status) << c.what;
        EXPECT_EQ(o.err, c.error + details) << c.what;
        // A failed attach still ends with the bar at 100 %, only without a result line after it.
        EXPECT_EQ(rendered(o.out), full_bar) << c.what;
        // A request that fails is logged too, hence 1 for the errno rows. The other rows expect 0:
        // a missing map or a failed card stops the utility before it asks the driver to attach.
        EXPECT_EQ(logged(attach_req), c.attach_errno != nullptr ? 1 : 0) << c.what;
    }
}

TEST_F(QimAttach, DevicesThatDoNotOpen) {
    // Opening node 0 now fails with EACCES, while /dev/zcd9 does not exist, so each device fails
    // to open for a different reason.
    sim("node " + dir() + " 0 errno EACCES");
    const Outcome o = run("qim-attach", {"/dev/zcd0", "/dev/zcd9"});
    EXPECT_EQ(o.status, 3);
    EXPECT_EQ(o.err, std::string("Error: Unable to open '/dev/zcd0'. Permission denied.\n") +
                         details + "Error: Could not find device '/dev/zcd9'.\n" + details);
    // Two devices draw the spinner line; both slots are finished at once.
    const std::string shown = rendered(o.out);
    // Three characters at least, so that the substr(2) below stays in range.
    ASSERT_GE(shown.size(), 3u);
    // The spinner character at index 1 varies and is left out.
    EXPECT_EQ(shown.substr(0, 1) + shown.substr(2),
              "  Attaching - /dev/zcd0: 100% | /dev/zcd9: 100%\n");

    // On its own the first device gives 4, which shows that the 3 above came from the later
    // failure and replaced it.
    const Outcome denied = run("qim-attach", {"/dev/zcd0"});
    EXPECT_EQ(denied.status, 4);
}

TEST_F(QimAttach, SeveralDevicesEndWithTheLastFailure) {
    detached_card_with_vsu(0);
    state(1, "detached");
    card(1, "vsus",
         R"({"list":[{"id":1,"kind":1,"sector_count":8,"sector_bytes":512,"name":"qimb"}]})");
    // Without a LEB map the first device given fails with status 6. The two after it succeed and
    // must not reset that status.
    card(1, "leb_map", "0");
    const Outcome o = run("qim-attach", {"-q", "/dev/zcd1", "/dev/zcd0", "/dev/zcd2"});
    EXPECT_EQ(o.status, 6);
    // Quiet: no progress line, the bare names of the devices that attached.
    EXPECT_EQ(o.out, "qima\nqimkivc\n");
    EXPECT_EQ(o.err, std::string("Error: Device '/dev/zcd1' does not contain persistent LEB map.\n"
                                 "   Please contact the device vendor.\n") +
                         details);
    EXPECT_EQ(card_state(0), "attached");
    EXPECT_EQ(card_state(1), "detached");
}

}  // namespace
}  // namespace utility_test
