// The argument table of every utility: empty, over-long, non-UTF-8 and path-like operands,
// more operands than a run takes, unknown and repeated options. Each run ends in time without
// a sanitizer report, and none of them touches a card it was not pointed at: the simulated
// system is as it was before.
#include <gtest/gtest.h>

#include "sim_system.hpp"

namespace reliability {
namespace {

struct argument_case {
    const char *name;
    std::vector<std::string> arguments;
    int status;  // expected exit status; -1: any that is not a success; -2: any
};

std::vector<std::string> many_operands() {
    std::vector<std::string> operands;
    for (int i = 0; i < 300; ++i) {
        operands.push_back("/dev/zcd" + std::to_string(i % 3));
    }
    return operands;
}

const std::vector<argument_case> &argument_cases() {
    static const std::vector<argument_case> table = {
        {"empty", {""}, -1},
        {"over_long", {"/dev/zcd" + std::string(8192, '0')}, -1},
        {"not_utf8", {"/dev/zcd\xff\xfe"}, -1},
        {"relative", {"zcd0"}, -1},
        {"dot_dot", {"/dev/../dev/zcd"}, -1},
        {"directory", {"/dev/"}, -1},
        {"ordinary_file", {"/etc/passwd"}, -1},
        // The frame refuses them; utilities of one device take theirs and leave the rest.
        {"more_than_255", many_operands(), -2},
        {"unknown_short_option", {"-Q", "/dev/zcd9"}, -1},
        {"unknown_long_option", {"--no-such-option", "/dev/zcd9"}, -1},
        {"option_as_operand_end", {"--", "-v"}, -1},
        {"repeated_option", {"-v", "-v"}, 0},
    };
    return table;
}

const char *const utilities[] = {"qim-status",   "qim-attach",    "qim-detach",
                                 "qim-mel-dump", "qim-beacon",    "qim-erase-counts",
                                 "qim-format",   "qim-pci-check", "qim-proc-keys"};

// Cards whose state is set up so that attach and detach both have work to do.
void shape(SimSystem &system) {
    system.on("set", {"nodes.1.card.state", "\"detached\""});
}

TEST(ArgumentTable, EveryUtilityRefusesAwkwardOperandsSoundly) {
    struct run_case {
        const char *utility;
        const argument_case *arguments;
    };
    std::vector<run_case> cases;
    for (const char *utility : utilities) {
        for (const argument_case &a : argument_cases()) {
            cases.push_back({utility, &a});
        }
    }
    const std::vector<std::string> failures = in_parallel(cases.size(), [&](std::size_t i) {
        const run_case &c = cases[i];
        SimSystem system;
        shape(system);
        const std::string before = system.show();
        std::vector<std::string> argv = {c.utility};
        argv.insert(argv.end(), c.arguments->arguments.begin(), c.arguments->arguments.end());
        const Result r = system.run(argv);
        if (r.timed_out) {
            return std::string("hung");
        }
        if (sanitizer_report(r.err)) {
            return "sanitizer report:\n" + r.err;
        }
        if (r.status >= 128) {
            return "killed by signal " + std::to_string(r.status - 128);
        }
        const int expected = c.arguments->status;
        if (expected == -1 ? r.status == 0 : expected >= 0 && r.status != expected) {
            return "status " + std::to_string(r.status) + "\n" + r.out + r.err;
        }
        if (system.show() != before) {
            return std::string("the simulated system changed");
        }
        return std::string();
    });
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(failures[i], "") << cases[i].utility << " " << cases[i].arguments->name;
    }
}

// An empty device name names no card: it is reported as not found, and no card is opened
// (once it fell back to the first card, which was then detached, attached or reported).
TEST(ArgumentTable, AnEmptyDeviceNameFindsNoCard) {
    const struct {
        std::vector<std::string> argv;
        const char *message;
        int status;
    } cases[] = {
        {{"qim-detach", ""}, "Error: Could not find device ''.\n", 3},
        {{"qim-attach", ""}, "Error: Could not find device ''.\n", 3},
        {{"qim-status", ""}, "Error: could not open device ''.  Check that device exists.\n", 3},
        {{"qim-status", "-F", "kiv.serial_number", ""}, "", 3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.argv[0] + " " + (c.argv.size() > 2 ? c.argv[1] : ""));
        SimSystem system;
        shape(system);
        const std::string before = system.show();
        const Result r = system.run(c.argv);
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        EXPECT_NE((r.out + r.err).find(c.message), std::string::npos) << r.out << r.err;
        EXPECT_EQ(r.out.find("KV1411Z0101"), std::string::npos) << "reported the first card";
        EXPECT_EQ(system.show(), before);
    }
}

}  // namespace
}  // namespace reliability
