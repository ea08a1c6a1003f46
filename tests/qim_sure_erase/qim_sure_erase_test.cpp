// qim-sure-erase end to end: options and operands, the prompt, quiet and full runs with the
// identity line, an attached card, failures with their exit statuses, and a stop signal.
#include <gtest/gtest.h>
#include <signal.h>

#include <regex>
#include <string>
#include <vector>

#include "utility_run.hpp"

namespace utility_test {
namespace {

// Expected at the very start of standard output whether the run is declined, quiet or draws the
// bar, so several tests below compare against it.
const char *const warning = "WARNING: sanitizing will destroy any existing data on the device!\n";

bool contains(const std::string &text, const std::string &part) {
    return text.find(part) != std::string::npos;
}

// Starts each test with card 0 detached, since the tool refuses an attached card, and with four
// small erase blocks. That keeps runs short and gives the number of erase requests a known value.
class QimSureErase : public UtilityRun {
  protected:
    void SetUp() override {
        UtilityRun::SetUp();
        state(0, "detached");
        card(0, "channel_info", R"({"erase_blocks": 4, "pages_per_block": 2, "page_bytes": 4096})");
    }
    // The usage text, with the banner's identification as a pattern.
    static std::regex usage() {
        // Used with regex_match, which must cover the whole text, so extra output fails too. The
        // twelve hex digits of the banner are the one part left open; the dots, brackets and
        // parentheses of the text are escaped.
        return std::regex(
            "Trelvan qim-sure-erase utility \\(3\\.2\\.15\\.1699 brendal@[0-9a-f]{12}\\)\n"
            "usage: qim-sure-erase \\[option\\] <device-node>\n"
            "  Options:\n"
            "   -p, --purge          Performs a write followed by an erase\n"
            "   -t, --default        Do not preserve current format parameters \\(reset to "
            "default\\)\n"
            "   -y, --yes            Do not prompt for confirmation\n"
            "   -q, --quiet          Do not print status bar\n"
            "   -v, --version        Print version information\n"
            "   -h, --help           Print the help menu\n");
    }
    // The identity line of card 0 with LABEL, as the card reports it.
    static std::regex identity(const std::string &label) {
        // [\s\S]* skips the earlier lines because a dot does not match a newline in this grammar,
        // while [^\n]* keeps the rest on one line. The label must follow a newline and its line
        // must be the last of the output.
        return std::regex("[\\s\\S]*\n" + label + ": [^\n]*SN:[^\n]* Device:/dev/zcd0\n");
    }
};

TEST_F(QimSureErase, OptionsAndOperandsThatStopBeforeTheLibrary) {
    // usage_on_stdout picks the stream that must hold the usage. The refused options end with 2
    // and a wrong number of operands with 1. "-x" and a bare "-r" are answered like "-h", with
    // status 0 on standard output, whereas "-r" followed by a value is refused.
    const struct {
        std::vector<std::string> args;
        bool usage_on_stdout;
        int status;
    } cases[] = {
        {{}, false, 1},
        {{"/dev/zcd0", "/dev/zcd1"}, false, 1},
        {{"-d", "/dev/zcd0"}, false, 2},
        {{"-e", "/dev/zcd0"}, false, 2},
        {{"-V", "/dev/zcd0"}, false, 2},
        {{"-r", "x", "/dev/zcd0"}, false, 2},
        {{"-x", "/dev/zcd0"}, true, 0},
        {{"-r"}, true, 0},
        {{"-h"}, true, 0},
    };
    for (const auto &c : cases) {
        const Outcome o = run("qim-sure-erase", c.args);
        std::string shown;
        for (const std::string &a : c.args) {
            shown += a + " ";
        }
        EXPECT_EQ(o.status, c.status) << shown;
        EXPECT_TRUE(std::regex_match(c.usage_on_stdout ? o.out : o.err, usage())) << shown;
    }
    // The log gathers the requests of all runs in the loop, so one check after it covers every
    // case.
    EXPECT_EQ(logged("0xc0f06801"), 0) << "no device was touched";
    const Outcome v = run("qim-sure-erase", {"-v"});
    EXPECT_EQ(v.status, 0);
    EXPECT_TRUE(std::regex_match(v.out, std::regex("3\\.2\\.15\\.1699 brendal@[0-9a-f]{12}\n")));
}

TEST_F(QimSureErase, DriverNotLoaded) {
    // All three nodes have to go; removing card 0 alone would leave a system with other cards.
    sim("node " + dir() + " 0 absent");
    sim("node " + dir() + " 1 absent");
    sim("node " + dir() + " 2 absent");
    const Outcome o = run("qim-sure-erase", {"/dev/zcd0"});
    EXPECT_EQ(o.status, 3);
    EXPECT_EQ(o.err, "Error: Trelvan driver not loaded.  Exiting.\n");
}

TEST_F(QimSureErase, DeclinedPromptTouchesNoDevice) {
    // The answer is given on standard input, since the run has no -y. The count of 0 at the end
    // shows that the prompt comes before the first erase request.
    Feed no;
    no.input = "n\n";
    const Outcome o = run("qim-sure-erase", {"/dev/zcd0"}, no);
    EXPECT_EQ(o.status, 9);
    EXPECT_EQ(o.out, std::string(warning) + "Do you wish to continue [y/n]? ");
    EXPECT_EQ(o.err, "Aborted.\n");
    EXPECT_EQ(logged("0xcf786802"), 0);
}

TEST_F(QimSureErase, QuietRunPrintsOnlyTheWarning) {
    const Outcome o = run("qim-sure-erase", {"-y", "-q", "/dev/zcd0"});
    EXPECT_EQ(o.status, 0) << o.err;
    // With -q both the bar and the success line with the card's identity are left out, but not the
    // warning.
    EXPECT_EQ(o.out, warning);
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(logged("0xcf786802"), 4) << "one erase per block";
}

TEST_F(QimSureErase, SuccessDrawsTheBarAndNamesTheCard) {
    for (const bool purge : {false, true}) {
        std::vector<std::string> args = {"-y", "/dev/zcd0"};
        if (purge) {
            // The -p option changes the label of the bar; the rest of the output has the same
            // shape in both runs.
            args.insert(args.begin(), "-p");
        }
        const Outcome o = run("qim-sure-erase", args);
        EXPECT_EQ(o.status, 0) << o.err;
        const std::string shown = rendered(o.out);
        // rfind with position 0 can match only at the start, so this tests that the text begins
        // with the warning.
        EXPECT_EQ(shown.rfind(warning, 0), 0u) << shown;
        const std::string label = purge ? "Writing/Erasing blocks: [" : "Erasing blocks: [";
        EXPECT_TRUE(contains(shown, label)) << shown;
        EXPECT_TRUE(contains(shown, "] (100%)\nSuccess: ")) << shown;
        EXPECT_TRUE(std::regex_match(shown, identity("Success"))) << shown;
        EXPECT_EQ(o.err, "");
    }
}

TEST_F(QimSureErase, IdentityLineNamesOnlyTheFieldsTheCardHas) {
    // Tag 1 gives the name, tag 3 the PN and tag 10 the QIM-SN. The second card has no tag 10, and
    // its line drops the QIM-SN label together with the value. The SN comes from the serial set
    // below, not from these records.
    const struct {
        const char *records;
        const char *line;
    } cases[] = {
        {R"([{"kind": 1, "elements": [{"tag": 1, "text": "P1"}, {"tag": 3, "text": "SKU1"},
                                      {"tag": 10, "text": "Q9"}]}])",
         "Success: P1 PN:SKU1 SN:S123 QIM-SN:Q9 Device:/dev/zcd0\n"},
        {R"([{"kind": 1, "elements": [{"tag": 1, "text": "P1"}, {"tag": 3, "text": "SKU1"}]}])",
         "Success: P1 PN:SKU1 SN:S123 Device:/dev/zcd0\n"},
    };
    card(0, "serial", R"("S123")");
    for (const auto &c : cases) {
        card(0, "ident.areas", std::string(R"([{}, {"records": )") + c.records + "}]");
        const Outcome o = run("qim-sure-erase", {"-y", "/dev/zcd0"});
        EXPECT_EQ(o.status, 0) << o.err;
        const std::string shown = rendered(o.out);
        // The marker "(100%)\n" is 7 characters long, so the comparison starts right after the
        // finished bar and covers everything to the end of the output.
        EXPECT_EQ(shown.substr(shown.rfind("(100%)\n") + 7), c.line) << shown;
    }
}

TEST_F(QimSureErase, AttachedCardIsNotInAValidState) {
    state(0, "attached");
    const Outcome o = run("qim-sure-erase", {"-y", "/dev/zcd0"});
    EXPECT_EQ(o.status, 1);
    // The bar runs to 100% although nothing was erased, as the count of 0 below shows. The result
    // has to be taken from the exit status and standard error, not from the bar.
    EXPECT_TRUE(contains(rendered(o.out), "Erasing blocks: [====================] (100%)"))
        << o.out;
    EXPECT_EQ(o.err.rfind("Error: Device '/dev/zcd0' is not in a valid state.\n"
                          "   Sure erase requires the device to be detached.\nFailure: ",
                          0),
              0u)
        << o.err;
    EXPECT_TRUE(std::regex_match(o.err, identity("Failure"))) << o.err;
    EXPECT_EQ(logged("0xcf786802"), 0);
}

TEST_F(QimSureErase, FailuresAndTheirStatuses) {
    // A null fault code means that nothing is injected. The missing node fails before there is a
    // card to identify, so the identity line is expected just for the cases with a fault. That
    // line appears in spite of -q, which silences the success line.
    const struct {
        const char *name;
        const char *node;
        const char *fault_code;
        const char *fault_errno;
        const char *first_line;
        int status;
    } cases[] = {
        {"no such node", "/dev/zcd9", nullptr, nullptr,
         "Error: Failed to create kiv for device /dev/zcd9: Device not found.\n", 3},
        {"map backup", "/dev/zcd0", "0xc008680e", "EIO",
         "Error: Device '/dev/zcd0' had an error while sanitizing. Could not backup LEB map.\n", 1},
        {"lock refused", "/dev/zcd0", "0x4004680b", "EBUSY",
         "Error: Device '/dev/zcd0' had an error while sanitizing. Failed to lock channel.  "
         "Make sure the device is detached (by running qim-detach) and not running another "
         "configuration operation.\n",
         1},
    };
    for (const auto &c : cases) {
        if (c.fault_code != nullptr) {
            fault(0, c.fault_code, c.fault_errno, -1);
        }
        const Outcome o = run("qim-sure-erase", {"-y", "-q", c.node});
        EXPECT_EQ(o.status, c.status) << c.name;
        EXPECT_TRUE(contains(o.err, c.first_line)) << c.name << ": " << o.err;
        if (c.fault_code != nullptr) {
            EXPECT_TRUE(std::regex_match(o.err, identity("Failure"))) << c.name << ": " << o.err;
        }
        // Faults stay in the simulator between runs; left in place, this one would also hit the
        // next case.
        sim("faults-clear " + dir());
    }
}

TEST_F(QimSureErase, StopSignalOnlyAsksToWait) {
    // Enough blocks for the signal to arrive while the erase runs.
    card(0, "channel_info", R"({"erase_blocks": 3000, "pages_per_block": 2, "page_bytes": 64})");
    // The signal is tied to the label of the bar, so it arrives after the erase has begun. The
    // 3000 blocks replace the four of the fixture, which would be done too soon.
    const Outcome o =
        run("qim-sure-erase", {"-y", "/dev/zcd0"}, {"", {{SIGINT, "Erasing blocks: ["}}});
    // Status 0 and the success line at the end show that the signal changed nothing but the
    // output.
    EXPECT_EQ(o.status, 0) << o.err;
    const std::string note =
        "\nCannot interrupt qim-sure-erase. Please wait for device erasure to finish.\n";
    const auto first = o.out.find(note);
    EXPECT_NE(first, std::string::npos) << o.out;
    EXPECT_EQ(o.out.find(note, first + 1), std::string::npos) << "printed once";
    EXPECT_TRUE(std::regex_match(rendered(o.out), identity("Success")));
}

}  // namespace
}  // namespace utility_test
