// The command-line part of the operation-utility frame on its own: help lines laid out from
// the option table, and how options and operand counts end a run.
#include <getopt.h>
#include <gtest/gtest.h>

#include <zarn/util.h>

#include <string>
#include <vector>

#include "capture.hpp"
#include "utility_frame.h"

namespace {

using op_utility::option_outcome;
using op_utility::option_spec;

// Written by the handler of -f and kept between tests, so a test that reads it resets it first.
bool flag = false;

// The order of the rows is the order of the help lines. A row without a help text, such as -x,
// gets no line. The value 300 identifies the option that has no letter and lies above the range of
// a character, so it cannot clash with a short option.
const option_spec options[] = {
    {'f', "flag", no_argument, nullptr, "Set the flag.",
     [](const char *) {
         flag = true;
         return option_outcome::go_on;
     }},
    {'s', "size", required_argument, "<size>", "A size.",
     [](const char *text) {
         return std::string(text) == "bad" ? option_outcome::usage_error : option_outcome::go_on;
     }},
    {0, "long-only-option-name", no_argument, nullptr, "Long only, past the column.",
     [](const char *) { return option_outcome::go_on; }, 300},
    {'x', nullptr, no_argument, nullptr, nullptr, {}},  // accepted, not handled
    {'v', "version", no_argument, nullptr, "Print version information.", {}},
    {'h', "help", no_argument, nullptr, "Print the help menu.", {}},
};

// The operand error status is 1 so that the tests can tell a wrong number of devices from an
// option error, which gives 2.
op_utility::command_line_spec decl(op_utility::unknown_option_rule unknown = {}) {
    return {.usage_head = "usage: %s [options] <device>\n  Options:\n",
            .help_column = 20,
            .options = options,
            .unknown_option = unknown,
            .min_operands = 1,
            .max_operands = 2,
            .operand_error_status = 1};
}

// Help texts start at column 20: "   -f, --flag" takes 13 characters and gets 7 spaces. "   -s,
// --size <size>" already fills all 20, so a single space follows, and the same holds for the
// longer option name after it.
const char *const option_lines =
    "usage: tool [options] <device>\n"
    "  Options:\n"
    "   -f, --flag       Set the flag.\n"
    "   -s, --size <size> A size.\n"
    "   --long-only-option-name Long only, past the column.\n"
    "   -v, --version    Print version information.\n"
    "   -h, --help       Print the help menu.\n";

// The operands point into the words that parse() received by value, so once it has returned only
// their number may be used.
struct parse_result {
    int status;
    std::vector<char *> operands;
    std::string out, err;
};

parse_result parse(std::vector<std::string> words, const op_utility::command_line_spec &s) {
    words.insert(words.begin(), "tool");
    std::vector<char *> argv;
    for (std::string &w : words) {
        argv.push_back(w.data());
    }
    argv.push_back(nullptr);
    optind = 0;  // a fresh getopt_long scan
    // Silences getopt's own messages, so that standard error holds only what the frame writes.
    opterr = 0;
    parse_result r;
    // Both streams are captured from before the call until finish(), so the test's own output
    // stays out of the result.
    zarn::test::stream_capture out(stdout), err(stderr);
    r.status = op_utility::parse_command_line(s, static_cast<int>(words.size()), argv.data(),
                                              "tool", r.operands);
    r.out = out.finish();
    r.err = err.finish();
    return r;
}

// What follows the banner line.
std::string after_banner(const std::string &text) {
    // The banner carries the build identification, which changes from build to build, so the
    // comparisons start at the line after it. Text without a newline comes back whole.
    const std::size_t line = text.find('\n');
    return line == std::string::npos ? text : text.substr(line + 1);
}

TEST(UtilityFrame, HelpLinesFromTheTable) {
    const parse_result help = parse({"-h"}, decl());
    EXPECT_EQ(help.status, 0);
    // A search backwards from position 0 can only match at the start, so this checks the prefix.
    EXPECT_EQ(help.out.rfind("Trelvan tool utility (", 0), 0u) << help.out;
    EXPECT_EQ(after_banner(help.out), option_lines);
    EXPECT_EQ(help.err, "");
}

TEST(UtilityFrame, HowACommandLineEnds) {
    struct case_row {
        std::vector<std::string> words;
        op_utility::unknown_option_rule unknown;
        int status;  // -1: the run goes on
        bool usage_on_stderr, usage_on_stdout;
        std::string note;
    };
    // With this rule an unknown option prints the usage on standard output and ends the run with 0
    // instead of 2.
    const op_utility::unknown_option_rule succeed{.usage_and_succeed = true};
    // The %c receives what getopt returned, which is '?' and not the letter typed.
    const op_utility::unknown_option_rule noted{.note = "Invalid option %c\n"};
    // Option errors end with 2 and a wrong number of operands with 1. The option -x is in the
    // table but has no handler, and it ends just as the unknown -z does.
    const case_row cases[] = {
        {{"-f", "/dev/zcd0"}, {}, -1, false, false, ""},
        {{"/dev/zcd0", "--size", "4", "/dev/zcd1"}, {}, -1, false, false, ""},
        {{"-s", "bad", "/dev/zcd0"}, {}, 2, true, false, ""},
        {{"-x", "/dev/zcd0"}, {}, 2, true, false, ""},
        {{"-z", "/dev/zcd0"}, {}, 2, true, false, ""},
        {{"-z", "/dev/zcd0"}, succeed, 0, false, true, ""},
        {{"-z", "/dev/zcd0"}, noted, 2, true, false, "Invalid option ?\n"},
        {{"-s"}, {}, 2, true, false, ""},  // a missing argument is an unknown option
        {{"-f"}, {}, 1, true, false, ""},
        {{"a", "b", "c"}, {}, 1, true, false, ""},
    };
    for (const case_row &c : cases) {
        const parse_result r = parse(c.words, decl(c.unknown));
        const std::string line = ::testing::PrintToString(c.words);
        EXPECT_EQ(r.status, c.status) << line;
        // Comparing the two truth values also catches a usage text printed where none is expected.
        EXPECT_EQ(after_banner(r.err) == option_lines, c.usage_on_stderr) << line << r.err;
        // When the usage is due on standard output this compares the text with itself, and the
        // check that follows does the work; in the other rows only the note may appear there.
        EXPECT_EQ(r.out, (c.usage_on_stdout ? r.out : c.note)) << line;
        if (c.usage_on_stdout) {
            EXPECT_EQ(after_banner(r.out), option_lines) << line;
        }
        if (c.status == -1) {
            // Of the two rows that go on, "-f /dev/zcd0" leaves one operand and the four-word row
            // leaves two, because --size takes the "4" as its argument.
            EXPECT_EQ(r.operands.size(), c.words.size() == 2 ? 1u : 2u) << line;
        }
    }
}

TEST(UtilityFrame, OptionsTakeEffectAndEmptyCommandLinesAreRefused) {
    flag = false;
    EXPECT_EQ(parse({"--flag", "/dev/zcd0"}, decl()).status, -1);
    EXPECT_TRUE(flag);

    // No words at all give 2, whereas "-f" without a device gives the operand status 1: an empty
    // command line is refused before operands are counted.
    const parse_result empty = parse({}, decl());
    EXPECT_EQ(empty.status, 2);
    EXPECT_EQ(after_banner(empty.err), option_lines);

    op_utility::command_line_spec version = decl();
    // Sends the version to standard output, where it is the bare identification line without a
    // banner.
    version.version_on_stdout = true;
    const parse_result v = parse({"-v"}, version);
    EXPECT_EQ(v.status, 0);
    EXPECT_EQ(v.out, std::string(zarn_build_identification) + "\n");
}

}  // namespace
