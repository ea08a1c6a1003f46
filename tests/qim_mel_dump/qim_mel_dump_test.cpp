// qim-mel-dump end to end under the simulator: usage and command-line errors, the output
// file, a device that cannot be opened, the saved log as a standard XML parser reads it, a
// log that does not convert, and the hidden LEB map.
#include <cstdlib>
#include <fstream>

#include "../mel/log_builder.hpp"
#include "utility_run.hpp"

namespace utility_test {
namespace {

// The part of the help text that is the same for every build; usage() puts the title line with the
// version in front of it.
const char *const usage_body =
    "   Reads the media event log out of the device.\n"
    "usage: qim-mel-dump [Options] <device-node> [file]\n\n"
    "  <device-node>: Valdrum control node, e.g. /dev/zcd0.\n"
    "  [file]:        name of the output file to generate.\n"
    "Options:\n"
    "   -v, --version       Print version information\n"
    "   -h, --help          Print this help\n";

class QimMelDump : public UtilityRun {
  protected:
    // Builds the expected help around the version that a separate -v run reports, so no version
    // number is fixed in the tests. That run prints it on stderr with a closing newline, and the
    // substr drops this last character before the text goes inside the parentheses.
    std::string usage() {
        const Outcome version = run("qim-mel-dump", {"-v"});
        return "Trelvan qim-mel-dump utility (" + version.err.substr(0, version.err.size() - 1) +
               ")\n" + usage_body;
    }
    // Hands the bytes to card 0 as a JSON string of hex digits, hence the extra quotes. Call it
    // before run(), so that the utility finds this log.
    void log(const std::vector<uint8_t> &bytes) {
        card(0, "mel_log", "\"" + mel_test::hex(bytes) + "\"");
    }
};

TEST_F(QimMelDump, HelpAndCommandLineErrors) {
    const Outcome help = run("qim-mel-dump", {"-h"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out, usage());
    EXPECT_EQ(help.err, "");

    const Outcome none = run("qim-mel-dump", {});
    EXPECT_EQ(none.status, 2);
    EXPECT_EQ(none.err, "Wrong number of arguments\n\n" + usage());

    const Outcome bad = run("qim-mel-dump", {"-z", "/dev/zcd0"});
    EXPECT_EQ(bad.status, 2);
    EXPECT_EQ(bad.out, "");
    // The first line comes from getopt, which names the program by argv[0], so the full path is
    // expected here.
    EXPECT_EQ(bad.err, program_path("qim-mel-dump") + ": invalid option -- 'z'\n" +
                           "Invalid option ?\n" + usage());
}

TEST_F(QimMelDump, OutputFileThatCannotBeCreated) {
    const Outcome o = run("qim-mel-dump", {"/dev/zcd0", dir() + "/missing/log.xml"});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "Error: Unable to create file for writing: No such file or directory");
    // This is the log query, the same request that LogThatCannotBeRead makes fail. A count of zero
    // shows that the output file is opened before the log is read.
    EXPECT_EQ(logged("0xc008680e"), 0);
}

TEST_F(QimMelDump, OutputThatCannotBeWrittenFails) {
    // A full disk: the log is lost, so the run must not pass for a success.
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"/dev/zcd0", "/dev/full"},
          std::vector<std::string>{"-m", "/dev/zcd0", "/dev/full"}}) {
        SCOPED_TRACE(args[0]);
        // /dev/full can be opened but refuses data with ENOSPC, so the error appears only when
        // output is written or flushed. Both the XML path and the -m path have to notice it.
        const Outcome o = run("qim-mel-dump", args);
        EXPECT_EQ(o.status, 1);
        EXPECT_EQ(o.err, "Error: Unable to write the output: No space left on device\n");
    }
}

TEST_F(QimMelDump, DeviceThatCannotBeOpened) {
    const std::string file = dir() + "/log.xml";
    const Outcome o = run("qim-mel-dump", {"/dev/zcd9", file});
    EXPECT_EQ(o.status, 3);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, "Error: Unable to open /dev/zcd9: Device not found.\n");
    EXPECT_EQ(slurp(file), "") << "created before the library starts, left empty";
}

TEST_F(QimMelDump, WritesTheLogIntoTheFileAsWellFormedXml) {
    // The LEB field holds 0xFFFF and the expected event has no leb attribute, while the 12 in
    // WholeTextOfASmallLog is printed. The u32 of 1 is the number of chip and peb pairs that
    // follow.
    log(mel_test::log_builder(3, "KV1411Z0101")
            .entity(0, 5)
            .u16(0xFFFF)
            .text8("a<b&\"c")
            .text8("worn")
            .u32(1)
            .u16(3)
            .u16(4)
            .entity(2, 4)
            .bytes());
    const std::string file = dir() + "/log.xml";
    const Outcome o = run("qim-mel-dump", {"/dev/zcd0", file});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, "");
    const std::string xml = slurp(file);
    // The tool attribute stands in single quotes and the reason in double quotes, yet the double
    // quote inside the tool text is still escaped.
    EXPECT_NE(xml.find("\n    <event type=\"explicit retirement\" tool='a&lt;b&amp;&quot;c' "
                       "reason=\"worn\" injected=\"true\">\n"
                       "        <failure chip=\"3\" peb=\"4\" />\n"),
              std::string::npos)
        << xml;
    // The parser raises an exception on malformed XML and Python then exits with 1, as it does for
    // a wrong serial. A status of 0 therefore proves both points. The script sits in single quotes
    // for the shell, so it uses double quotes itself.
    const std::string check =
        "python3 -c 'import sys, xml.dom.minidom; d = xml.dom.minidom.parse(sys.argv[1]); "
        "sys.exit(0 if d.documentElement.getAttribute(\"serial\") == \"KV1411Z0101\" else 1)' " +
        file;
    EXPECT_EQ(std::system(check.c_str()), 0) << xml;

    const Outcome to_stdout = run("qim-mel-dump", {"/dev/zcd0"});
    EXPECT_EQ(to_stdout.status, 0);
    EXPECT_EQ(to_stdout.out, xml);
}

TEST_F(QimMelDump, WholeTextOfASmallLog) {
    // Version 0x01020304 splits into 1, 2, 3 and a count of 2^31 prints signed.
    log(mel_test::log_builder(0x01020304u, "S&1")
            .entity(0, 1)
            .u16(12)
            .u32(1)
            .u16(3)
            .u16(4)
            .u32(0x80000000u)
            .entity(2, 1)
            .u64(5)
            .entity(0, 4)
            .bytes());
    const Outcome o = run("qim-mel-dump", {"/dev/zcd0"});
    EXPECT_EQ(o.status, 0) << o.err;
    // The version attribute is the whole word in decimal, 0x01020304 = 16909060, so the low byte 4
    // shows up only there. The erase count follows the correction in the log but is an attribute
    // of the event, so the opening tag depends on entities that come later.
    EXPECT_EQ(o.out,
              "<?xml version=\"1.0\" ?>\n"
              "<media_event_log version=\"16909060\" major=\"1\" minor=\"2\" micro=\"3\" "
              "serial=\"S&amp;1\" pads=\"32\" planes=\"2\" banks=\"8\" blocks=\"2760\" "
              "program-time=\"1397001600\">\n"
              "    <event type=\"ecc correction\" leb=\"12\" erase_count=\"5\">\n"
              "        <correction count=\"-2147483648\" chip=\"3\" peb=\"4\" />\n"
              "    </event>\n"
              "    <event type=\"initialization failure\" />\n"
              "</media_event_log>\n");
}

TEST_F(QimMelDump, LogThatDoesNotConvertFails) {
    // The first event is valid and the second has its size forced to 0, a size that would not move
    // a parser forward. Stdout must stay empty, so the valid first event is not printed either.
    log(mel_test::log_builder().entity(0, 4).entity(0, 1).size(0).bytes());
    const Outcome o = run("qim-mel-dump", {"/dev/zcd0"});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err,
              "Invalid entity tag 0x1 size of 0 bytes in uzcd_mel_parse_log.\n"
              "Error: Failed to write MEL: Invalid input.\n");
}

TEST_F(QimMelDump, LogThatCannotBeRead) {
    fault(0, "0xc008680e", "EIO");
    const Outcome o = run("qim-mel-dump", {"/dev/zcd0"});
    EXPECT_NE(o.status, 0);
    EXPECT_EQ(o.out, "");
    // Comparing rfind(text, 0) with 0 tests for a prefix, which leaves the wording after "Failed
    // to read MEL: " open. The 5 in parentheses is EIO.
    EXPECT_EQ(o.err.rfind("unexpected TRELVAN_IOCTL_QUERY_MEL result -1 (5).\n"
                          "Error: Failed to read MEL: ",
                          0),
              0u)
        << o.err;
}

TEST_F(QimMelDump, MapOptionPrintsTheLebMap) {
    const Outcome o = run("qim-mel-dump", {"-m", "/dev/zcd0"});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(o.out.rfind("    Bank |   0", 0), 0u) << o.out.substr(0, 80);
    EXPECT_NE(o.out.find("\n     0   |"), std::string::npos);
    EXPECT_EQ(logged("0xc008680e"), 0) << "no event log is read";
}

}  // namespace
}  // namespace utility_test
