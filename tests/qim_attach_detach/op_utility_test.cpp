// The pieces of the operation-utility skeleton on their own: the exit-status table, the
// program name, and the refusal of too many devices.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include <zarn/error_codes.h>

#include "op_utility.h"
#include "utility_run.hpp"

namespace {

// Each entry starts at 1, so a code that is not assigned below is still checked and must give exit
// status 1. The loop then walks the table by index, which also catches a code that moved to
// another status.
TEST(ExitStatus, EveryCodeOfTheTable) {
    // The table covers the codes up to ZARN_ERR_UNSUPPORTED_DATA_FORMAT; the first beyond it is
    // ZARN_ERR_FULL_SCAN_REQUIRED.
    std::vector<int> expected(ZARN_ERR_UNSUPPORTED_DATA_FORMAT + 1, 1);
    expected[ZARN_ERR_SUCCESS] = 0;
    expected[ZARN_ERR_DEVICE_NOT_FOUND] = 3;
    expected[ZARN_ERR_PERMISSION_DENIED] = 4;
    expected[ZARN_ERR_DEVICE_NOT_DETACHED] = 7;
    expected[ZARN_ERR_NO_PERSISTENT_LEB_MAP] = 6;
    expected[ZARN_ERR_DEVICE_BUSY] = 7;
    for (const int code :
         {ZARN_ERR_FORMAT_SIZE_TOO_LARGE, ZARN_ERR_FORMAT_SIZE_TOO_SMALL,
          ZARN_ERR_SECTOR_SIZE_MULTIPLIER_MISMATCH, ZARN_ERR_SECTOR_SIZE_NOT_POWER_OF_TWO,
          ZARN_ERR_SECTOR_SIZE_OUT_OF_RANGE}) {
        expected[code] = 2;
    }
    expected[ZARN_ERR_UNSUPPORTED_DATA_FORMAT] = 5;
    for (int code = 0; code < static_cast<int>(expected.size()); ++code) {
        EXPECT_EQ(op_utility::exit_status_for_error(static_cast<qim_error_code_t>(code)),
                  expected[code])
            << "code " << code;
    }
    // A lookup that cut the code to 32 bits would take upper_word for 0 and upper_word |
    // ZARN_ERR_DEVICE_NOT_FOUND for the plain device code, answering 3 where 1 is expected.
    constexpr qim_error_code_t upper_word = qim_error_code_t{1} << 32;
    const qim_error_code_t beyond_table[] = {
        ZARN_ERR_FULL_SCAN_REQUIRED, ZARN_ERR_PHYSICAL_WRITES_LIMIT, upper_word,
        upper_word | ZARN_ERR_DEVICE_NOT_FOUND, ~qim_error_code_t{0}};
    for (const qim_error_code_t beyond : beyond_table) {
        EXPECT_EQ(op_utility::exit_status_for_error(beyond), 1) << beyond;
    }
}

// Trailing slashes are dropped before the last component is taken, a path of slashes alone stays
// "/", and an empty one becomes ".".
TEST(ProgramName, LastComponent) {
    const std::pair<const char *, const char *> cases[] = {
        {"/work/build/bin/qim-attach", "qim-attach"},
        {"qim-detach", "qim-detach"},
        {"./bin/qim-detach/", "qim-detach"},
        {"/", "/"},
        {"///", "/"},
        {"", "."},
    };
    for (const auto &[argv0, name] : cases) {
        EXPECT_STREQ(op_utility::program_name(argv0), name) << argv0;
    }
}

TEST(Slots, FillingAndTheLimit) {
    static op_utility::device_slots slots;
    std::vector<std::string> names(256, "/dev/zcd0");
    std::vector<char *> argv;
    for (std::string &n : names) {
        argv.push_back(n.data());
    }
    // A marker set before the refused call: finding it unchanged shows that the count is checked
    // before any slot is written.
    slots.names[0] = "untouched";
    EXPECT_FALSE(op_utility::fill_slots(slots, 256, argv.data()));
    EXPECT_STREQ(slots.names[0], "untouched");

    // A stale percentage from an earlier use; filling the slots again has to clear it.
    slots.percents[3] = 55;
    ASSERT_TRUE(op_utility::fill_slots(slots, 255, argv.data()));
    EXPECT_EQ(slots.count, 255);
    // This compares pointers, not text: a slot borrows the argv string, so argv's strings must
    // outlive the slots.
    EXPECT_EQ(slots.names[254], argv[254]);
    // Even with the full 255 devices, the entry after the last name is null.
    EXPECT_EQ(slots.names[255], nullptr);
    EXPECT_EQ(slots.percents[3], 0);
}

// Runs BODY with standard output going to a file and answers what it wrote.
template <typename Body>
std::string captured_stdout(Body body) {
    // Text still buffered from before must leave now, or it would land in the file and be taken
    // for the body's output.
    std::fflush(stdout);
    std::FILE *file = std::tmpfile();
    const int saved = ::dup(1);
    ::dup2(::fileno(file), 1);
    body();
    // This flush has to come before descriptor 1 is restored; otherwise the buffered rest of the
    // body's output would go to the real standard output.
    std::fflush(stdout);
    ::dup2(saved, 1);
    ::close(saved);
    std::string text;
    // The duplicated descriptor shares its offset with the file, which therefore stands after the
    // written text.
    std::rewind(file);
    // c is an int so that EOF stays distinct from a byte of value 255.
    for (int c; (c = std::fgetc(file)) != EOF;) {
        text.push_back(static_cast<char>(c));
    }
    std::fclose(file);
    return text;
}

// Slots without a running operation: one pass, then the loop ends.
TEST(PollLoop, FinishedSlotsAndTheWaitNote) {
    static op_utility::device_slots slots;
    char a[] = "/dev/zcd0", b[] = "/dev/zcd1";
    char *names[] = {a, b};
    for (const bool full : {true, false}) {
        ASSERT_TRUE(op_utility::fill_slots(slots, 2, names));
        // Slot 1 is finished at 37 %: the row with full set shows it as 100 %, the other keeps the
        // 37.
        slots.finished[1] = 1;
        slots.percents[1] = 37;
        // Raised before the wait and expected to be 0 after it, so a request left over from
        // earlier does not outlast the call.
        op_utility::interrupt_requested = 1;
        const std::string out = captured_stdout([&] {
            op_utility::wait_with_progress(slots, "Formatting", {full, "\nPlease wait.\n"});
        });
        // The note once, then one spinner line (drawn over the last one): the unfinished
        // slot whose operation does not run reads 100 %, the finished one 100 % or its last
        // value.
        const std::string shown = utility_test::rendered(out);
        // The note takes 14 characters, and three more keep both substr calls on the line in
        // range.
        ASSERT_GE(shown.size(), 17u);
        EXPECT_EQ(shown.substr(0, 14), "\nPlease wait.\n");
        const std::string line = shown.substr(14);
        // The character at index 1 is the spinner, which varies, so it is cut out of the
        // comparison.
        EXPECT_EQ(
            line.substr(0, 1) + line.substr(2),
            std::string("  Formatting - /dev/zcd0: 100% | /dev/zcd1: ") + (full ? "100%" : " 37%"));
        EXPECT_EQ(op_utility::interrupt_requested, 0);
    }
}

TEST(StopSignals, OnlySetTheFlag) {
    op_utility::interrupt_requested = 0;
    op_utility::install_stop_signal_guard();
    for (const int signal_number : {SIGHUP, SIGINT, SIGTERM}) {
        op_utility::interrupt_requested = 0;
        // raise() returns only after the handler has run, so the flag can be read right away.
        ASSERT_EQ(::raise(signal_number), 0);
        EXPECT_EQ(op_utility::interrupt_requested, 1) << signal_number;
    }
    struct sigaction current {};
    // With a null new action, sigaction only reads the current one.
    ASSERT_EQ(::sigaction(SIGINT, nullptr, &current), 0);
    EXPECT_EQ(current.sa_handler, &op_utility::stop_signal_handler);
    // With SA_RESTART, restartable system calls resume after the handler instead of failing with
    // EINTR.
    EXPECT_NE(current.sa_flags & SA_RESTART, 0);
    // Signal dispositions belong to the whole process, so the defaults are put back for whatever
    // runs after this test.
    signal(SIGHUP, SIG_DFL);
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
}

}  // namespace
