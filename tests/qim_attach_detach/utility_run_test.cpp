// The end-to-end harness itself: what a run is fed reaches the program's standard input, and
// a signal sent while it runs reaches the program through the simulator's runner (which
// itself keeps waiting), so that prompts and stop-signal notes can be tested.
#include <signal.h>

#include "utility_run.hpp"

namespace utility_test {
namespace {

using Harness = UtilityRun;

// A shell script stands in for a utility: it echoes one answer, says when it is ready, and
// reports each caught signal until it has seen two.
const char *const script =
    "read answer; echo \"answer=$answer\"; n=0;"
    "trap 'n=$((n+1)); echo \"caught $n\"' INT TERM;"
    "echo ready; while [ $n -lt 2 ]; do sleep 0.01; done; exit 4";

TEST_F(Harness, FeedsInputAndDeliversSignals) {
    const Outcome o =
        run("/bin/sh", {"-c", script},
            {.input = "y\n", .signals = {{SIGINT, "ready\n"}, {SIGTERM, "caught 1\n"}}});
    EXPECT_EQ(o.out, "answer=y\nready\ncaught 1\ncaught 2\n");
    EXPECT_EQ(o.status, 4);  // the program's own status: the runner was not stopped
}

TEST_F(Harness, WithoutInputTheProgramReadsEndOfFile) {
    const Outcome o = run("/bin/sh", {"-c", "if read line; then echo line; else echo eof; fi"});
    EXPECT_EQ(o.out, "eof\n");
    EXPECT_EQ(o.status, 0);
}

}  // namespace
}  // namespace utility_test
