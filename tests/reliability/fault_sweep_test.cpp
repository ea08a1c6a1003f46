// The errno sweep: every driver request that a utility sends on a run of the default system
// (taken from the simulator's request log of a clean run) is failed with each of a few
// errnos, once and always. Whatever fails, the run ends in time without a sanitizer report,
// and either fails with a message, or succeeds with only what is true: a status report whose
// lines are those of the clean report or read as unavailable, an operation whose card really
// is in the state the utility announced.
#include <gtest/gtest.h>

#include <regex>

#include "operation_cards.hpp"

namespace reliability {
namespace {

struct utility_case {
    const char *name;
    std::vector<std::string> argv;  // "@" stands for the state directory
    std::function<void(SimSystem &)> prepare;
    // After a run that answered 0: what it claimed that is not so, or "".
    std::function<std::string(SimSystem &, const Result &, const Result &clean)> check_success;
    // An operation that rewrites the card: its requests are also failed in the middle of the
    // run, and after any failure the same command, once nothing fails, must do its work (a
    // card left where it cannot would need a message saying how to recover it).
    bool rewrites_card = false;
};

// A line that says it holds no value, or that something could not be done.
bool reads_as_unavailable(const std::string &line) {
    static const std::regex says("unavailable|not available|unknown|failed|error|could not|unable",
                                 std::regex::icase);
    return std::regex_search(line, says);
}

std::vector<std::string> words_of(const std::string &line) {
    std::vector<std::string> words;
    static const std::regex word("[^ ,\t]+");
    for (auto it = std::sregex_iterator(line.begin(), line.end(), word);
         it != std::sregex_iterator(); ++it) {
        words.push_back(it->str());
    }
    return words;
}

// True when LINE is KNOWN with some of its parts left out (a value that could not be read
// is omitted, not replaced).
bool part_of(const std::vector<std::string> &line, const std::vector<std::string> &known) {
    std::size_t at = 0;
    for (const std::string &word : known) {
        if (at < line.size() && line[at] == word) {
            ++at;
        }
    }
    return at == line.size();
}

// Lines of OUT that are neither (a part of) a line of the clean report nor read as
// unavailable: values that a failed read turned into a false statement.
std::string false_lines(const std::string &out, const std::string &clean) {
    std::vector<std::vector<std::string>> known;
    for (const std::string &line : lines_of(clean)) {
        known.push_back(words_of(line));
    }
    std::string found;
    for (const std::string &line : lines_of(out)) {
        const std::vector<std::string> words = words_of(line);
        bool fits = reads_as_unavailable(line);
        for (std::size_t k = 0; !fits && k < known.size(); ++k) {
            fits = part_of(words, known[k]);
        }
        if (!fits) {
            found += "  " + line + "\n";
        }
    }
    return found;
}

std::string card_is(SimSystem &system, int node, const char *state) {
    const std::string now = system.card_state(node);
    return now == state ? "" : std::string("announced success, card is ") + now;
}

// A report that succeeded says only what the clean report says, or that it lacks a value.
std::string report_check(SimSystem &, const Result &r, const Result &clean) {
    const std::string found = false_lines(r.out, clean.out);
    return found.empty() ? "" : "false lines:\n" + found;
}

const std::vector<utility_case> &utilities() {
    static const std::vector<utility_case> table = {
        {"status", {"qim-status", "-a"}, nullptr, report_check},
        {"detach",
         {"qim-detach", "/dev/zcd1"},
         nullptr,
         [](SimSystem &s, const Result &, const Result &) { return card_is(s, 1, "detached"); }},
        {"attach",
         {"qim-attach", "/dev/zcd1"},
         [](SimSystem &s) {
             s.on("set", {"nodes.1.card.state", "\"detached\""});
         },
         [](SimSystem &s, const Result &, const Result &) { return card_is(s, 1, "attached"); }},
        {"erase_counts", {"qim-erase-counts", "-b", "/dev/zcd1"}, nullptr, report_check},
        {"pci_check", {"qim-pci-check", "-n"}, nullptr, report_check},
        {"proc_keys", {"qim-proc-keys", "-a"}, nullptr, report_check},
        {"format",
         {"qim-format", "-y", "-q", "/dev/zcd1"},
         [](SimSystem &s) {
             s.on("set", {"nodes.1.card.state", "\"detached\""});
             s.on("set", {"nodes.1.card.format.formatted", "false"});
         },
         [](SimSystem &s, const Result &, const Result &) {
             static const std::regex formatted("\"formatted\":(true|1)[,}]");
             return std::regex_search(s.card_line(1), formatted)
                        ? ""
                        : "announced success, card not formatted";
         }},
        {"mel_dump",
         {"qim-mel-dump", "/dev/zcd1", "@/mel.xml"},
         nullptr,
         [](SimSystem &s, const Result &, const Result &) {
             const std::string xml = slurp(s.dir() + "/mel.xml");
             return xml.find("<?xml") == 0 ? "" : "announced success, no log written";
         }},
        {"sure_erase",
         {"qim-sure-erase", "-y", "/dev/zcd1"},
         [](SimSystem &s) { erasable_card(s, 1); },
         [](SimSystem &s, const Result &, const Result &) { return erased_check(s); },
         true},
        {"update",
         {"qim-update", "-y", "-d", "/dev/zcd1", "@/fw.tpk"},
         [](SimSystem &s) {
             updatable_card(s, 1);
             firmware_archive(s.dir() + "/fw.tpk", "3.2.16.1750");
         },
         [](SimSystem &s, const Result &, const Result &) { return updated_check(s, 1); },
         true},
    };
    return table;
}

// One fault: a zcd-sim command on the state directory and its arguments.
struct sweep_case {
    const utility_case *utility;
    std::string command;  // "fault", "node", "path-fault"
    std::vector<std::string> arguments;
    std::string code;  // the request code of a request fault, else empty
    std::string err;
};

std::string describe(const sweep_case &c) {
    std::string text = std::string(c.utility->name) + " " + c.command;
    for (const std::string &a : c.arguments) {
        text += " " + a;
    }
    return text;
}

sweep_case request_fault(const utility_case &u, const std::string &code, const char *err,
                         int count) {
    return {&u, "fault", {"--count", std::to_string(count), code, err}, code, err};
}

// The cases of one utility from a clean run's log, and that clean run's outcome.
std::vector<sweep_case> cases_of(const utility_case &u, Result *clean) {
    SimSystem system;
    if (u.prepare) {
        u.prepare(system);
    }
    *clean = system.run(with_dir(u.argv, system.dir()));
    EXPECT_EQ(clean->status, 0) << u.name << ": " << clean->err;
    std::vector<sweep_case> cases;
    for (const auto &[code, sent] : system.logged_code_counts()) {
        for (const char *err : {"EIO", "EBUSY", "ENOTTY"}) {
            for (const int count : {1, -1}) {
                cases.push_back(request_fault(u, code, err, count));
            }
            // A request sent many times fails half-way through the work too, once.
            if (u.rewrites_card && sent > 2) {
                sweep_case middle = request_fault(u, code, err, 1);
                middle.arguments.insert(middle.arguments.begin(),
                                        {"--skip", std::to_string(sent / 2)});
                cases.push_back(middle);
            }
        }
    }
    return cases;
}

// Failures that the library is defined to take as another true answer, so that what the
// report then says differs from the clean report without being false.
struct defined_answer {
    const char *utility, *code, *err;  // err null: any errno
    const char *why;
};
constexpr defined_answer defined_answers[] = {
    {"status", "0x44206826", nullptr,
     "an unreadable first identification area: the board's records are read from the second"},
    {"status", "0xc01068eb", "EIO", "EIO from the VSU walk: a driver without VSUs, one legacy VSU"},
};

bool is_defined_answer(const sweep_case &c) {
    for (const defined_answer &d : defined_answers) {
        if (c.utility->name == std::string(d.utility) && c.code == d.code &&
            (d.err == nullptr || c.err == d.err)) {
            return true;
        }
    }
    return false;
}

// After a failed run of an operation: the same command with nothing failing does the work.
std::string rerun_check(SimSystem &system, const utility_case &u, const Result &failed,
                        const Result &clean) {
    system.on("faults-clear", {});
    // A run that gave up while the card still works (a status read failed during the
    // re-format) leaves the card busy; as a user would, wait until it has finished. The
    // simulated job moves on with each status query (the operations here act on node 1).
    for (int polls = 0;
         polls < 200 && system.card_line(1).find("\"transition\"") != std::string::npos; ++polls) {
        system.run({"qim-status", "/dev/zcd1"});
    }
    system.on("log", {"clear"});
    const Result again = system.run(with_dir(u.argv, system.dir()));
    std::string found;
    if (again.status != 0) {
        found = "a rerun without faults fails (status " + std::to_string(again.status) + ")";
    } else {
        found = u.check_success(system, again, clean);
    }
    return found.empty() ? ""
                         : found + "\nfailed run:\n" + failed.out + failed.err + "rerun:\n" +
                               again.out + again.err;
}

std::string run_case(const sweep_case &c, const Result &clean) {
    SimSystem system;
    if (c.utility->prepare) {
        c.utility->prepare(system);
    }
    system.on(c.command, c.arguments);
    const Result r = system.run(with_dir(c.utility->argv, system.dir()));
    if (r.timed_out) {
        return "hung";
    }
    if (sanitizer_report(r.err)) {
        return "sanitizer report:\n" + r.err;
    }
    if (r.status >= 128) {
        return "killed by signal " + std::to_string(r.status - 128);
    }
    if (r.status != 0) {
        if (r.err.empty() && r.out.empty()) {
            return "failed without a message";
        }
        // A node made absent or refused stays so: only a request or path fault goes away.
        const bool passing = c.command != "node";
        return c.utility->rewrites_card && passing ? rerun_check(system, *c.utility, r, clean) : "";
    }
    // A node that is absent or refused makes another system, whose report is its own.
    const bool other_system = c.command == "node";
    return is_defined_answer(c) || other_system ? "" : c.utility->check_success(system, r, clean);
}

// Opens and closes of the nodes that fail, nodes the user may not open, and the redirected
// system files (driver entries, PCI devices, memory figures, driver options) unreadable.
TEST(FaultSweep, NodeAndPathFaultsFailSoundly) {
    std::vector<sweep_case> cases;
    for (const utility_case &u : utilities()) {
        for (const char *err : {"EIO", "EBUSY", "EINTR"}) {
            for (const char *count : {"1", "-1"}) {
                cases.push_back({&u, "fault", {"--count", count, "open", err}, "", err});
                cases.push_back({&u, "fault", {"--count", count, "close", err}, "", err});
            }
        }
        cases.push_back({&u, "node", {"1", "errno", "EACCES"}, "", "EACCES"});
        cases.push_back({&u, "node", {"1", "absent"}, "", "ENOENT"});
        for (const char *prefix :
             {"/proc/trelvan", "/proc/meminfo", "/sys/bus/pci/devices", "/etc/modprobe.d"}) {
            for (const char *err : {"ENOENT", "EACCES", "EIO"}) {
                cases.push_back({&u, "path-fault", {"--count", "-1", prefix, err}, "", err});
            }
        }
    }
    std::vector<Result> cleans;
    for (const utility_case &u : utilities()) {
        cleans.emplace_back();
        cases_of(u, &cleans.back());
    }
    const std::vector<std::string> failures = in_parallel(cases.size(), [&](std::size_t i) {
        return run_case(cases[i],
                        cleans[static_cast<std::size_t>(cases[i].utility - utilities().data())]);
    });
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(failures[i], "") << describe(cases[i]);
    }
}

// A user without the rights to any node is told so, with the permission status, instead of
// hearing that the driver is not loaded.
TEST(FaultSweep, NodesThatAllRefuseTheUserReportPermissionDenied) {
    const struct {
        std::vector<std::string> argv;
        const char *message;
    } cases[] = {
        {{"qim-status"}, "Error: Unable to open '/dev/zcd*'. Permission denied.\n"},
        {{"qim-status", "-a", "/dev/zcd1"},
         "Error: Unable to open '/dev/zcd1'. Permission denied.\n"},
        {{"qim-detach", "/dev/zcd1"}, "Error: Unable to open '/dev/zcd1'. Permission denied.\n"},
        {{"qim-attach", "/dev/zcd1"}, "Error: Unable to open '/dev/zcd1'. Permission denied.\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.argv.size() > 1 ? c.argv[0] + " " + c.argv[1] : c.argv[0]);
        SimSystem system;
        for (const char *node : {"0", "1", "2"}) {
            system.on("node", {node, "errno", "EACCES"});
        }
        const Result r = system.run(c.argv);
        EXPECT_EQ(r.status, 4) << r.out << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(r.out.find("driver to be loaded"), std::string::npos) << r.out;
        EXPECT_EQ(r.err.find("not loaded"), std::string::npos) << r.err;
    }
}

TEST(ErrnoSweep, EveryRequestOfEveryUtilityFailsSoundly) {
    std::vector<sweep_case> cases;
    std::vector<Result> cleans(utilities().size());
    for (std::size_t u = 0; u < utilities().size(); ++u) {
        const std::vector<sweep_case> more = cases_of(utilities()[u], &cleans[u]);
        EXPECT_FALSE(more.empty()) << utilities()[u].name << " sent no request";
        cases.insert(cases.end(), more.begin(), more.end());
    }
    auto clean_of = [&](const sweep_case &c) -> const Result & {
        return cleans[static_cast<std::size_t>(c.utility - utilities().data())];
    };
    const std::vector<std::string> failures = in_parallel(
        cases.size(), [&](std::size_t i) { return run_case(cases[i], clean_of(cases[i])); });
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(failures[i], "") << describe(cases[i]);
    }
}

}  // namespace
}  // namespace reliability
