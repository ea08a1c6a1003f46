// qim-erase-counts under the simulator: the per-block list, the statistics over every LEB,
// the histogram, retired blocks from the event log, and the failures.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "utility_run.hpp"

namespace {

using utility_test::Outcome;

// Checks the erase-count utility's full text output against small tables whose statistics can be
// worked out by hand. The fixture loads the counts and block total into card 0, and a synthetic
// event log marks one block as retired for the tests that need it. Faults on the two kinds of
// request then show how a failed read differs from an empty result. Table, log and faults must be
// in place before the program runs.
constexpr const char *erase_counts = "0x80106888";

// An event log in which LEB `leb` is retired: the 165-byte header (total size first), a
// remove action for the LEB (class 1 kind 1, LEB at +4) and its outcome (class 2 kind 1).
std::string log_retiring(unsigned leb) {
    // Six bytes come out: for LEB 1 the text is 010106000100, low byte before high. The LEB must
    // fit 16 bits, because a larger one would print extra digits and shift what follows.
    char action[32];
    std::snprintf(action, sizeof action, "010106%02x%02x%02x", 0, leb & 0xff, leb >> 8);
    // The total is 0xaf = 175 bytes: the header's 165 (4 for the size, 161 zeros), 6 for the
    // action and 4 for the outcome. Changing a record's length means changing this number too.
    std::string hex = "af000000" + std::string(2 * 161, '0');
    hex += action;
    hex += "01020400";
    return hex;
}

class QimEraseCounts : public utility_test::UtilityRun {
  protected:
    // The list is JSON text and the block total is set separately, so a caller must keep the two
    // in step.
    void counts(const std::string &list, unsigned blocks) {
        card(0, "channel_info", "{\"erase_blocks\": " + std::to_string(blocks) + "}");
        card(0, "erase_counts", list);
    }
    Outcome counts_run(const std::vector<std::string> &args) {
        return run("qim-erase-counts", args);
    }
};

// The mean is 100 / 4 = 25. The squared deviations 225, 25, 25 and 225 add up to 500, and the root
// of 500 / 4 is 11.18, so the divisor is the number of blocks, not one less.
TEST_F(QimEraseCounts, ListsEveryBlockWithStatistics) {
    counts("[10, 20, 30, 40]", 4);
    const Outcome o = counts_run({"/dev/zcd0"});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(o.out,
              "Erase counts for all blocks on device '/dev/zcd0':\n"
              "Block\tErases\n"
              "    0       10\n"
              "    1       20\n"
              "    2       30\n"
              "    3       40\n"
              "\n Total blocks: 4\n"
              " Min:       10\n"
              " Max:       40\n"
              " Avg:       25.00\n"
              " SD:        11.18\n\n");
    // The table is fetched once for all blocks.
    EXPECT_EQ(logged(erase_counts), 1);
}

// Count 2 has no blocks and gets no line. The mean is 5 / 3 = 1.67 and the deviation is the root
// of 2.667 / 3, which is 0.94.
TEST_F(QimEraseCounts, HistogramWithoutPerBlockLines) {
    counts("[1, 1, 3]", 3);
    const Outcome o = counts_run({"-H", "/dev/zcd0"});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out,
              "Erase counts for all blocks on device '/dev/zcd0':\n"
              "Count\tLEBs\n"
              "      1       2\n"
              "      3       1\n"
              "\n Total blocks: 3\n"
              " Min:        1\n"
              " Max:        3\n"
              " Avg:        1.67\n"
              " SD:         0.94\n\n");
}

TEST_F(QimEraseCounts, RetiredBlocksDivideByEveryLeb) {
    // 70000 squared needs 64 bits; the mean and deviation are over both LEBs.
    counts("[5, 70000]", 2);
    card(0, "mel_log", "\"" + log_retiring(1) + "\"");
    const Outcome o = counts_run({"-b", "/dev/zcd0"});
    EXPECT_EQ(o.status, 0);
    // Min, max and the sum come from the retired block alone, while the total stays at 2. The
    // average is therefore 70000 / 2 = 35000; adding block 0's 5 erases would give 35002.50.
    EXPECT_EQ(o.out,
              "Erase counts for retired blocks on device '/dev/zcd0':\n"
              "Block\tErases\n"
              "    1    70000\n"
              "\n Total blocks: 2\n"
              " Min:    70000\n"
              " Max:    70000\n"
              " Avg:    35000.00\n"
              " SD:     35000.00\n\n");
}

TEST_F(QimEraseCounts, RetiredHistogramBinsOnlyRetiredBlocks) {
    // A block that is not retired with a count above every retired one stays out of the
    // histogram (it has no counter to land in).
    counts("[90, 3]", 2);
    card(0, "mel_log", "\"" + log_retiring(1) + "\"");
    const Outcome o = counts_run({"-b", "-H", "/dev/zcd0"});
    EXPECT_EQ(o.status, 0);
    EXPECT_NE(o.out.find("Count\tLEBs\n      3       1\n\n Total blocks: 2\n"), std::string::npos)
        << o.out;
    // The retired block's own figures cannot produce these digits: its count is 3, and its average
    // over two blocks is 1.50.
    EXPECT_EQ(o.out.find("90"), std::string::npos) << o.out;
}

TEST_F(QimEraseCounts, UnreadableTableReportsEveryBlockAndFails) {
    counts("[1, 2]", 2);
    // A count of -1 keeps the fault armed, so it also covers the histogram run further down.
    fault(0, erase_counts, "EIO", -1);
    Outcome o = counts_run({"-s", "/dev/zcd0"});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err,
              "Error: Unable to get erase counts for /dev/zcd0: Failed to read from or write to "
              "the device.\n");
    EXPECT_EQ(o.out,
              "Erase counts for all blocks on device '/dev/zcd0':\n"
              "    0 NOT AVAILABLE\n"
              "    1 NOT AVAILABLE\n"
              "\nNo matching LEB's found.\n");
    // Unreadable blocks land under count 0 of the histogram.
    o = counts_run({"-H", "/dev/zcd0"});
    EXPECT_NE(o.out.find("Count\tLEBs\n      0       2\n"), std::string::npos) << o.out;
}

TEST_F(QimEraseCounts, UnreadableEventLogIsNotReportedAsNoRetiredBlocks) {
    counts("[5, 7]", 2);
    card(0, "mel_log", "\"" + log_retiring(1) + "\"");
    fault(0, "0xc008680e", "EIO", -1);
    const Outcome o = counts_run({"-b", "/dev/zcd0"});
    EXPECT_EQ(o.status, 1);
    const std::string line =
        "Error: Unable to get retired blocks for /dev/zcd0: Failed to read from or write to the "
        "device.\n";
    const size_t at = o.err.find(line);
    EXPECT_NE(at, std::string::npos) << o.err;
    // Searching from one past the first match finds a second copy. If there was no first match, at
    // + 1 wraps to 0 and this check passes, leaving the one above to report the failure.
    EXPECT_EQ(o.err.find(line, at + 1), std::string::npos) << "printed once: " << o.err;
    EXPECT_EQ(o.out,
              "Erase counts for retired blocks on device '/dev/zcd0':\n"
              "Block\tErases\n"
              "    0 NOT AVAILABLE\n"
              "    1 NOT AVAILABLE\n"
              "\nNo matching LEB's found.\n");
}

TEST_F(QimEraseCounts, CommandLineAndDevices) {
    Outcome o = counts_run({});
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.err.rfind("Error: Wrong number of arguments\n\n", 0), 0u) << o.err;
    EXPECT_NE(o.err.find("  Reports statistics on block erase counts.\n"), std::string::npos);
    o = counts_run({"-z", "/dev/zcd0"});
    EXPECT_EQ(o.status, 2);
    EXPECT_NE(o.err.find("Invalid option ?\n"), std::string::npos);
    o = counts_run({"-h"});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, "");
    EXPECT_NE(o.err.find("usage: qim-erase-counts [<options>] <device-node>\n"), std::string::npos);
    o = counts_run({"/dev/zcd9"});
    EXPECT_EQ(o.status, 3);
    EXPECT_EQ(o.err, "Error: Unable to open /dev/zcd9: Device not found.\n");

    // Rebuilds the state directory with no cards. The same device path now gives a driver message
    // instead of "Device not found", though the status is 3 in both cases.
    init(0);
    o = counts_run({"/dev/zcd0"});
    EXPECT_EQ(o.status, 3);
    EXPECT_EQ(o.err, "Error: Trelvan driver not loaded.  Exiting.\n");
}

}  // namespace
