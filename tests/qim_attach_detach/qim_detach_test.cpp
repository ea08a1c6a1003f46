// qim-detach end to end under the simulator: usage, version and options, the missing
// driver, detach success, already detached devices, the shared retry budget seen from the
// command line, and several devices with the exit status of the last failure.
#include "utility_run.hpp"

namespace utility_test {
namespace {

// The -i option is missing from this text although the utility accepts it, as the tests of the
// immediate option show.
const char *const detach_usage_body =
    "usage: qim-detach [<options>] <device-node> ...\n"
    "  Options:\n"
    "   -v, --version       Print version information.\n"
    "   -h, --help          Print the help menu.\n"
    "   -q, --quiet         Disable progress display.\n";

const char *const one_vsu =
    R"({"list":[{"id":1,"kind":1,"uuid":"5f1c2a7e-0b3d-4e8a-9c61-000000000001",)"
    R"("sector_count":1000,"sector_bytes":512,"name":"qima"}]})";

const char *const full_bar = "Detaching: [====================] (100%)\n";

class QimDetach : public UtilityRun {
  protected:
    // Gives card 0 the name qima for each test. The base class has to set up the simulator first.
    // A test that calls init() again and needs the name sets the list once more, as RetryBudget
    // does.
    void SetUp() override {
        UtilityRun::SetUp();
        card(0, "vsus", one_vsu);
    }
    std::string usage() {
        const Outcome version = run("qim-detach", {"-v"});
        return "Trelvan qim-detach utility (" + version.err.substr(0, version.err.size() - 1) +
               ")\n" + detach_usage_body;
    }
};

TEST_F(QimDetach, VersionHelpAndCommandLineErrors) {
    const Outcome version = run("qim-detach", {"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "");
    EXPECT_TRUE(
        std::regex_match(version.err.substr(0, version.err.size() - 1), identification_pattern()))
        << version.err;

    const Outcome help = run("qim-detach", {"-h"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out, usage());
    EXPECT_EQ(help.err, "");

    // None of these names a device, so each ends with status 2.
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{}, std::vector<std::string>{"-q"},
          std::vector<std::string>{"-i", "-q"}}) {
        const Outcome o = run("qim-detach", args);
        EXPECT_EQ(o.status, 2);
        EXPECT_EQ(o.out, "");
        // Only the end of the error output is compared, because "-i -q" may put the warning about
        // the immediate option before the usage.
        EXPECT_EQ(o.err.substr(o.err.size() - usage().size()), usage());
    }

    const Outcome bad = run("qim-detach", {"-z", "/dev/zcd0"});
    EXPECT_EQ(bad.status, 2);
    // The utility reports the character getopt returned, which is '?' for an unknown option. The
    // real letter z appears only in getopt's own line on standard error.
    EXPECT_EQ(bad.out, "Error: Invalid option ?\n");
    EXPECT_EQ(bad.err, program_path("qim-detach") + ": invalid option -- 'z'\n" + usage());
    EXPECT_EQ(logged(detach_start), 0);
    EXPECT_EQ(card_state(0), "attached");
}

TEST_F(QimDetach, NoDriver) {
    init(0);
    const Outcome o = run("qim-detach", {"/dev/zcd0"});
    EXPECT_EQ(o.status, 3);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, "Error: Trelvan driver not loaded.  Exiting.\n");
}

TEST_F(QimDetach, DetachesAndThenFindsItDetached) {
    Outcome o = run("qim-detach", {"/dev/zcd0"});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(rendered(o.out), std::string(full_bar) + " qima - detached.\n");
    EXPECT_EQ(o.err, "");
    // A detach takes two requests, detach_start and then detach_req, and a card that is ready at
    // once needs each of them only once, with a zero argument.
    EXPECT_EQ(logged_inputs(detach_start), std::vector<std::string>{"00000000"});
    EXPECT_EQ(logged_inputs(detach_req), std::vector<std::string>{"00000000"});
    EXPECT_EQ(card_state(0), "detached");
    EXPECT_EQ(slurp(dir() + "/root/proc/trelvan/zcd0/channels/0/client"), "<NULL>\n");

    // The next process sees the detach: nothing more is sent.
    o = run("qim-detach", {"/dev/zcd0"});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(rendered(o.out), std::string(full_bar) + " /dev/zcd0 - already detached.\n");
    // The log runs on across the processes of one test, so a count still at 1 means that the
    // second run sent no start.
    EXPECT_EQ(logged(detach_start), 1);

    // And attaching it again brings it back.
    o = run("qim-attach", {"-q", "/dev/zcd0"});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, "qima\n");
    EXPECT_EQ(card_state(0), "attached");
}

// The status utility, a process of its own, reads the state the detach left.
TEST_F(QimDetach, SeenByTheStatusUtilityAfterwards) {
    if (!std::filesystem::exists(program_path("qim-status"))) {
        GTEST_SKIP() << "qim-status is not built";
    }
    // Reading the state before the detach as well makes sure that the later "Detached" is a change
    // and not what the card showed from the start.
    Outcome o = run("qim-status", {"-F", "kiv.kiv_state", "/dev/zcd0"});
    EXPECT_EQ(o.out, "Attached\n");
    ASSERT_EQ(run("qim-detach", {"-q", "/dev/zcd0"}).status, 0);
    o = run("qim-status", {"-F", "kiv.kiv_state", "/dev/zcd0"});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, "Detached\n");
}

TEST_F(QimDetach, QuietAndTheImmediateOption) {
    struct Case {
        std::vector<std::string> args;
        const char *err;
    };
    // Options act in the order given: -q before -i silences the warning, while -i before -q has
    // already printed it by the time quiet is set. In both orders the detach goes ahead.
    const Case cases[] = {
        {{"-q", "/dev/zcd0"}, ""},
        {{"-q", "-i", "/dev/zcd0"}, ""},
        {{"-i", "-q", "/dev/zcd0"}, "Warning: immediate option not supported, ignoring.\n"},
        {{"--immediate", "--quiet", "/dev/zcd0"},
         "Warning: immediate option not supported, ignoring.\n"},
    };
    for (const Case &c : cases) {
        init(-1);
        const Outcome o = run("qim-detach", c.args);
        EXPECT_EQ(o.status, 0);
        // A quiet detach leaves a lone newline on standard output, unlike a quiet attach, which
        // prints the device name.
        EXPECT_EQ(o.out, "\n");
        EXPECT_EQ(o.err, c.err);
        EXPECT_EQ(card_state(0), "detached");
    }
}

TEST_F(QimDetach, NameNotAvailable) {
    // The empty name makes the result line use the device path and add the warning; the detach
    // itself still succeeds.
    card(0, "vsus",
         R"({"list":[{"id":1,"kind":1,"sector_count":8,"sector_bytes":512,"name":""}]})");
    const Outcome o = run("qim-detach", {"/dev/zcd0"});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(rendered(o.out), std::string(full_bar) +
                                   " /dev/zcd0 - detached. (Warning: device name not available)\n");
}

TEST_F(QimDetach, RetryBudget) {
    struct Case {
        const char *what;
        int not_ready, detach_busy;
        int status;
        std::string out, err;
        int starts, detaches;
    };
    // Both requests draw on one budget of ten retries. A card that is never ready gets the first
    // start and ten more, 11 in all, and no detach. With 7 refusals the eighth start succeeds and
    // three retries remain, so the detach request can be sent 4 times: 4 busy answers use them up
    // and fail, while after 3 the fourth attempt succeeds. Separate budgets would let the second
    // row succeed.
    const Case cases[] = {
        {"never ready", 1000, 0, 7, full_bar, "Error: failed to detach /dev/zcd0: device busy.\n",
         11, 0},
        {"7 not ready, 4 busy", 7, 4, 7, full_bar,
         "Error: failed to detach /dev/zcd0: device busy.\n", 8, 4},
        {"7 not ready, 3 busy", 7, 3, 0, std::string(full_bar) + " qima - detached.\n", "", 8, 4},
    };
    for (const Case &c : cases) {
        init(-1);
        // init() has just set the simulator up anew, so the name that the success line prints must
        // be given again.
        card(0, "vsus", one_vsu);
        card(0, "detach", "{\"not_ready\":" + std::to_string(c.not_ready) + "}");
        // The rows with a count of 0 must run without any fault on the detach request.
        if (c.detach_busy > 0) {
            fault(0, detach_req, "EBUSY", c.detach_busy);
        }
        const Outcome o = run("qim-detach", {"/dev/zcd0"});
        EXPECT_EQ(o.status, c.status) << c.what;
        EXPECT_EQ(rendered(o.out), c.out) << c.what;
        EXPECT_EQ(o.err, c.err) << c.what;
        EXPECT_EQ(logged(detach_start), c.starts) << c.what;
        // Attempts refused as busy are counted as well, so this is the number sent and not the
        // number that succeeded.
        EXPECT_EQ(logged(detach_req), c.detaches) << c.what;
    }
}

TEST_F(QimDetach, SeveralDevicesEndWithTheLastFailure) {
    struct Case {
        std::vector<std::string> args;
        std::string err;
        int status;
    };
    const Case cases[] = {
        // busy (32, exit 7), then missing (2, exit 3): the last failure wins
        {{"/dev/zcd0", "/dev/zcd9"},
         "Error: failed to detach /dev/zcd0: device busy.\n"
         "Error: Could not find device '/dev/zcd9'.\n",
         3},
        // missing first, then a success: the success does not reset it
        {{"/dev/zcd9", "/dev/zcd1"}, "Error: Could not find device '/dev/zcd9'.\n", 3},
        // missing first, busy last
        {{"/dev/zcd9", "/dev/zcd0"},
         "Error: Could not find device '/dev/zcd9'.\n"
         "Error: failed to detach /dev/zcd0: device busy.\n",
         7},
    };
    for (const Case &c : cases) {
        init(-1);
        // The start request keeps answering busy past the last retry, so zcd0 fails in each row
        // that names it, while zcd1 is left to succeed.
        fault(0, detach_start, "EBUSY", -1);
        const Outcome o = run("qim-detach", c.args);
        EXPECT_EQ(o.status, c.status) << c.args[0];
        EXPECT_EQ(o.err, c.err) << c.args[0];
        // The spinner line names both devices; a finished slot reads 100 %.
        const std::string shown = rendered(o.out);
        ASSERT_GE(shown.size(), 3u);
        // Only the first line is compared, since the result line of a device that detached follows
        // it.
        const std::string line = shown.substr(0, shown.find('\n'));
        EXPECT_EQ(line.substr(0, 1) + line.substr(2),
                  "  Detaching - " + c.args[0] + ": 100% | " + c.args[1] + ": 100%");
        // The character left out above must still be one of the four spinner shapes.
        EXPECT_NE(std::string("/-\\|").find(line[1]), std::string::npos);
    }
}

TEST_F(QimDetach, PermissionDenied) {
    sim("node " + dir() + " 0 errno EACCES");
    const Outcome o = run("qim-detach", {"/dev/zcd0"});
    EXPECT_EQ(o.status, 4);
    // The detach utility's device errors come without the line about system logs that qim-attach
    // adds.
    EXPECT_EQ(o.err, "Error: Unable to open '/dev/zcd0'. Permission denied.\n");
}

}  // namespace
}  // namespace utility_test
