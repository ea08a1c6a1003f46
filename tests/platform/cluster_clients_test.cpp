// Cluster detection and the two cluster-manager clients, through the cluster reader, over
// fake tools with canned outputs.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "fake_cluster_tools.hpp"
#include "zarn/platform/cluster_client.hpp"

namespace zarn::test {
namespace {

using log = std::vector<std::string>;

// Drives the cluster reader against fake command-line tools and checks both its answers and how
// often each tool ran. Constructing a reader detects the cluster manager, Pacemaker before
// Veritas, and a successful finding is kept for the process until zarn_fini. Name, address and
// master flag are fetched when asked for, and cached or not depending on the answer. This helper
// only constructs a reader, which is enough to get the text of a failed detection.
std::string detection_failure() {
    try {
        cluster_reader reader;
    } catch (const std::runtime_error &failure) {
        return failure.what();
    }
    return "no exception";
}

// One answer of a tool and what a fresh client then says, asked twice.
struct question_case {
    const char *what;
    std::string output;
    int status;
    std::string answer;  // a text, or "true"/"false" for the master flag
    int runs;            // of the command after the two questions; 1: the answer was cached
};

// Gives text instead of a flag, so that this and name_answer share one signature and ask_twice can
// compare either with the answer field.
std::string master_answer(cluster_reader &reader) {
    return reader.is_cluster_master() ? "true" : "false";
}
std::string name_answer(cluster_reader &reader) {
    return reader.cluster_name();
}

void ask_twice(fake_cluster_tools &tools, const std::string &tool, const std::string &args,
               const std::vector<question_case> &cases, std::string (*question)(cluster_reader &)) {
    for (const question_case &c : cases) {
        SCOPED_TRACE(c.what);
        // Drops what the process has kept, so that the new reader below starts afresh and an
        // answer from the case before can't pass for this one.
        zarn_fini();
        tools.answer(tool, args, c.output, c.status);
        // Without this the counts would add up over the cases: two cases of one run each would
        // show 2 in the second.
        tools.clear_runs();
        cluster_reader reader;
        EXPECT_EQ(question(reader), c.answer);
        EXPECT_EQ(question(reader), c.answer);
        EXPECT_EQ(tools.count(tool, args), c.runs);
    }
}

class ClusterDetection : public ClusterToolsTest {};

TEST_F(ClusterDetection, PrefersPacemakerWhenBothAreConfigured) {
    tools.configure_pacemaker();
    tools.configure_veritas();
    cluster_reader reader;
    EXPECT_EQ(reader.cluster_name(), "alpha");
    EXPECT_EQ(tools.count("cibadmin", "-Q"), 1);
    // Veritas must not even be asked once Pacemaker has answered.
    EXPECT_EQ(tools.count("hasys", "-display"), 0);
}

TEST_F(ClusterDetection, FallsBackToVeritas) {
    tools.answer("cibadmin", "-Q", "");  // installed, no cluster configured
    tools.configure_veritas();
    cluster_reader reader;
    EXPECT_EQ(reader.cluster_name(), "vcs_alpha");
    EXPECT_EQ(reader.ip_address(), "192.0.2.20");
    EXPECT_TRUE(reader.is_cluster_master());
    EXPECT_EQ(tools.runs(),
              (log{"cibadmin {-Q}", "hasys {-display}", "haclus {-value} {ClusterName}",
                   "haclus {-value} {ClusterAddress}",
                   fake_cluster_tools::log_line("hagrp", veritas_master_args)}));
}

// Detection fails three times. The first round finds no tool and logs nothing; the second and
// third run both tools each, which gives the four lines at the end and shows that a failure is not
// kept. A real tool on the machine would spoil the first round, hence the skip.
TEST_F(ClusterDetection, NothingConfiguredThrowsAndDetectsAgainNextTime) {
    for (const char *tool : {"cibadmin", "hasys"}) {
        if (fake_cluster_tools::installed_elsewhere(tool)) {
            GTEST_SKIP() << tool << " is installed on this machine";
        }
    }
    EXPECT_EQ(detection_failure(), "Linux clustering not installed or configured");
    // Tools that run but print nothing count as not configured too; the status is ignored.
    tools.answer("cibadmin", "-Q", "", 1);
    tools.answer("hasys", "-display", "");
    EXPECT_EQ(detection_failure(), "Linux clustering not installed or configured");
    EXPECT_EQ(detection_failure(), "Linux clustering not installed or configured");
    EXPECT_EQ(tools.runs(),
              (log{"cibadmin {-Q}", "hasys {-display}", "cibadmin {-Q}", "hasys {-display}"}));
}

// Each of the first two readers is gone at the end of its block, so a count of 1 shows that the
// finding outlives the reader that made it.
TEST_F(ClusterDetection, RunsOncePerProcessUntilFini) {
    tools.configure_pacemaker();
    { cluster_reader first; }
    { cluster_reader second; }
    EXPECT_EQ(tools.count("cibadmin", "-Q"), 1);
    zarn_fini();
    cluster_reader after_fini;
    EXPECT_EQ(tools.count("cibadmin", "-Q"), 2);
}

class PacemakerClient : public ClusterToolsTest {
  protected:
    void SetUp() override {
        ClusterToolsTest::SetUp();
        tools.configure_pacemaker();
    }
};

// Six questions plus the detection come to four commands, because the second round is answered
// from the cache.
TEST_F(PacemakerClient, AnswersFromTheCannedOutputsAndCachesThem) {
    cluster_reader reader;
    EXPECT_EQ(reader.cluster_name(), "alpha");
    EXPECT_EQ(reader.ip_address(), "192.0.2.10");
    EXPECT_TRUE(reader.is_cluster_master());
    EXPECT_EQ(reader.cluster_name(), "alpha");
    EXPECT_EQ(reader.ip_address(), "192.0.2.10");
    EXPECT_TRUE(reader.is_cluster_master());
    // Each command ran once, its xpath reaching the tool as one argument.
    EXPECT_EQ(tools.runs(),
              (log{"cibadmin {-Q}",
                   "cibadmin {--query} {--xpath} {//crm_config//nvpair[@name='cluster_name']}",
                   "cibadmin {--query} {--xpath} "
                   "{//primitive[@id='res_IPaddr2_cluster_ip'][@type='IPaddr2']/"
                   "instance_attributes/nvpair[@name='ip']}",
                   "crm_mon {-1}"}));
}

// An empty name counts as no answer and is not cached, so the command runs twice in each case.
TEST_F(PacemakerClient, AFailedOrEmptyNameIsAskedForAgain) {
    ask_twice(
        tools, "cibadmin", pacemaker_name_args,
        {
            {"exit 1 without output", "", 1, "", 2},
            {"an empty value", "<nvpair name=\"cluster_name\" value=\"\"/>\n", 0, "", 2},
            // The status wins over a value already parsed.
            {"a value and exit 1", "<nvpair name=\"cluster_name\" value=\"beta\"/>\n", 1, "", 2},
        },
        name_answer);
}

// A line without a value, or without its closing quote, throws, whereas an empty value does not.
// ADD_FAILURE is needed because a call that returned normally would pass unnoticed. The reader
// stays usable after the first exception.
TEST_F(PacemakerClient, MalformedValueLinesThrowTheParsersText) {
    tools.answer("cibadmin", pacemaker_name_args, "<nvpair name=\"cluster_name\"/>\n");
    tools.answer("cibadmin", pacemaker_address_args, "<nvpair name=\"ip\" value=\"192.0.2.10\n");
    cluster_reader reader;
    try {
        reader.cluster_name();
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error &failure) {
        EXPECT_STREQ(failure.what(),
                     "Couldn't find cluster_name value in '<nvpair name=\"cluster_name\"/>\n'");
    }
    try {
        reader.ip_address();
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error &failure) {
        EXPECT_STREQ(failure.what(),
                     "Couldn't find ip value close quote in '<nvpair name=\"ip\" "
                     "value=\"192.0.2.10\n'");
    }
}

// False is cached when the DC line names another host or the tool exits with 1, but not when the
// line is absent. The x after the host name catches a comparison that stops at the end of this
// host's name.
TEST_F(PacemakerClient, MasterFlagFromTheDcLine) {
    const std::string host = this_host();
    ask_twice(
        tools, "crm_mon", "-1",
        {
            {"this host as DC", "Stack: corosync\nCurrent DC: " + host + " (version 2.0.5)\n", 0,
             "true", 1},
            {"this host as DC, name ends the line", "Current DC: " + host + "\n", 0, "true", 1},
            {"another host as DC", "Current DC: " + host + "x (version 2.0.5)\n", 0, "false", 1},
            {"exit 1", "", 1, "false", 1},
            {"no DC line", "Stack: corosync\n", 0, "false", 2},
        },
        master_answer);
}

class VeritasClient : public ClusterToolsTest {
  protected:
    void SetUp() override {
        ClusterToolsTest::SetUp();
        tools.answer("cibadmin", "-Q", "");  // Pacemaker installed but not configured
        tools.configure_veritas();
    }
};

// Only true is cached here: the false answers run the command again, unlike a DC line that names
// another host. The 0 after the host name must make it a different host.
TEST_F(VeritasClient, MasterOnlyForThisHostOnline) {
    const std::string host = this_host();
    ask_twice(
        tools, "hagrp", veritas_master_args,
        {
            {"this host online", "ClusterService State " + host + " |ONLINE|\n", 0, "true", 1},
            {"a longer name online", "ClusterService State " + host + "0 |ONLINE|\n", 0, "false",
             2},
            {"this host offline", "ClusterService State " + host + " |OFFLINE|\n", 0, "false", 2},
            {"exit 1", "", 1, "false", 2},
        },
        master_answer);
}

// The line end is cut off, so a lone newline is an empty name and is asked for again, as is a
// value that came with exit status 1.
TEST_F(VeritasClient, EmptyOrFailedValuesAreAskedForAgain) {
    ask_twice(tools, "haclus", "-value ClusterName",
              {
                  {"a name", "vcs_alpha\n", 0, "vcs_alpha", 1},
                  {"a last line without newline", "vcs_beta", 0, "vcs_beta", 1},
                  {"an empty line", "\n", 0, "", 2},
                  {"exit 1", "vcs_alpha\n", 1, "", 2},
              },
              name_answer);
}

}  // namespace
}  // namespace zarn::test
