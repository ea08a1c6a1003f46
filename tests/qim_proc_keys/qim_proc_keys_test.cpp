// qim-proc-keys under the simulator: listing, single keys, the dump of every key, writes,
// and what is refused, over the simulated driver's key tree.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "utility_run.hpp"

namespace {

using utility_test::Outcome;

// Request code of the proc-key call. Linux encodes the record size in such a code, here 0x118 =
// 280 bytes, the amount data_lengths() subtracts.
constexpr const char *proc_key = "0xc1186866";

// ".a" (UINT32, readable and writable, 7) and ".b.c" (UINT64, readable, 255).
constexpr const char *two_keys =
    R"({".a": {"type": 3, "mode": 384, "value": 7}, ".b.c": {"type": 4, "mode": 256, "value": 255}})";

class QimProcKeys : public utility_test::UtilityRun {
  protected:
    // Replaces the simulated driver's key tree. The modes in the JSON are decimal: 384 is octal
    // 0600, read and write, and 256 is octal 0400, read.
    void keys(const std::string &json) { set("driver.proc_keys", json); }
    Outcome keys_run(const std::vector<std::string> &args) { return run("qim-proc-keys", args); }
    // The data bytes that followed the record of every logged proc-key request.
    std::vector<size_t> data_lengths() const {
        std::vector<size_t> lengths;
        for (const std::string &in : logged_inputs(proc_key)) {
            // Two hex digits make one byte and the first 280 bytes are the record itself, so a
            // request without data gives 0.
            lengths.push_back(in.size() / 2 - 280);
        }
        return lengths;
    }
};

TEST_F(QimProcKeys, ReadsListsAndWrites) {
    struct Case {
        std::vector<std::string> args;
        std::string out;
    };
    const std::string dashes(79, '-');
    // Keys are printed with slashes and without the leading dot, so .b.c appears as b/c, while
    // both spellings are accepted as arguments. The value "zz" is not a number: the key is read as
    // usual, and the -a case after it still shows 7.
    const Case cases[] = {
        {{}, "a\nb/c\n\n"},        {{"a"}, "7\n"},
        {{"-x", "b/c"}, "0xff\n"}, {{"-V", ".a"}, "/a RW UINT32\nsize=0\nmode=384\n7\n"},
        {{".a", "zz"}, "7\n"},     {{"-a"}, dashes + "\na\n7\n" + dashes + "\nb/c\n255\n\n"},
    };
    keys(two_keys);
    for (const Case &c : cases) {
        const Outcome o = keys_run(c.args);
        // The expected output labels the case, since the argument list may be empty.
        SCOPED_TRACE(c.out);
        EXPECT_EQ(o.status, 0);
        EXPECT_EQ(o.out, c.out);
        EXPECT_EQ(o.err, "");
    }
}

TEST_F(QimProcKeys, KeyIsNormalisedAndQueriedThenRead) {
    keys(two_keys);
    sim("log " + dir() + " clear");
    ASSERT_EQ(keys_run({"b/c"}).out, "255\n");
    const std::vector<std::string> sent = logged_inputs(proc_key);
    // Stops the test here on a wrong count, because the lines below index both requests.
    ASSERT_EQ(sent.size(), 2u);
    for (const std::string &in : sent) {
        // The last two digits are the terminator, so a longer key that merely starts with .b.c
        // would not match.
        EXPECT_EQ(in.substr(0, 10), "2e622e6300");  // ".b.c"
    }
    // Query first (request word 0), then the read (256).
    EXPECT_EQ(sent[0].substr(2 * 264, 8), "00000000");
    // The request word is at byte 264, hence digit 2 * 264. It is little-endian, so 00010000 is
    // 0x100 = 256, the same value as the read bit in a key's mode.
    EXPECT_EQ(sent[1].substr(2 * 264, 8), "00010000");
}

TEST_F(QimProcKeys, HexValueIsWritten) {
    keys(two_keys);
    sim("log " + dir() + " clear");
    const Outcome o = keys_run({".a", "0x10"});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, "16\n");
    const std::vector<std::string> sent = logged_inputs(proc_key);
    // The query and the write are the only requests, so the 16 printed above did not take a
    // separate read.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].substr(2 * 264, 8), "80000000");           // write
    // The value fills the last 8 bytes of the record, 272 to 279, even though .a is a UINT32.
    EXPECT_EQ(sent[1].substr(2 * 272, 16), "1000000000000000");  // 16
    // A second run reads the key again and so proves that the driver kept the value.
    EXPECT_EQ(keys_run({".a"}).out, "16\n");
}

TEST_F(QimProcKeys, RefusalsAndFailures) {
    struct Case {
        std::string keys;
        std::vector<std::string> args;
        std::string err;
        int proc_key_requests;
    };
    // The key has no leading dot. Normalising adds one, which makes 256 characters, one over the
    // limit, and the key is refused before a request is sent.
    const std::string long_key(255, 'k');
    const Case cases[] = {
        {two_keys, {".b.c", "1"}, "Error: the key '.b.c' does not allow writes.\n", 1},
        {two_keys, {".none"}, "Error: Key '.none' is not found.\n", 1},
        {two_keys, {long_key}, "Error: proc key exceeds limit of 255 characters.\n", 0},
        {R"({".i": {"type": 2, "mode": 256, "value": 1, "length": 8}})",
         {".i"},
         "Error: ioctl claims size of 8 but type 2.\n",
         1},
        {R"({".u": {"type": 9, "mode": 256}})",
         {".u"},
         "Error: Unknown type 9 returned by ioctl.\n",
         1},
        // A number for a text key is refused rather than silently not written.
        {R"({".t": {"type": 6, "mode": 384, "data": "abc"}})",
         {".t", "5"},
         "Error: the key '.t' does not take a numeric value.\n",
         1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.err);
        keys(c.keys);
        sim("log " + dir() + " clear");
        const Outcome o = keys_run(c.args);
        EXPECT_EQ(o.status, 1);
        EXPECT_EQ(o.out, "");
        EXPECT_EQ(o.err, c.err);
        // The count shows where a case stops: 0 means before the driver was asked, 1 means after
        // the query and before a read or write.
        EXPECT_EQ(logged(proc_key), c.proc_key_requests);
    }
}

TEST_F(QimProcKeys, FailingReadAfterTheQuery) {
    keys(two_keys);
    // Skipping one request lets the query through, so the error hits the read that follows.
    sim("fault " + dir() + " --skip 1 " + proc_key + " EIO");
    const Outcome o = keys_run({".a"});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, "Error: '/dev/zcd0' the device returned ioctl error 5.\n");
}

TEST_F(QimProcKeys, DataIsBoundByTheLengthWhateverSizeTheDriverClaims) {
    // The driver claims 4096 bytes but hands over five: the read offers room for five and
    // prints five.
    keys(R"({".t": {"type": 6, "mode": 256, "data": "hello", "size": 4096}})");
    sim("log " + dir() + " clear");
    const Outcome o = keys_run({".t"});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, "hello\n");
    // The query carries no data; the read carries 5 bytes, the length of "hello", and not the
    // claimed 4096.
    EXPECT_EQ(data_lengths(), (std::vector<size_t>{0, 5}));
}

TEST_F(QimProcKeys, ChildWalkStaysInsideNamesWithoutTerminator) {
    // A root whose last child name has no terminator.
    keys(R"({"": {"type": 5, "mode": 256, "data": ".a\u0000.b.c"},)"
         R"( ".a": {"type": 3, "mode": 256, "value": 7}, ".b.c": {"type": 3, "value": 9}})");
    const std::string dashes(79, '-');
    const Outcome o = keys_run({"-a"});
    EXPECT_EQ(o.status, 0);
    // Both children are found, although the name data ends directly after .b.c. A walk that relied
    // on a terminator would run past the end there.
    EXPECT_EQ(o.out, dashes + "\na\n7\n" + dashes + "\nb/c\n9\n\n");
}

TEST_F(QimProcKeys, RawTextAndVerboseText) {
    keys(R"({".t": {"type": 7, "mode": 256, "data": "x/y\u0000z"}})");
    Outcome o = keys_run({"-b", ".t"});
    // The explicit length 5 is needed because the text contains a zero byte. With -b the bytes
    // come out unchanged and without an added newline.
    EXPECT_EQ(o.out, std::string("x/y\0z", 5));
    o = keys_run({"-V", "t"});
    // Verbose output turns the zero byte into a newline and ends with one more. The size of 5
    // still counts the raw bytes.
    EXPECT_EQ(o.out, "/t R SEQFILE\nsize=5\nmode=256\nx/y\nz\n");
}

TEST_F(QimProcKeys, RawOutputThatCannotBeWrittenFails) {
    keys(R"({".t": {"type": 6, "mode": 256, "data": "text"}})");
    // The argument after the script becomes $0, here the path of the utility. With exec it
    // replaces the shell, so the status is its own.
    const Outcome o = run("/bin/sh", {"-c", "exec \"$0\" -b .t > /dev/full",
                                      utility_test::program_path("qim-proc-keys")});
    EXPECT_EQ(o.status, 1);
    // In the 32-bit build the loader of the 64-bit shell notes that it skips the shim.
    std::string err = o.err;
    if (err.rfind("ERROR: ld.so: ", 0) == 0) {
        err.erase(0, err.find('\n') + 1);
    }
    EXPECT_EQ(err, "write failed\n");
}

TEST_F(QimProcKeys, CommandLineAndMissingDevice) {
    Outcome o = keys_run({"-z"});
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.out, "");
    EXPECT_NE(o.err.find("usage: qim-proc-keys [<proc key>] [<proc value>]\n"), std::string::npos);
    o = keys_run({"-h"});
    EXPECT_EQ(o.status, 0);
    EXPECT_NE(o.out.find("If no key is provided, the entire key space is dumped.\n\n"),
              std::string::npos);
    o = keys_run({"-v"});
    EXPECT_EQ(o.status, 0);
    // The first newline is also the last character, so the version is a single line.
    EXPECT_EQ(o.out.find('\n'), o.out.size() - 1) << o.out;
    EXPECT_TRUE(std::regex_search(o.out, utility_test::identification_pattern()));

    // With no cards left there is no control device to open, so even a valid key fails.
    init(0);
    o = keys_run({".a"});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "Error: could not open control device\n");
}

}  // namespace
