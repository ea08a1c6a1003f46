// The command runner (pieces, draining, status, the command text) and the parsers of the
// cluster-manager outputs.
#include <gtest/gtest.h>
#include <stdio.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "capture.hpp"
#include "zarn/platform/command_processor.hpp"
#include "zarn/platform/line_processors.hpp"

namespace zarn::test {
namespace {

// Keeps every line it is fed; answers true after `stop_after` lines (0: never).
class recording_parser : public line_processor {
  public:
    explicit recording_parser(std::size_t stop_after = 0) : stop_after_(stop_after) {}
    bool process_line(const std::string &line) override {
        lines.push_back(line);
        // The count is compared after the line is stored, so the line that ends the parsing is
        // kept as well: with stop_after 1 the first line is recorded and answered with true.
        return stop_after_ != 0 && lines.size() >= stop_after_;
    }
    std::vector<std::string> lines;

  private:
    std::size_t stop_after_;
};

// Unpacks what run answers. A wait status of 768 is 3 * 256, a normal exit with 3, and gives 3. A
// command ended by a signal has no exit status and gives -1, which cannot be confused with a real
// one (0 to 255).
int exit_status_of(int wait_status) {
    return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
}

// The newline stays part of the line, output that ends without one is still delivered, and a
// command that prints nothing leads to no call at all. The long case prints 600 zeros and a
// newline, 601 characters: the first piece takes 511 of them and the second the remaining 89 zeros
// with the newline.
TEST(CommandRunner, FeedsLinesInPiecesOfAtMost511Characters) {
    struct run_case {
        const char *command;
        std::vector<std::string> lines;
    } cases[] = {
        {"printf 'a\\nb\\n'", {"a\n", "b\n"}},
        {"printf alpha", {"alpha"}},
        {"printf '%0600d\\n' 0", {std::string(511, '0'), std::string(89, '0') + "\n"}},
        {"true", {}},
    };
    for (const run_case &c : cases) {
        SCOPED_TRACE(c.command);
        // Parser and runner are made anew per case, since the parser keeps adding to the same list
        // of lines.
        recording_parser parser;
        command_processor runner(c.command);
        EXPECT_EQ(runner.run(parser), 0);
        EXPECT_EQ(parser.lines, c.lines);
    }
}

TEST(CommandRunner, AnswersTheWaitStatusOfAFailingCommand) {
    recording_parser parser;
    command_processor runner("sh -c 'exit 3'");
    const int status = runner.run(parser);
    // The raw wait status comes back, not the exit code: 3 sits in the second byte, so 3 * 256 =
    // 768. Callers have to unpack it before they compare it with an exit code.
    EXPECT_EQ(status, 768);
    EXPECT_EQ(exit_status_of(status), 3);
    EXPECT_TRUE(parser.lines.empty());
}

TEST(CommandRunner, DrainsTheOutputAfterTheParserIsDone) {
    recording_parser parser(1);
    // The numbers make about 1.3 MB of text, far more than a pipe usually buffers (64 KiB on
    // Linux), so seq cannot finish unless somebody keeps reading after the first line.
    command_processor runner("seq 1 200000");
    // Without draining, seq would die of a broken pipe and the status would say so.
    EXPECT_EQ(runner.run(parser), 0);
    // Draining reads the rest but does not feed it: after its first true the parser gets no
    // further line.
    EXPECT_EQ(parser.lines, std::vector<std::string>{"1\n"});
}

// The exception passes through run to the caller while seq still has most of its output to write.
// Cleaning up is therefore the destructor's work, and the inner block makes it happen before the
// next command starts.
TEST(CommandRunner, AParserThatThrowsLeavesAndThePipeIsClosed) {
    class throwing_parser : public line_processor {
      public:
        bool process_line(const std::string &) override { throw std::runtime_error("bad line"); }
    } parser;
    {
        command_processor runner("seq 1 200000");
        EXPECT_THROW(runner.run(parser), std::runtime_error);
    }  // the destructor closes the pipe and reaps the command
    // A later run still works, so no stream or child was left behind in a broken state.
    recording_parser next;
    // The temporary runner lives until the end of the full expression, so run has finished before
    // the pipe is closed.
    EXPECT_EQ(command_processor("printf x").run(next), 0);
    EXPECT_EQ(next.lines, std::vector<std::string>{"x"});
}

// The text handed to the shell, and the failure when no pipe opens.
std::vector<std::string> opened;
// The two open functions below have no state of their own and record here. A test that uses them
// clears both lists first, because entries left by an earlier test in the same process would upset
// its comparisons.
std::vector<std::string> modes;

// Records the call and then really opens the pipe, so a test can check the command's text and its
// output in the same run.
FILE *recording_open(const char *command, const char *mode) {
    opened.emplace_back(command);
    modes.emplace_back(mode);
    return ::popen(command, mode);
}

// Answers null, as popen does when it fails, but still records the attempt so that the number of
// tries can be checked.
FILE *failing_open(const char *command, const char *mode) {
    opened.emplace_back(command);
    modes.emplace_back(mode);
    return nullptr;
}

TEST(CommandRunner, DiscardsStandardErrorAndOpensTheReadEndCloseOnExec) {
    opened.clear();
    modes.clear();
    recording_parser parser;
    // The capture is in place before the runner starts the shell, so an "err" line that got past
    // the redirection would show up in it.
    stream_capture errors(stderr);
    command_processor runner("sh -c 'echo out; echo err >&2'", recording_open);
    EXPECT_EQ(runner.run(parser), 0);
    EXPECT_EQ(errors.finish(), "");
    EXPECT_EQ(opened, std::vector<std::string>{"sh -c 'echo out; echo err >&2' 2>/dev/null"});
    // In this popen mode "r" reads the command's output and "e" sets close-on-exec on this
    // process's end, so programs started later do not inherit the descriptor.
    EXPECT_EQ(modes, std::vector<std::string>{"re"});
    EXPECT_EQ(parser.lines, std::vector<std::string>{"out\n"});
}

TEST(CommandRunner, APipeThatCannotOpenIsARuntimeError) {
    opened.clear();
    modes.clear();
    try {
        // The pipe is opened by the constructor: run is never called here, yet the exception
        // arrives.
        command_processor runner("cibadmin -Q", failing_open);
        FAIL() << "no exception";
    } catch (const std::runtime_error &failure) {
        // The message names the command as it was handed to the shell, with the redirection
        // already appended.
        EXPECT_STREQ(failure.what(), "Couldn't execute cibadmin -Q 2>/dev/null");
    }
    // One recorded call means that a failed open is not tried again.
    EXPECT_EQ(opened.size(), 1u);
}

// A line that does not name the key is answered with false. One that names it but has no value, or
// no closing quote after the value, throws. An empty value is still a value: it is answered with
// true and stored. The row with %s%n shows that the line goes into the message as plain text and
// is not treated as a format.
TEST(ValueParser, TakesTheQuotedValueOfTheKeysElement) {
    struct value_case {
        const char *key;
        std::string line;
        bool answer;
        const char *target;  // after the call; the target starts as "unchanged"
        const char *thrown;  // null: no exception
    } cases[] = {
        {"cluster_name", "<nvpair id=\"x\" name=\"cluster_name\" value=\"alpha\"/>\n", true,
         "alpha", nullptr},
        {"cluster_name", "<nvpair id=\"x\" name=\"cluster_name\" value=\"\"/>\n", true, "",
         nullptr},
        {"cluster_name", "<nvpair name=\"other\" value=\"x\"/>\n", false, "unchanged", nullptr},
        {"ip", "<nvpair name=\"cluster_name\" value=\"x\"/>\n", false, "unchanged", nullptr},
        {"ip", "<nvpair name=\"ip\"/>\n", false, "unchanged",
         "Couldn't find ip value in '<nvpair name=\"ip\"/>\n'"},
        {"ip", "<nvpair name=\"ip\" value=\"1.2.3.4\n", false, "unchanged",
         "Couldn't find ip value close quote in '<nvpair name=\"ip\" value=\"1.2.3.4\n'"},
        {"cluster_name", "<nvpair name=\"cluster_name\" value=\"a%s%n\n", false, "unchanged",
         "Couldn't find cluster_name value close quote in '<nvpair name=\"cluster_name\" "
         "value=\"a%s%n\n'"},
    };
    for (const value_case &c : cases) {
        SCOPED_TRACE(c.line);
        std::string target = "unchanged";
        value_processor parser(c.key, &target);
        if (c.thrown != nullptr) {
            try {
                parser.process_line(c.line);
                ADD_FAILURE() << "no exception";
            } catch (const std::runtime_error &failure) {
                EXPECT_EQ(std::string(failure.what()), c.thrown);
            }
        } else {
            EXPECT_EQ(parser.process_line(c.line), c.answer);
        }
        // Checked after an exception too: the target keeps "unchanged" unless a complete quoted
        // value was found, so a caller never sees half of one.
        EXPECT_EQ(target, c.target);
    }
    // The two named parsers carry their keys.
    std::string name, address;
    EXPECT_TRUE(name_processor(&name).process_line("<nvpair name=\"cluster_name\" value=\"n\"/>"));
    EXPECT_TRUE(ip_address_processor(&address).process_line("<nvpair name=\"ip\" value=\"a\"/>"));
    EXPECT_EQ(name, "n");
    EXPECT_EQ(address, "a");
}

struct master_case {
    const char *line;
    const char *host;
    bool answer;
    bool known;  // after the call; both flags start false
    bool master;
};

// One check serves both parsers because they share the constructor's argument order (known,
// master, host) and the meaning of the flags. The flags and the parser are new for each case, so
// no result carries over.
template <typename Parser>
void check_master_cases(const std::vector<master_case> &cases) {
    for (const master_case &c : cases) {
        SCOPED_TRACE(std::string(c.line) + " / host " + c.host);
        bool known = false, master = false;
        Parser parser(&known, &master, c.host);
        EXPECT_EQ(parser.process_line(c.line), c.answer);
        EXPECT_EQ(known, c.known);
        EXPECT_EQ(master, c.master);
    }
}

// Known and master are separate answers. A line that names the DC settles the question for any
// host, so node2 gets known without master. The name is compared whole, which keeps node10 from
// passing for node1, and the prefix must start the line: one leading blank makes it an ordinary
// line.
TEST(DcLineParser, NamesTheMasterNode) {
    check_master_cases<is_cluster_master_processor>({
        {"Current DC: node1 (version x) - partition with quorum\n", "node1", true, true, true},
        {"Current DC: node1 (version x) - partition with quorum\n", "node2", true, true, false},
        // The name ends at the line's end as well: its newline is not part of it.
        {"Current DC: node1\n", "node1", true, true, true},
        {"Current DC: node1\r\n", "node1", true, true, true},
        {"Current DC: node10\n", "node1", true, true, false},
        {"Stack: corosync\n", "node1", false, false, false},
        {" Current DC: node1\n", "node1", false, false, false},
    });
}

// Unlike the DC line, a line about another node or an OFFLINE state settles nothing: both flags
// stay false and the answer is false, so parsing goes on. A blank, a tab or the bar itself may end
// the host's field, and an empty host name matches nothing.
TEST(OnlineLineParser, NeedsThisHostAsAWholeFieldAndOnline) {
    check_master_cases<is_cluster_manager_master_processor>({
        {"ClusterService State node1 |ONLINE|\n", "node1", true, true, true},
        {"ClusterService State node1 |ONLINE|", "node1", true, true, true},
        {"ClusterService\tState\tnode1|ONLINE|\n", "node1", true, true, true},
        // Another node whose name merely begins with this host's name.
        {"ClusterService State node10 |ONLINE|\n", "node1", false, false, false},
        {"ClusterService State xnode1 |ONLINE|\n", "node1", false, false, false},
        {"ClusterService State node1 |OFFLINE|\n", "node1", false, false, false},
        {"ClusterService State node1 |ONLINE|\n", "", false, false, false},
        {"#Group Attribute System Value\n", "node1", false, false, false},
    });
}

// A lone newline is a line with an empty name, so it is answered with true and clears the target.
// An empty string is no line and leaves the target alone.
TEST(FirstLineParser, TakesTheFirstLineWithoutItsNewline) {
    struct line_case {
        std::string line;
        bool answer;
        const char *target;
    } cases[] = {
        {"alpha\n", true, "alpha"},
        {"alpha", true, "alpha"},
        {"\n", true, ""},
        {"", false, "unchanged"},
    };
    for (const line_case &c : cases) {
        SCOPED_TRACE(c.line);
        std::string target = "unchanged";
        veritas_name_processor parser(&target);
        EXPECT_EQ(parser.process_line(c.line), c.answer);
        EXPECT_EQ(target, c.target);
    }
}

TEST(DetectionParser, AnyLineMeansFound) {
    bool found = false;
    cluster_detection_processor parser(&found);
    EXPECT_TRUE(parser.process_line("\n"));
    EXPECT_TRUE(found);

    bool quiet = false;
    cluster_detection_processor idle(&quiet);
    // The command prints nothing, so the parser is not called and the flag stays false. Exiting
    // with 0 is not enough to count as found.
    EXPECT_EQ(command_processor("true").run(idle), 0);
    EXPECT_FALSE(quiet);
}

}  // namespace
}  // namespace zarn::test
