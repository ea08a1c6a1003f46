// The binary log's conversion into its XML form, over logs built byte by byte: what each
// entity becomes, the bounds of the walk over a faulty log, and the root lookup.
#include <gtest/gtest.h>
#include <tinyxml.h>

#include <string>
#include <vector>

#include "capture.hpp"
#include "log_builder.hpp"
#include "qim/driver/mel_log.hpp"

namespace {

using mel_test::log_builder;

// What one conversion leaves behind. xml is empty when the document got no root element, and it is
// filled for failed conversions too, so tests can see how far the walk came.
struct converted {
    int result;
    std::string xml;  // the root element, printed without indentation
    std::string diagnostics;
};

// Without indentation and line breaks, expected texts can be written as one string. Given a whole
// document, the result also includes the XML declaration.
std::string print(const TiXmlNode &node) {
    TiXmlPrinter printer;
    printer.SetIndent("");
    printer.SetLineBreak("");
    node.Accept(&printer);
    return printer.Str();
}

// The capture covers the parse alone, so diagnostics holds nothing but its messages. The root is
// printed whatever the result, because events converted before a fault stay in the document.
converted convert(std::vector<uint8_t> bytes) {
    mel_log log{std::move(bytes)};
    TiXmlDocument document;
    zarn::test::stream_capture err(stderr);
    const int result = uzcd_mel_parse_log(&document, &log);
    converted out{result, "", err.finish()};
    if (const TiXmlElement *root = document.FirstChildElement()) {
        out.xml = print(*root);
    }
    return out;
}

// The start tag is left open on purpose: a case adds " />" for a log without events, or goes
// through with_children() to close the tag around them. The values are those of log_builder's
// default header.
const std::string root_open =
    "<media_event_log version=\"3\" major=\"0\" minor=\"0\" micro=\"0\" serial=\"SER1\" "
    "pads=\"32\" planes=\"2\" banks=\"8\" blocks=\"2760\" program-time=\"1397001600\"";

std::string with_children(const std::string &children) {
    return root_open + ">" + children + "</media_event_log>";
}

// Put before a faulty entity, these show that the walk keeps earlier events. They take 4 bytes
// each, so the entity after them starts at offset 165 + 8 = 173.
const std::string two_events =
    "<event type=\"initialization failure\" /><event type=\"initialization failure\" />";

// The log with raw bytes appended and its total size grown to cover them.
std::vector<uint8_t> with_tail(std::vector<uint8_t> log, const std::vector<uint8_t> &tail) {
    // The first four bytes hold the total size, lowest byte first. Two bytes added to a log of 169
    // give 171, stored as AB 00 00 00. Without this update the tail would lie past the stated end
    // and the walk would not look at it.
    log.insert(log.end(), tail.begin(), tail.end());
    const auto total = static_cast<uint32_t>(log.size());
    for (int i = 0; i < 4; ++i) {
        log[i] = static_cast<uint8_t>(total >> (8 * i));
    }
    return log;
}

// name becomes part of the GoogleTest name, so it must be unique and limited to letters, digits
// and underscores.
struct parse_case {
    const char *name;
    std::vector<uint8_t> log;
    int result;
    std::string xml;
    std::string diagnostics;
};

std::vector<parse_case> parse_cases() {
    // One bit per chip, 32 to a word, lowest bit first. The two ends of the range are set: bit 0
    // of word 0 is chip 0, and bit 31 of word 14 is 14 * 32 + 31 = 479.
    std::vector<uint32_t> chip_map(15, 0);
    chip_map[0] = 1u;
    chip_map[14] = 1u << 31;
    log_builder retire;
    retire.entity(0, 2).u16(7).u32(0).entity(1, 2).u16(0);
    for (uint32_t word : chip_map) {
        retire.u32(word);
    }
    // An entity starts with a 4-byte tag and size, and the size counts those bytes. A size below 4
    // therefore ends the walk, as 0 would leave it on the same entity for ever. The tag's high
    // byte is the class: 0 event, 1 action, 2 info, 3 skipped, and 4 an error. Actions and info
    // attach to the latest event and fail without one. A repeated info value replaces the earlier
    // one, so timestamp 100 becomes 200. An entry count of 1000 over 6 bytes yields the one
    // complete 4-byte pair and still succeeds.
    return {
        {"HeaderOnly", log_builder().bytes(), 0, root_open + " />", ""},
        {"EccCorrectionPrintsCountsSigned",
         log_builder()
             .entity(0, 1)
             .u16(12)
             .u32(2)
             .u16(3)
             .u16(4)
             .u32(0x80000000u)
             .u16(479)
             .u16(1)
             .u32(5)
             .bytes(),
         0,
         with_children(
             "<event type=\"ecc correction\" leb=\"12\"><correction count=\"-2147483648\" "
             "chip=\"3\" peb=\"4\" /><correction count=\"5\" chip=\"479\" peb=\"1\" />"
             "</event>"),
         ""},
        {"ProgramFailureWithRemoveAction",
         log_builder().entity(0, 3).u16(9).u32(1).u16(2).u16(8).entity(1, 1).u16(9).bytes(), 0,
         with_children("<event type=\"program failure\" leb=\"9\"><failure chip=\"2\" peb=\"8\" />"
                       "<action type=\"remove\" leb=\"9\" /></event>"),
         ""},
        {"RetireChipsMapInChipOrder", retire.bytes(), 0,
         with_children("<event type=\"erase failure\" leb=\"7\"><action type=\"retire_chips\">"
                       "<part chip=\"0\" /><part chip=\"479\" /></action></event>"),
         ""},
        {"RetirementWithoutLebAndFullNames",
         log_builder()
             .entity(0, 5)
             .u16(0xFFFF)
             .text8("ABCDEFGH")
             .text8("worn")
             .u32(1)
             .u16(5)
             .u16(6)
             .bytes(),
         0,
         with_children("<event type=\"explicit retirement\" tool=\"ABCDEFGH\" reason=\"worn\">"
                       "<failure chip=\"5\" peb=\"6\" /></event>"),
         ""},
        {"FpgaUpsetTimestampReplacedByLaterInfo",
         log_builder()
             .entity(0, 6)
             .u32(100)
             .u32(0xEEEEEEEE)
             .u32(1)
             .u32(2)
             .u32(3)
             .entity(2, 3)
             .u64(200)
             .entity(2, 1)
             .u64(1ull << 63)
             .entity(2, 1)
             .u64(5)
             .entity(2, 2)
             .u64(6)
             .entity(2, 4)
             .entity(2, 9)
             .u64(1)
             .bytes(),
         0,
         with_children("<event type=\"FPGA upset\" timestamp=\"200\" SBEU_count=\"1\" "
                       "SBEU_fatal_count=\"2\" MBEU_count=\"3\" erase_count=\"5\" "
                       "written_bytes=\"6\" injected=\"true\" />"),
         ""},
        {"ErasecountOfTwoToThe63", log_builder().entity(0, 4).entity(2, 1).u64(1ull << 63).bytes(),
         0,
         with_children(
             "<event type=\"initialization failure\" erase_count=\"9223372036854775808\" />"),
         ""},
        {"UnknownEventKindAndActionKindAndSkippedClass",
         log_builder().entity(0, 9).u32(1).entity(1, 7).u16(1).entity(3, 1).u32(0).bytes(), 0,
         with_children("<event type=\"unknown\"><action /></event>"), ""},
        {"InfoBeforeAnyEvent", log_builder().entity(2, 1).u64(1).bytes(), -1, root_open + " />",
         "No containing event in parse_info.\n"},
        {"ActionBeforeAnyEvent", log_builder().entity(1, 1).u16(1).bytes(), -1, root_open + " />",
         "No containing event in parse_action.\n"},
        {"SizeZeroAfterTwoEvents",
         log_builder().entity(0, 4).entity(0, 4).entity(0, 2).size(0).u16(1).u32(0).bytes(), -1,
         with_children(two_events),
         "Invalid entity tag 0x2 size of 0 bytes in uzcd_mel_parse_log.\n"},
        {"SizeBelowFourEndsTheWalk",
         log_builder().entity(0, 4).entity(0, 4).entity(0, 1).size(3).u16(1).u32(0).bytes(), -1,
         with_children(two_events),
         "Invalid entity tag 0x1 size of 3 bytes in uzcd_mel_parse_log.\n"},
        {"UnknownClass", log_builder().entity(4, 1).bytes(), -1, root_open + " />",
         "Unknown entity tag 0x401 in uzcd_mel_parse_log.\n"},
        {"EntityPastTheTotalSize",
         log_builder().entity(0, 4).entity(0, 4).entity(0, 2).size(40).u16(1).u32(0).bytes(), -1,
         with_children(two_events),
         "Entity tag 0x2 of 40 bytes at offset 173 runs past the end of the log in "
         "uzcd_mel_parse_log.\n"},
        {"TruncatedEntityHeader", with_tail(log_builder().entity(0, 4).bytes(), {0, 0}), -1,
         with_children("<event type=\"initialization failure\" />"),
         "Truncated entity header of 2 bytes at offset 169 in uzcd_mel_parse_log.\n"},
        {"EntryCountBeyondTheEntity",
         log_builder().entity(0, 2).u16(1).u32(1000).u16(4).u16(5).u16(6).bytes(), 0,
         with_children("<event type=\"erase failure\" leb=\"1\"><failure chip=\"4\" peb=\"5\" />"
                       "</event>"),
         ""},
        {"EccEventShorterThanItsFixedFields", log_builder().entity(0, 1).u16(3).bytes(), 0,
         with_children("<event type=\"ecc correction\" leb=\"3\" />"), ""},
    };
}

// The parameterized tests are registered as Logs/ParseLog, so the plain TEST(ParseLog, ...) cases
// below can use the same name without clashing with this fixture.
class ParseLog : public ::testing::TestWithParam<parse_case> {};

TEST_P(ParseLog, ConvertsWithinBounds) {
    const parse_case &c = GetParam();
    const converted out = convert(c.log);
    EXPECT_EQ(out.result, c.result);
    EXPECT_EQ(out.xml, c.xml);
    EXPECT_EQ(out.diagnostics, c.diagnostics);
}

// The text is built one event at a time; it must be what printing the whole document gives,
// indented and on one line, and a log that does not convert gives no text and the same line.
TEST_P(ParseLog, TextIsThePrintedDocument) {
    const parse_case &c = GetParam();
    mel_log log{c.log};
    for (const bool indented : {true, false}) {
        SCOPED_TRACE(indented ? "indented" : "one line");
        // A fresh document for each round, because parsing into one that already has a log would
        // nest the new log inside the old.
        TiXmlDocument document;
        // The first parse prints the same diagnostics as the conversion under test. They are
        // swallowed here, and this capture is finished before the next one takes over stderr.
        zarn::test::stream_capture quiet(stderr);
        ASSERT_EQ(uzcd_mel_parse_log(&document, &log), c.result);
        (void)quiet.finish();
        TiXmlPrinter printer;
        if (!indented) {
            // Stream printing drops indentation and line breaks, which is the form that indented
            // == false asks for.
            printer.SetStreamPrinting();
        }
        document.Accept(&printer);
        // Starts non-empty so that a failed conversion is seen to clear the caller's string, and a
        // good one to replace its content instead of appending.
        std::string text = "left over";
        zarn::test::stream_capture err(stderr);
        const int result = mel_log_to_text(&log, indented, &text);
        EXPECT_EQ(err.finish(), c.diagnostics);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(text, c.result == 0 ? printer.Str() : "");
    }
}

INSTANTIATE_TEST_SUITE_P(Logs, ParseLog, ::testing::ValuesIn(parse_cases()),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(ParseLog, TextEscapesAsThePrinterDoes) {
    // Card texts may hold quotes, markup characters and control bytes.
    const std::string serial = std::string("Q\"&<>'") + '\x01' + "\xc3\xa9Z";
    // The special characters go through both routes into the XML: the serial as an attribute of
    // the root, which the converter writes for the header, and the tool and reason texts as
    // attributes of an event.
    mel_log log{log_builder(3, serial)
                    .entity(0, 5)
                    .u16(4)
                    .text8("a\"b&c")
                    .text8(std::string("<x>'\x02", 5))
                    .u32(0)
                    .entity(0, 4)
                    .bytes()};
    for (const bool indented : {true, false}) {
        TiXmlDocument document;
        ASSERT_EQ(uzcd_mel_parse_log(&document, &log), 0);
        TiXmlPrinter printer;
        if (!indented) {
            printer.SetStreamPrinting();
        }
        document.Accept(&printer);
        std::string text;
        ASSERT_EQ(mel_log_to_text(&log, indented, &text), 0);
        EXPECT_EQ(text, printer.Str());
        // Equality with the printer is not enough, so the text is also read back: it must be
        // well-formed, and the serial must return byte for byte, including the control byte and
        // the two-byte UTF-8 character.
        TiXmlDocument parsed;
        parsed.Parse(text.c_str());
        ASSERT_FALSE(parsed.Error()) << text;
        EXPECT_EQ(parsed.RootElement()->Attribute("serial"), serial);
    }
}

TEST(ParseLog, TotalSizeBeyondTheFetchedBytesStopsAtTheBytes) {
    std::vector<uint8_t> bytes = log_builder().entity(0, 4).entity(0, 2).u16(1).u32(0).bytes(400);
    // The last entity starts at offset 169 and is 10 bytes long, so it would end at 179, but 176
    // bytes remain. The claimed 400 would allow it; the walk must stop at the smaller of the two
    // limits and keep the first event.
    bytes.resize(bytes.size() - 3);  // the last entity is cut short, the total claims 400
    const converted out = convert(bytes);
    EXPECT_EQ(out.result, -1);
    EXPECT_EQ(out.xml, with_children("<event type=\"initialization failure\" />"));
}

TEST(ParseLog, HeaderBeyondTheFetchedBytesReadsAsZero) {
    std::vector<uint8_t> bytes = log_builder().bytes();
    // The size field still says 165, so reading the remaining fields by that number would run past
    // the buffer. They read as zero or empty instead, while the attributes are still written, and
    // the conversion succeeds with no entity to visit.
    bytes.resize(8);  // an 8-byte answer: total size and pads only
    const converted out = convert(bytes);
    EXPECT_EQ(out.result, 0);
    EXPECT_EQ(out.xml,
              "<media_event_log version=\"0\" major=\"0\" minor=\"0\" micro=\"0\" serial=\"\" "
              "pads=\"32\" planes=\"0\" banks=\"0\" blocks=\"0\" program-time=\"0\" />");
}

TEST(ParseLog, SerialWithoutTerminatorIsCutTo136Characters) {
    // The serial field is filled to its end with no terminating zero, so the copy has to stop by
    // length. Finding 136 characters but not 137 shows that neither a character is lost nor a
    // following byte taken in.
    const converted out = convert(log_builder().serial_bytes('A').bytes());
    EXPECT_EQ(out.result, 0);
    EXPECT_NE(out.xml.find("serial=\"" + std::string(136, 'A') + "\""), std::string::npos);
    EXPECT_EQ(out.xml.find(std::string(137, 'A')), std::string::npos);
}

TEST(ParseLog, VersionPartsComeFromTheTopThreeBytes) {
    // 0x04030201 is 67305985 as a whole; its bytes from the top give major 4, minor 3 and micro 2,
    // and the lowest byte, 1, shows up just in the full number. This is why a plain version 3 has
    // zero for the three parts.
    const converted out = convert(log_builder(0x04030201).bytes());
    // rfind with position 0 can match only at the start, so this is a prefix test; the rest of the
    // element does not matter here.
    EXPECT_EQ(out.xml.rfind("<media_event_log version=\"67305985\" major=\"4\" minor=\"3\" "
                            "micro=\"2\" ",
                            0),
              0u)
        << out.xml;
}

TEST(ParseLog, SecondLogGoesInsideTheFirstWithoutVersionParts) {
    TiXmlDocument document;
    mel_log first{log_builder().bytes()};
    mel_log second{log_builder(3, "SER2").entity(0, 4).bytes()};
    ASSERT_EQ(uzcd_mel_parse_log(&document, &first), 0);
    // The second parse finds a log element in the document and adds its own below it, without a
    // second XML declaration.
    ASSERT_EQ(uzcd_mel_parse_log(&document, &second), 0);
    EXPECT_EQ(print(document),
              "<?xml version=\"1.0\" ?>" + root_open +
                  "><media_event_log version=\"3\" serial=\"SER2\" pads=\"32\" planes=\"2\" "
                  "banks=\"8\" blocks=\"2760\" program-time=\"1397001600\"><event "
                  "type=\"initialization failure\" /></media_event_log></media_event_log>");
    // The lookup goes down to the nested log, so after two parses it returns the one added last.
    TiXmlElement *inner = mel_find_root(&document);
    ASSERT_NE(inner, nullptr);
    EXPECT_STREQ(inner->Attribute("serial"), "SER2");
}

TEST(FindRoot, OnlyATopLevelLogElementCounts) {
    // A log element below a foreign root does not count, but one directly inside another log
    // element is preferred to the outer one, giving B and not A. Children of other names, such as
    // event, do not divert the lookup, and an empty document gives null.
    const struct {
        const char *text;
        const char *serial;  // of the element found, null for none
    } cases[] = {
        {"<other><media_event_log serial=\"A\"/></other>", nullptr},
        {"<media_event_log serial=\"A\"><event/></media_event_log>", "A"},
        {"<media_event_log serial=\"A\"><media_event_log serial=\"B\"/></media_event_log>", "B"},
        {"", nullptr},
    };
    for (const auto &c : cases) {
        TiXmlDocument document;
        document.Parse(c.text);
        // The element belongs to document, so it is used within the same round of the loop.
        TiXmlElement *root = mel_find_root(&document);
        if (c.serial == nullptr) {
            EXPECT_EQ(root, nullptr) << c.text;
        } else {
            ASSERT_NE(root, nullptr) << c.text;
            EXPECT_STREQ(root->Attribute("serial"), c.serial);
        }
    }
}

}  // namespace
