// The argument table of every utility: empty, over-long, non-UTF-8 and path-like operands,
// more operands than a run takes, unknown and repeated options. Each run ends in time without
// a sanitizer report, and none of them touches a card it was not pointed at: the simulated
// system is as it was before.
#include <gtest/gtest.h>

#include "operation_cards.hpp"

namespace reliability {
namespace {

struct argument_case {
    const char *name;
    std::vector<std::string> arguments;  // "@" stands for the state directory
    int status;  // expected exit status; -1: any that is not a success; -2: any
};

std::vector<std::string> many_operands(std::vector<std::string> head = {}) {
    for (int i = 0; i < 300; ++i) {
        head.push_back("/dev/zcd" + std::to_string(i % 3));
    }
    return head;
}

struct awkward_operand {
    const char *name;
    std::string operand;
};

// A case for each of OPERANDS, between HEAD (the options that make a utility act on it at
// once, without a prompt) and TAIL.
std::vector<argument_case> operand_cases(const std::vector<awkward_operand> &operands,
                                         const std::vector<std::string> &head,
                                         const std::vector<std::string> &tail = {}) {
    std::vector<argument_case> cases;
    for (const awkward_operand &o : operands) {
        std::vector<std::string> arguments = head;
        arguments.push_back(o.operand);
        arguments.insert(arguments.end(), tail.begin(), tail.end());
        cases.push_back({o.name, arguments, -1});
    }
    return cases;
}

// Awkward device operands: card 1 would take any of them, so one that found it would change
// the system.
const std::vector<awkward_operand> devices = {
    {"empty_device", ""},
    {"over_long_device", "/dev/zcd1" + std::string(8192, '1')},
    {"not_utf8_device", "/dev/zcd1\xff\xfe"},
    {"relative_device", "zcd1"},
    {"directory_device", "/dev/"},
    {"file_device", "/etc/passwd"},
};

std::vector<argument_case> with(std::vector<argument_case> cases,
                                const std::vector<argument_case> &more) {
    cases.insert(cases.end(), more.begin(), more.end());
    return cases;
}

// The options and operands of the operations that rewrite a card.
std::vector<argument_case> sure_erase_cases() {
    return with(operand_cases(devices, {"-y"}),
                {
                    {"more_than_255_confirmed", many_operands({"-y"}), -1},
                    {"repeated_own_options", {"-p", "-p", "-t", "-t", "-y", "-y", "/dev/zcd9"}, 3},
                });
}

std::vector<argument_case> update_cases() {
    const std::vector<awkward_operand> archives = {
        {"empty_archive", ""},
        {"over_long_archive", "@/" + std::string(8192, 'a')},
        {"not_utf8_archive", "@/fw\xff\xfe.tpk"},
        {"relative_archive", "fw.tpk"},
        {"directory_archive", "@/"},
        {"node_archive", "/dev/zcd1"},
        {"text_archive", "/etc/passwd"},
    };
    std::vector<argument_case> cases = with(operand_cases(devices, {"-y", "-d"}, {"@/fw.tpk"}),
                                            operand_cases(archives, {"-y", "-d", "/dev/zcd1"}));
    cases = with(cases, operand_cases(archives, {"-l"}));
    std::vector<std::string> many_devices;
    for (int i = 0; i < 300; ++i) {
        many_devices.insert(many_devices.end(), {"-d", "/dev/zcd9"});
    }
    many_devices.push_back("@/fw.tpk");
    return with(cases, {
                           {"more_than_255_devices", many_devices, -1},
                           // Pretend: nothing is written whatever the options say twice.
                           {"repeated_own_options",
                            {"-p", "-p", "-y", "-y", "-q", "-q", "--bypass-uptodate",
                             "--bypass-uptodate", "-d", "/dev/zcd1", "@/fw.tpk"},
                            -2},
                       });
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

struct utility_rows {
    const char *utility;
    std::vector<argument_case> own;  // the cases of its own options and operands
    // Common cases whose status is the utility's own: qim-sure-erase shows its usage on
    // standard output for an unknown option, as for a request for help, and ends with 0.
    std::vector<std::pair<std::string, int>> statuses = {};
};

const std::vector<utility_rows> &utilities() {
    static const std::vector<utility_rows> table = {
        {"qim-status", {}},
        {"qim-attach", {}},
        {"qim-detach", {}},
        {"qim-mel-dump", {}},
        {"qim-beacon", {}},
        {"qim-erase-counts", {}},
        {"qim-format", {}},
        {"qim-pci-check", {}},
        {"qim-proc-keys", {}},
        {"qim-sure-erase",
         sure_erase_cases(),
         {{"unknown_short_option", 0}, {"unknown_long_option", 0}}},
        {"qim-update", update_cases()},
    };
    return table;
}

// Cards whose state is set up so that every utility has work to do: attach and detach,
// the sure erase of card 1, and its update from the archive @/fw.tpk.
void shape(SimSystem &system) {
    updatable_card(system, 1);
    system.on("set", {"nodes.1.card.channel_info",
                      R"({"ecc_correctable_bits": 11, "erase_blocks": 4, "pages_per_block": 2,)"
                      R"( "page_bytes": 4096})"});
    firmware_archive(system.dir() + "/fw.tpk", "3.2.16.1750");
}

TEST(ArgumentTable, EveryUtilityRefusesAwkwardOperandsSoundly) {
    struct run_case {
        const char *utility;
        const argument_case *arguments;
        int status;
    };
    std::vector<run_case> cases;
    for (const utility_rows &u : utilities()) {
        for (const argument_case &a : argument_cases()) {
            int status = a.status;
            for (const auto &[name, own] : u.statuses) {
                status = name == a.name ? own : status;
            }
            cases.push_back({u.utility, &a, status});
        }
        for (const argument_case &a : u.own) {
            cases.push_back({u.utility, &a, a.status});
        }
    }
    const std::vector<std::string> failures = in_parallel(cases.size(), [&](std::size_t i) {
        const run_case &c = cases[i];
        SimSystem system;
        shape(system);
        const std::string before = system.show();
        // An update leaves its mark in the flash, not in the state document.
        const auto flash = [&] {
            return nor_bytes(system, 1, controller_image_address, controller_image.size());
        };
        const std::string flash_before = flash();
        std::vector<std::string> argv = {c.utility};
        argv.insert(argv.end(), c.arguments->arguments.begin(), c.arguments->arguments.end());
        argv = with_dir(argv, system.dir());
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
        const int expected = c.status;
        if (expected == -1 ? r.status == 0 : expected >= 0 && r.status != expected) {
            return "status " + std::to_string(r.status) + "\n" + r.out + r.err;
        }
        if (system.show() != before || flash() != flash_before) {
            return std::string("the simulated system changed");
        }
        return std::string();
    });
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(failures[i], "") << cases[i].utility << " " << cases[i].arguments->name << " "
                                   << cases[i].arguments->arguments.front();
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
