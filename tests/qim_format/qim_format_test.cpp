// qim-format end to end: options and their refusals, the per-device report, the prompts
// answered from standard input, quiet mode, several devices, the validation's refusals with
// their messages and exit statuses, a stop signal, and what the next process sees.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdint>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "utility_run.hpp"

namespace utility_test {
namespace {

// Drives the format utility through its whole course: parsing options, validating the device,
// asking for confirmation, sending the format request and reporting the result. Tests shape the
// simulated cards, feed typed answers or a signal, then compare status and text with the requests
// in the log. The log is what proves whether a format was really asked for, since a refused or
// declined run must leave no format request there. It accumulates over the runs of a test until
// init() builds a new state directory, so the expected counts depend on the runs before them.
constexpr const char *format_query = "0xc038684a";  // 'h'74
constexpr const char *format_req = "0xc038684b";    // 'h'75

const char *const details =
    "\nAdditional details about the error may be found in system logs. Please see "
    "documentation or contact support for further assistance.\n";
const char *const destroy_warning =
    "\nWARNING: Formatting will destroy any existing data on the device!\n";
const char *const nv_warning =
    "\nWARNING: NV data scan was skipped during driver load.\n"
    "         Formatting now will erase NV data and void the warranty!\n";
// No newline ends the prompt, and typed answers are not echoed into the captured output. Whatever
// the program prints next therefore follows directly, as in the prompt followed by "Aborted.".
const char *const prompt = "Do you wish to continue [y/n]? ";

// The little-endian field at OFFSET of a logged record given as hex text.
std::uint64_t field(const std::string &hex, std::size_t offset, std::size_t width) {
    // Two hex digits make a byte, hence the doubled index. The bytes 00 02 00 00 give 0x02 << 8 =
    // 512. A width above 8 would shift past the 64-bit value, and a field beyond the end of the
    // text makes substr or stoull throw.
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < width; ++i) {
        v |= std::stoull(hex.substr(2 * (offset + i), 2), nullptr, 16) << (8 * i);
    }
    return v;
}

// A standard input of typed answers.
Feed answers(const std::string &typed) {
    // Only the typed text is filled in; the signals keep their default.
    Feed feed;
    feed.input = typed;
    return feed;
}

bool contains(const std::string &text, const std::string &part) {
    return text.find(part) != std::string::npos;
}

int occurrences(const std::string &text, const std::string &part) {
    int n = 0;
    // The search moves on by one character, so overlapping matches count: "aa" occurs twice in
    // "aaa".
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++n;
    }
    return n;
}

// The helpers must be public for the lambdas in the validation table. A TEST_F body belongs to a
// class derived from this one, and C++ refuses it protected access through a plain QimFormat
// reference.
class QimFormat : public UtilityRun {
  public:
    // For the cases of the tables, which shape the state through a reference.
    using UtilityRun::card;
    using UtilityRun::set;
    using UtilityRun::state;

  protected:
    // The base must run first, because it creates the state directory that the other two calls
    // write to. A test that calls init() again loses both settings and has to restore the ones it
    // needs.
    void SetUp() override {
        UtilityRun::SetUp();
        state(0, "detached");
        // A default size the tests can reckon with.
        card(0, "format.factory_size", "200000000000");
    }

    // The sector size and sector count of the last format request.
    std::pair<std::uint64_t, std::uint64_t> last_format() const {
        const std::vector<std::string> sent = logged_inputs(format_req);
        if (sent.empty()) {
            // ASSERT macros return void and cannot be used in a function with a result. The
            // failure is recorded by hand, and the zeros spare the caller a back() on an empty
            // vector.
            ADD_FAILURE() << "no format request";
            return {0, 0};
        }
        // The sector size fills bytes 0 to 3 of the record and the sector count bytes 16 to 23.
        return {field(sent.back(), 0, 4), field(sent.back(), 16, 8)};
    }
};

TEST_F(QimFormat, CommandLinesRefusedBeforeAnyDriverRequest) {
    struct Case {
        std::vector<std::string> args;
        int status;
        const char *err;  // part of standard error
    };
    // 4294967808 is 2^32 + 512. Cut down to 32 bits it would become the valid size 512, so this
    // row shows that the range is checked on the full value. Naming both -s and -o ends with
    // status 1, unlike the other refusals here, which end with 2.
    const Case cases[] = {
        {{}, 2, "usage: qim-format [options] <device>\n"},
        {{"-y"}, 2, "usage: qim-format [options] <device>\n"},
        {{"-s", "10G", "-o", "20G", "/dev/zcd0"},
         1,
         "Error: Only one of -o and/or -s may be used at a time.\n"},
        {{"-s", "0G", "/dev/zcd0"}, 2, "Invalid argument '0G' for -s."},
        {{"-s", "10", "/dev/zcd0"}, 2, "Did you specify units?"},
        {{"-s", "10X", "/dev/zcd0"},
         2,
         "Argument -s has invalid units 'X'. Must be one of 'B','K','M','G','T','P','%'\n"
         "    (Bytes, Kilobytes, Megabytes, Gigabytes, Terabytes, Petabytes, Percent)\n"},
        // A parameter store size is read like a format size: units required.
        {{"-p", "4096", "/dev/zcd0"},
         2,
         "Invalid parameter '-p 4096'.\n  Did you specify units?\n"},
        {{"--paramstore=4096", "/dev/zcd0"}, 2, "Invalid parameter '-p 4096'.\n"},
        {{"-b", "4294967808", "/dev/zcd0"}, 2, "Invalid argument '4294967808' for -b."},
        {{"-t", "x", "/dev/zcd0"}, 2, "usage: qim-format [options] <device>\n"},
        {{"-k", "/dev/zcd0"}, 2, "usage: qim-format [options] <device>\n"},
    };
    for (const Case &c : cases) {
        // A "y" is waiting on standard input, so a command line accepted by mistake would not stop
        // at the confirmation but go on to the driver and show up in the log.
        const Outcome o = run("qim-format", c.args, answers("y\n"));
        EXPECT_EQ(o.status, c.status) << o.err;
        EXPECT_TRUE(contains(o.err, c.err)) << o.err;
    }
    // Checked once after the loop: the log covers all the rows, so zero means that none of them
    // reached the driver.
    EXPECT_EQ(logged(format_query), 0);
    EXPECT_EQ(logged(format_req), 0);
}

TEST_F(QimFormat, HelpAndVersion) {
    const Outcome help = run("qim-format", {"-h"});
    EXPECT_EQ(help.status, 0);
    const std::string usage =
        "usage: qim-format [options] <device>\n"
        "    [B,K,M,G,T,P,%] are <u>nits: Bytes, KBytes, MBytes, GBytes, TBytes, PBytes and "
        "percent.\n"
        "  Options: \n"
        "   -b, --block-size <size>[B,K]  Set the block (sector) size, in Bytes or KiBytes "
        "(base 2).\n"
        "   -s, --device-size <size>[<u>] Size to format device where max size is default "
        "capacity.\n"
        "   -o, --overformat <size>[<u>]  Overformat device size where max size is maximum "
        "physical capacity.\n"
        "   -P, --enable-persistent-trim  Make persistent trim feature available on the "
        "device.\n"
        "   -R, --slow-rescan             Disable fast rescan on unclean shutdown to reclaim "
        "some capacity.\n"
        "   -f, --force                   Force formatting outside standard limits.\n"
        "   -q, --quiet                   Quiet mode - do not print progress.\n"
        "   -y, --yes                     Auto answer 'yes' to all confirmation requests.\n"
        "   -v, --version                 Print version information.\n"
        "   -h, --help                    Print the help menu.\n";
    // After the banner line.
    const auto banner_end = help.out.find('\n');
    // Without this stop, npos + 1 would wrap to 0 and the whole output would be compared with the
    // usage text.
    ASSERT_NE(banner_end, std::string::npos);
    EXPECT_EQ(help.out.substr(banner_end + 1), usage);
    const Outcome version = run("qim-format", {"-v"});
    EXPECT_EQ(version.status, 0);
    // The version goes to standard error, while the help text above is read from standard output.
    // A pattern is used because the hex part of the identification is not fixed here.
    EXPECT_TRUE(std::regex_search(version.err, identification_pattern())) << version.err;
}

TEST_F(QimFormat, SizesWithUnitsAndPercent) {
    struct Case {
        std::vector<std::string> args;
        std::uint64_t bytes;
        const char *report;
    };
    // Units are decimal: 100G is 100 * 10^9 bytes, which is 93.13 when divided by 2^30. The
    // percentage is taken of the default size, so 50% of 200 GB gives the same result. The last
    // row runs after a 150 GB format and still expects 200 GB, so leaving out the size means the
    // card's default, not its current format.
    const Case cases[] = {
        {{"-s", "100G"}, 100'000'000'000, "  Block device of size 100.00GBytes (93.13GiBytes).\n"},
        {{"-s", "50%"}, 100'000'000'000, "  Block device of size 100.00GBytes (93.13GiBytes).\n"},
        {{"-s", "150000M"},
         150'000'000'000,
         "  Block device of size 150.00GBytes (139.70GiBytes).\n"},
        {{}, 200'000'000'000, "  Block device of size 200.00GBytes (186.26GiBytes).\n"},
    };
    for (const Case &c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"-y", "/dev/zcd0"});
        const Outcome o = run("qim-format", args);
        ASSERT_EQ(o.status, 0) << o.err;
        EXPECT_TRUE(contains(o.out, "\n/dev/zcd0: Creating block device.\n" +
                                        std::string(c.report) +
                                        "  Using default block (sector) size of 512 bytes.\n"))
            << o.out;
        EXPECT_TRUE(contains(o.out, " /dev/zcd0 - format successful.\n")) << o.out;
        const auto [sector, count] = last_format();
        EXPECT_EQ(sector, 512u);
        // For 100 GB this is 195312500 sectors. The sizes in the table all divide evenly by 512.
        EXPECT_EQ(count, c.bytes / 512);
    }
}

TEST_F(QimFormat, SectorSizeInBytesOrKibibytes) {
    // The card takes only 512-byte sectors, so 4096 bytes, however written, is refused.
    for (const char *size : {"4K", "4096"}) {
        const Outcome o = run("qim-format", {"-b", size, "-y", "/dev/zcd0"});
        EXPECT_EQ(o.status, 2) << size;
        EXPECT_TRUE(contains(o.err,
                             "Sector size 4096 bytes is out of range.  Sector size must "
                             "be between 512 and 512 bytes."))
            << o.err;
    }
    const Outcome o = run("qim-format", {"-b", "512", "-y", "/dev/zcd0"});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_TRUE(contains(o.out, "  Using block (sector) size of 512 bytes.\n")) << o.out;
    // The count covers all three runs, so it also shows that the two refused sizes sent no format
    // request.
    EXPECT_EQ(logged(format_req), 1);
}

TEST_F(QimFormat, FinalConfirmationFromStandardInput) {
    struct Case {
        const char *input;
        int status;
        int formats;
    };
    // Status 9 means the user declined. An answer that is neither yes nor no is passed over and
    // the next line is read, and a capital Y is accepted.
    const Case cases[] = {{"y\n", 0, 1}, {"n\n", 9, 0}, {"", 9, 0}, {"maybe\nY\n", 0, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.input);
        // A new state directory also starts a new log, so the count below belongs to this row
        // alone. It discards what SetUp() did, which is why the card is detached again.
        init(-1);
        state(0, "detached");
        const Outcome o = run("qim-format", {"/dev/zcd0"}, answers(c.input));
        EXPECT_EQ(o.status, c.status) << o.err;
        EXPECT_TRUE(contains(o.out, std::string(destroy_warning) + prompt)) << o.out;
        // Comparing two booleans checks both directions: the abort text must be there when the
        // status is 9 and must be missing otherwise.
        EXPECT_EQ(contains(o.out, std::string(prompt) + "Aborted.\n"), c.status == 9) << o.out;
        EXPECT_EQ(logged(format_req), c.formats);
    }
}

TEST_F(QimFormat, LowReserveIsAskedAboutPerDevice) {
    // The card's own default size, for which this reserve answer is a low one.
    init(-1);
    state(0, "detached");
    card(0, "reserve", R"({"packets_available":455000000})");
    // Declining here drops the device and is not an abort: the status is 0, not 9, and the final
    // warning about destroying data is not reached.
    const Outcome no = run("qim-format", {"/dev/zcd0"}, answers("n\n"));
    EXPECT_EQ(no.status, 0) << no.err;
    EXPECT_TRUE(contains(no.out,
                         "\nWARNING /dev/zcd0: Formatting with these settings will "
                         "result in a low reserve\n   space of "))
        << no.out;
    EXPECT_TRUE(contains(no.out,
                         "   format size or larger sector size is recommended to "
                         "correct this issue.\n" +
                             std::string(prompt)))
        << no.out;
    EXPECT_FALSE(contains(no.out, destroy_warning));
    EXPECT_EQ(logged(format_req), 0);

    // The first answer accepts the low reserve and the second the final confirmation. The earlier
    // run sent nothing, so the log then holds exactly one request.
    const Outcome yes = run("qim-format", {"/dev/zcd0"}, answers("y\ny\n"));
    EXPECT_EQ(yes.status, 0) << yes.err;
    EXPECT_EQ(logged(format_req), 1);
}

TEST_F(QimFormat, SparseAndOverformatNotes) {
    // Half of the default 200 GB is requested, which brings up the note about the larger possible
    // size. Two answers are supplied, as the device's own question comes before the final
    // confirmation.
    const Outcome sparse = run("qim-format", {"-e", "-s", "100G", "/dev/zcd0"}, answers("y\ny\n"));
    EXPECT_EQ(sparse.status, 0) << sparse.err;
    EXPECT_TRUE(contains(sparse.out,
                         "  Formatting to 100.000 GBytes. Maximum formattable size "
                         "is 200.000 GBytes.\n"))
        << sparse.out;
    // The byte at offset 45 of the request must hold 2 for this run.
    EXPECT_EQ(field(logged_inputs(format_req).back(), 45, 1), 2u);

    // Gives the card a ceiling of 300 GB, so that 250 GB lies above the default of 200 but still
    // within what -o may ask for.
    card(0, "format.overformat_max", "300000000000");
    const Outcome over = run("qim-format", {"-o", "250G", "/dev/zcd0"}, answers("n\n"));
    EXPECT_EQ(over.status, 0) << over.err;
    EXPECT_TRUE(contains(over.out,
                         "\nNote /dev/zcd0: Formatting to greater than default "
                         "capacity.\n"))
        << over.out;
    EXPECT_TRUE(contains(over.out,
                         "  Formatting to 250.000 GBytes. Maximum device capacity is "
                         "300.000 GBytes.\n"))
        << over.out;
    // Still the one request from the sparse run: declining the note sent none.
    EXPECT_EQ(logged(format_req), 1);
}

TEST_F(QimFormat, QuietModePrintsNothingOnSuccess) {
    const Outcome o = run("qim-format", {"-q", "-y", "/dev/zcd0"});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, "");
    // With nothing printed, the log is the evidence that the format took place.
    EXPECT_EQ(logged(format_req), 1);
}

TEST_F(QimFormat, DeprecatedFastRescanWarnsUnlessQuietCameFirst) {
    const std::string warning =
        "\nWarning: The fast-rescan option is deprecated and is now default behavior.\n\n";
    // Options act in the order they are given. A -q before -r is already in force when the warning
    // would be printed; after -r it comes too late for the warning but still silences the rest of
    // the run.
    const Outcome quiet_first = run("qim-format", {"-q", "-r", "-y", "/dev/zcd0"});
    EXPECT_EQ(quiet_first.out, "");
    const Outcome quiet_after = run("qim-format", {"-r", "-q", "-y", "/dev/zcd0"});
    EXPECT_EQ(quiet_after.out, warning);
    EXPECT_EQ(quiet_after.status, 0);
}

TEST_F(QimFormat, OptionalParameterStoreSizeMustBeAttached) {
    // The long option takes its value only after an equals sign, as optional arguments do in
    // getopt_long. The short -p differs: the refusal table passes it a separate value.
    const Outcome attached = run("qim-format", {"--paramstore=1M", "-y", "/dev/zcd0"});
    EXPECT_EQ(attached.status, 0) << attached.err;
    EXPECT_TRUE(contains(attached.out, "  Reserving ")) << attached.out;
    // The reserved size travels in the query as well, in the eight bytes from offset 16.
    EXPECT_NE(field(logged_inputs(format_query).back(), 16, 8), 0u);

    // Apart, the size is the first device operand.
    const Outcome apart = run("qim-format", {"--paramstore", "1M", "-y", "/dev/zcd0"});
    EXPECT_NE(apart.status, 0);
    EXPECT_TRUE(contains(apart.err, "\n1M: Error detected.")) << apart.err;
}

TEST_F(QimFormat, SeveralDevicesEachWithItsOwnDefaults) {
    // SetUp() detaches only card 0, so the second card has to be prepared here.
    state(1, "detached");
    const Outcome o = run("qim-format", {"-y", "/dev/zcd0", "/dev/zcd1"});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_TRUE(contains(o.out, "\n/dev/zcd0: Creating block device.\n")) << o.out;
    EXPECT_TRUE(contains(o.out, "\n/dev/zcd1: Creating block device.\n")) << o.out;
    EXPECT_EQ(occurrences(o.out, "  Using default block (sector) size of 512 bytes.\n"), 2);
    // Progress is redrawn with backspaces, so the raw output holds all the intermediate figures.
    // Rendering it first leaves the final line to compare.
    EXPECT_TRUE(contains(rendered(o.out), "/dev/zcd0: 100% | /dev/zcd1: 100%")) << o.out;
    EXPECT_TRUE(contains(o.out,
                         " /dev/zcd0 - format successful.\n /dev/zcd1 - format "
                         "successful.\n"));
    EXPECT_EQ(logged(format_req), 2);
}

TEST_F(QimFormat, OneRefusedDeviceDoesNotStopTheOthers) {
    state(1, "detached");
    state(2, "attached");
    // The refused device is named first, so the run has to carry on past the failure to reach the
    // second one. The final status is still that of the refusal, 7, although the other format
    // succeeded.
    const Outcome o = run("qim-format", {"-y", "/dev/zcd2", "/dev/zcd1"});
    EXPECT_EQ(o.status, 7);
    EXPECT_TRUE(contains(o.err, "\n/dev/zcd2: Error detected. The device is not detached.\n"));
    EXPECT_TRUE(contains(o.err,
                         "\nError: Format on '/dev/zcd2' requires the device to be "
                         "detached.\n" +
                             std::string(details)))
        << o.err;
    EXPECT_TRUE(contains(o.out, " /dev/zcd1 - format successful.\n")) << o.out;
    EXPECT_EQ(logged(format_req), 1);
}

TEST_F(QimFormat, ValidationRefusalsWithTheirStatus) {
    struct Case {
        const char *name;
        std::function<void(QimFormat &)> shape;
        std::vector<std::string> args;
        int status;
        const char *message;
    };
    // A row upsets one condition on a card that is otherwise fit to format, so the message can be
    // tied to that cause. 999M is 999000000 bytes, just under the gigabyte minimum, and 512 is not
    // a multiple of the required 1024.
    const Case cases[] = {
        {"attached",
         [](QimFormat &t) { t.state(0, "attached"); },
         {},
         7,
         "\nError: Format on '/dev/zcd0' requires the device to be detached.\n"},
        {"minimal mode",
         [](QimFormat &t) { t.state(0, "minimal"); },
         {},
         1,
         "Device is not in a valid state to handle request."},
        {"size above the default",
         [](QimFormat &) {},
         {"-s", "300G"},
         2,
         "Proposed format size 300.000 GBytes is larger than the default size 200.000 GBytes."},
        {"below a gigabyte",
         [](QimFormat &) {},
         {"-s", "999M"},
         2,
         "Minimum format size is 1 GByte."},
        {"sector size out of range",
         [](QimFormat &) {},
         {"-b", "1K"},
         2,
         "Sector size 1024 bytes is out of range."},
        {"multiplier not met",
         [](QimFormat &t) { t.card(0, "channel_info", R"({"sector_multiplier":1024})"); },
         {},
         2,
         "Sector size 512 bytes does not match required multiplier 1024."},
        {"no persistent LEB map",
         [](QimFormat &t) { t.set("driver.leb_map_present", "0"); },
         {},
         6,
         "Device does not have a persistent LEB map."},
        {"NV-data scan skipped",
         [](QimFormat &t) { t.card(0, "nv_flags", R"({"scan_skipped":1})"); },
         {},
         1,
         "The NV-data scan was skipped during ZARN driver load."},
        {"no reserve left",
         [](QimFormat &t) { t.card(0, "reserve", R"({"packets_available":0})"); },
         {},
         1,
         "Not enough reserve space available"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Starting over keeps one row's change, such as the missing LEB map, from causing the next
        // row's refusal. The settings of SetUp() are repeated because init() wipes them.
        init(-1);
        state(0, "detached");
        card(0, "format.factory_size", "200000000000");
        // Must come after the reset above, since some rows overwrite the detached state that was
        // just set.
        c.shape(*this);
        std::vector<std::string> args = c.args;
        // With -y no question can hold the program back, so a refusal here comes from validation
        // and not from an unanswered prompt.
        args.insert(args.end(), {"-y", "/dev/zcd0"});
        const Outcome o = run("qim-format", args);
        EXPECT_EQ(o.status, c.status) << o.err;
        EXPECT_TRUE(contains(o.err, "\n/dev/zcd0: Error detected. ")) << o.err;
        EXPECT_TRUE(contains(o.err, c.message)) << o.err;
        EXPECT_TRUE(contains(o.err, details)) << o.err;
        EXPECT_EQ(logged(format_req), 0);
    }
}

TEST_F(QimFormat, SkippedNvScanIsWarnedAboutWhenForced) {
    card(0, "nv_flags", R"({"scan_skipped":1})");
    // Without -f the skipped scan is an outright refusal, as the validation table shows. With it
    // the refusal becomes a second question after the usual one, so "y" then "n" passes the first
    // and aborts at the second.
    const Outcome o = run("qim-format", {"-f", "/dev/zcd0"}, answers("y\nn\n"));
    EXPECT_EQ(o.status, 9) << o.err;
    EXPECT_TRUE(
        contains(o.out, std::string(destroy_warning) + prompt + nv_warning + prompt + "Aborted.\n"))
        << o.out;
    EXPECT_EQ(logged(format_req), 0);

    const Outcome agreed = run("qim-format", {"-f", "/dev/zcd0"}, answers("y\ny\n"));
    EXPECT_EQ(agreed.status, 0) << agreed.err;
    // Once both questions are agreed to, the byte at offset 42 of the request must be 1.
    EXPECT_EQ(field(logged_inputs(format_req).back(), 42, 1), 1u);
}

TEST_F(QimFormat, DriverFailureOfTheRun) {
    // The fault is on the format request and not on the query before it, so validation passes and
    // the error arises in the format itself. The default count of 1 is enough for a single device.
    fault(0, format_req, "EIO");
    const Outcome o = run("qim-format", {"-y", "/dev/zcd0"});
    EXPECT_EQ(o.status, 1);
    EXPECT_TRUE(contains(o.err, "\nError: Device '/dev/zcd0' had an error while formatting: "))
        << o.err;
    EXPECT_TRUE(contains(o.err,
                         "\nThe qim-sure-erase utility may help recover from some format "
                         "errors.\n" +
                             std::string(details)))
        << o.err;
}

TEST_F(QimFormat, StopSignalOnlyAsksToWait) {
    // A format long enough for the signal to arrive while it runs.
    card(0, "transition_polls", "1000");
    // The signal is paired with the text it waits for, so it is sent once the program has printed
    // its warning and not at a guessed moment.
    const Outcome o = run("qim-format", {"-y", "/dev/zcd0"},
                          {"", {{SIGINT, "WARNING: Do not interrupt the formatting!"}}});
    // Status 0 and the success line show that the interrupt did not end the run, and the single
    // note that it was answered once.
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(occurrences(o.out, "\nPlease wait for device format to finish.\n"), 1) << o.out;
    EXPECT_TRUE(contains(o.out, " /dev/zcd0 - format successful.\n"));
}

TEST_F(QimFormat, NextProcessSeesTheNewFormat) {
    const Outcome before = run("qim-status", {"/dev/zcd0"});
    ASSERT_EQ(before.status, 0) << before.err;
    // Rules out a card that already has this size; otherwise the match after the format would
    // prove nothing.
    ASSERT_FALSE(contains(before.out, "\t100.00 GBytes device size\n")) << before.out;
    ASSERT_EQ(run("qim-format", {"-s", "100G", "-y", "/dev/zcd0"}).status, 0);
    // A separate process reads the size back, so the new format must have been kept in the state
    // directory and not just in the formatting process.
    const Outcome after = run("qim-status", {"/dev/zcd0"});
    EXPECT_TRUE(contains(after.out, "\t100.00 GBytes device size\n")) << after.out;
}

}  // namespace
}  // namespace utility_test
