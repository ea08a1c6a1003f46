// The playback's reading of a saved log: the records each event becomes (captured by a sink,
// byte for byte), the XML errors and their lines, and the numbers it reads.
#include <gtest/gtest.h>
#include <tinyxml.h>

#include <cstring>
#include <string>
#include <vector>

#include "capture.hpp"
#include "qim/driver/mel_playback.hpp"

namespace {

// Plays XML events through mel_playback_to_sink() with a sink that keeps each record as raw bytes,
// and returns those with the result and what was printed on standard error. The tests compare
// whole records with ones laid out by fixed offsets, or read single fields at an offset. No card
// is involved, and the records stand in the order in which the sink was called. The test of the
// XML errors also runs mel_validate_events() on the same text, which has to fail with the same
// line.
struct played {
    int result;
    std::vector<std::vector<uint8_t>> records;
    std::string diagnostics;
};

// Plays `xml` into a sink that keeps every record; the sink refuses the record numbered
// `refuse` (0-based) with -1.
played play(const char *xml, int refuse = -1) {
    TiXmlDocument document;
    document.Parse(xml);
    // The text must be well-formed: the errors under test are those of the events, not of the XML
    // parser.
    EXPECT_FALSE(document.Error()) << xml;
    struct keeper {
        std::vector<std::vector<uint8_t>> records;
        int refuse;
    } kept{{}, refuse};
    const mel_event_sink sink{[](void *context, uzcd_mel_event_record *record) {
                                  auto *k = static_cast<keeper *>(context);
                                  const auto *bytes = reinterpret_cast<const uint8_t *>(record);
                                  // Tested before storing, so refusing number 2 leaves records 0
                                  // and 1. The default of -1 never matches a count.
                                  if (static_cast<int>(k->records.size()) == k->refuse) {
                                      return -1;
                                  }
                                  k->records.emplace_back(bytes, bytes + sizeof *record);
                                  return 0;
                              },
                              &kept};
    zarn::test::stream_capture err(stderr);
    const int result = mel_playback_to_sink(mel_find_root(&document), sink);
    return {result, kept.records, err.finish()};
}

uint32_t u32_at(const std::vector<uint8_t> &r, size_t at) {
    uint32_t v;
    std::memcpy(&v, r.data() + at, sizeof v);
    return v;
}

uint64_t u64_at(const std::vector<uint8_t> &r, size_t at) {
    uint64_t v;
    std::memcpy(&v, r.data() + at, sizeof v);
    return v;
}

// A record of 1016 bytes laid out from offsets: LEB, type, payload bytes, info, names, flag.
struct expected_record {
    uint32_t leb;
    uint32_t type;
    std::vector<std::pair<size_t, uint8_t>> payload;  // payload offset, byte; others zero
    uint64_t erase_count;
    uint64_t written;
    uint64_t timestamp;
    std::string tool, reason;
    uint8_t injected;

    // The offsets are written out instead of taken from the library's struct, so a shifted field
    // fails the comparison. The payload fills 8 to 967, that is 960 bytes, and whatever stays
    // unset, such as 1009 to 1015 at the end, must be zero in the real record too.
    std::vector<uint8_t> bytes() const {
        std::vector<uint8_t> r(1016, 0);
        std::memcpy(&r[0], &leb, 4);
        std::memcpy(&r[4], &type, 4);
        // Applied in order, so a later pair for the same offset wins; pebs() below relies on that.
        for (const auto &[off, byte] : payload) {
            r[8 + off] = byte;
        }
        std::memcpy(&r[968], &erase_count, 8);
        std::memcpy(&r[976], &written, 8);
        std::memcpy(&r[984], &timestamp, 8);
        std::memcpy(&r[992], tool.data(), tool.size() < 8 ? tool.size() : 8);
        std::memcpy(&r[1000], reason.data(), reason.size() < 8 ? reason.size() : 8);
        r[1008] = injected;
        return r;
    }
};

// Stands for an erase count that is missing or not a number.
constexpr uint64_t unknown_count = ~uint64_t{0};

TEST(Playback, EveryTypeBecomesItsRecord) {
    // Nine events give nine records, but not one each: the resuscitation gives none and the
    // initialization failure two, because bank is a bit mask and 5 has bits 0 and 2.
    const played out = play(
        "<media_event_log>\n"
        "<event type=\"ecc correction\" leb=\"12\" erase_count=\"7\" written_bytes=\"8\" "
        "timestamp=\"9\" injected=\"true\"><correction count=\"300\" chip=\"3\" peb=\"1\"/>"
        "<correction count=\"2\" chip=\"479\"/></event>\n"
        "<event type=\"erase failure\" leb=\"5\"><failure chip=\"0\"/><failure chip=\"33\"/>"
        "</event>\n"
        "<event type=\"program failure\" leb=\"-1\" injected=\"yes\"><failure chip=\"479\"/>"
        "</event>\n"
        "<event type=\"resuscitation\"/>\n"
        "<event type=\"explicit retirement\"><failure chip=\"1\" peb=\"70000\"/></event>\n"
        "<event type=\"user failure\" leb=\"65537\" tool=\"ABCDEFGHIJ\" reason=\"worn\"/>\n"
        "<event type=\"user failure\" reason=\"only\"/>\n"
        "<event type=\"FPGA upset\" timestamp=\"-2\" SBEU_count=\"1\" SBEU_fatal_count=\"2\" "
        "MBEU_count=\"3\" erase_count=\"4\"/>\n"
        "<event type=\"initialization failure\" erase_count=\"1\"><action type=\"quarantine\">"
        "<part pad=\"6\" bank=\"5\" slice=\"7\"/></action></event>\n"
        "</media_event_log>\n");
    ASSERT_EQ(out.result, 0) << out.diagnostics;
    std::vector<std::pair<size_t, uint8_t>> unaffected;  // 480 PEBs of 0xFFFF
    // Starts with 0xFFFF for each of the 480 chips, two bytes apiece, and appends the wanted bytes
    // behind, where they override.
    auto pebs = [](std::vector<std::pair<size_t, uint8_t>> set) {
        std::vector<std::pair<size_t, uint8_t>> all;
        for (size_t c = 0; c < 480; ++c) {
            all.push_back({2 * c, 0xFF});
            all.push_back({2 * c + 1, 0xFF});
        }
        for (const auto &p : set) {
            all.push_back(p);
        }
        return all;
    };
    // Count 300 keeps its low byte, 44. Failed chips are bits, so chip 33 is bit 1 of byte 4
    // (0x02) and chip 479 bit 7 of byte 59 (0x80). Peb 70000 is 0x11170, whose low 16 bits 0x1170
    // lie at offsets 2 and 3 for chip 1. LEB 65537 becomes 1 in a user failure, injected="yes"
    // does not set the flag, and names end after eight characters. The FPGA upset carries its
    // timestamp -2 in the payload and leaves the common fields zero, even with erase_count given.
    const std::vector<expected_record> expected = {
        {12, 1, {{3, 44}, {479, 2}}, 7, 8, 9, "", "", 1},
        {5, 2, {{0, 0x01}, {4, 0x02}}, unknown_count, 0, 0, "", "", 0},
        {0xFFFFFFFFu, 3, {{59, 0x80}}, unknown_count, 0, 0, "", "", 0},
        {0xFFFF, 5, pebs({{2, 0x70}, {3, 0x11}}), unknown_count, 0, 0, "unknown", "unknown", 0},
        {1, 5, pebs({}), unknown_count, 0, 0, "ABCDEFGH", "worn", 0},
        {0xFFFF, 5, pebs({}), unknown_count, 0, 0, "only", "unknown", 0},
        {0,
         6,
         {{0, 0xFE},
          {1, 0xFF},
          {2, 0xFF},
          {3, 0xFF},
          {4, 0xFF},
          {5, 0xFF},
          {6, 0xFF},
          {7, 0xFF},
          {8, 1},
          {12, 2},
          {16, 3}},
         0,
         0,
         0,
         "",
         "",
         0},
        {0, 4, {{0, 6}, {4, 0}, {8, 7}}, 1, 0, 0, "", "", 0},
        {0, 4, {{0, 6}, {4, 2}, {8, 7}}, 1, 0, 0, "", "", 0},
    };
    ASSERT_EQ(out.records.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(out.records[i], expected[i].bytes()) << "record " << i;
    }
}

TEST(Playback, EraseCountReadsSixtyFourBits) {
    // 3000000000 is beyond a signed 32-bit number. Negative input wraps, so -2 is all ones but the
    // last bit, and 2 to the power of 64 stops at the largest value. That makes -1, an overflow
    // and a missing attribute look the same in the record.
    const struct {
        const char *attribute;
        uint64_t value;
    } cases[] = {
        {" erase_count=\"3000000000\"", 3000000000u},
        {" erase_count=\"18446744073709551615\"", unknown_count},
        {" erase_count=\"-1\"", unknown_count},
        {" erase_count=\"-2\"", 0xFFFFFFFFFFFFFFFEu},
        {" erase_count=\"2147483647\"", 2147483647u},
        {" erase_count=\"18446744073709551616\"", unknown_count},
        {" erase_count=\"abc\"", unknown_count},
        {"", unknown_count},
    };
    for (const auto &c : cases) {
        const std::string xml = std::string(
                                    "<media_event_log><event type=\"erase failure\" "
                                    "leb=\"1\"") +
                                c.attribute + "/></media_event_log>";
        const played out = play(xml.c_str());
        ASSERT_EQ(out.records.size(), 1u) << c.attribute;
        EXPECT_EQ(u64_at(out.records[0], 968), c.value) << c.attribute;
    }
}

TEST(Playback, XmlErrorsNameTheirLine) {
    const struct {
        const char *event;
        const char *line;
    } cases[] = {
        {"<event leb=\"1\"/>", "No type attribute on Event element at line 2 in %s.\n"},
        {"<event type=\"ecc correction\"/>",
         "Missing LEB attribute on ECC event at line 2 in %s.\n"},
        {"<event type=\"ecc correction\" leb=\"1\">\n<correction chip=\"1\"/></event>",
         "ECC event correction element missing required 'count' or 'chip' tag at line 3 in "
         "%s.\n"},
        {"<event type=\"ecc correction\" leb=\"1\">\n<correction count=\"1\" chip=\"-1\"/>"
         "</event>",
         "Invalid chip '-1' in ECC event correction element at line 3 in %s.\n"},
        {"<event type=\"erase failure\"/>",
         "Missing LEB attribute on erase failure event at line 2 in %s.\n"},
        {"<event type=\"program failure\" leb=\"1\"><failure chip=\"480\"/></event>",
         "Invalid chip '480' in program failure element at line 2 in %s.\n"},
        {"<event type=\"program failure\" leb=\"1\"><failure peb=\"4\"/></event>",
         "Program failure element missing required 'chip' tag at line 2 in %s.\n"},
        {"<event type=\"explicit retirement\"><failure chip=\"1\"/></event>",
         "User failure element missing required 'chip' tag at line 2 in %s.\n"},
        {"<event type=\"user failure\"><failure chip=\"500\" peb=\"1\"/></event>",
         "Invalid chip '500' in user failure element at line 2 in %s.\n"},
        {"<event type=\"initialization failure\"/>",
         "Missing action in initalization error at line 2 in %s.\n"},
        {"<event type=\"initialization failure\">\n<action type=\"remove\"/></event>",
         "Unexpected action type in initalization error at line 3 in %s.\n"},
        {"<event type=\"initialization failure\">\n<action type=\"quarantine\"/></event>",
         "Missing part in initalization error at line 2 in %s.\n"},
        {"<event type=\"initialization failure\"><action type=\"quarantine\">"
         "<part pad=\"1\" slice=\"1\"/></action></event>",
         "initialization failure part element missing required 'bank' tag at line 2 in %s.\n"},
        {"<event type=\"FPGA upset\" timestamp=\"1\" SBEU_count=\"1\" MBEU_count=\"1\"/>",
         "FPGA upset event missing required 'SBEU_fatal_count' tag at line 2 in %s.\n"},
        {"<event type=\"replace\"/>", "Unknown Event type 'replace' at line 2 in %s.\n"},
    };
    for (const auto &c : cases) {
        // A good event first: it is injected before the bad one stops the playback.
        const std::string xml =
            std::string("<media_event_log><event type=\"erase failure\" leb=\"1\"/>\n") + c.event +
            "<event type=\"erase failure\" leb=\"2\"/></media_event_log>";
        const played out = play(xml.c_str());
        EXPECT_EQ(out.result, -22) << c.event;
        // Only the good event arrived: the bad one stops the playback, and the event with LEB 2 is
        // not reached.
        EXPECT_EQ(out.records.size(), 1u) << c.event;
        char line[256];
        std::snprintf(line, sizeof line, c.line, "uzcd_mel_playback_events");
        EXPECT_EQ(out.diagnostics, line);
        TiXmlDocument document;
        document.Parse(xml.c_str());
        zarn::test::stream_capture err(stderr);
        // The check works without a sink, so a caller can find the error before anything is sent.
        EXPECT_EQ(mel_validate_events(mel_find_root(&document)), -22) << c.event;
        EXPECT_EQ(err.finish(), line) << "the check prints the playback's line";
    }
}

TEST(Playback, RefusedInjectionEndsWithItsResult) {
    const char *xml =
        "<media_event_log><event type=\"erase failure\" leb=\"1\"/>\n"
        "<event type=\"initialization failure\"><action type=\"quarantine\">"
        "<part pad=\"0\" bank=\"7\" slice=\"0\"/></action></event>"
        "<event type=\"erase failure\" leb=\"2\"/></media_event_log>";
    // Bank 7 has three bits set, so record 0 is the erase failure and 1 to 3 would be banks 0 to
    // 2.
    const played out = play(xml, 2);  // the second bank of the initialization failure
    // The sink's own result comes back, not the -22 of an XML error.
    EXPECT_EQ(out.result, -1);
    ASSERT_EQ(out.records.size(), 2u) << "the banks sent before stay sent";
    // Offset 12 is payload offset 4, the bank: the record kept is the one for bank 0.
    EXPECT_EQ(u32_at(out.records[1], 12), 0u);
    EXPECT_EQ(out.diagnostics,
              "Error adding init failure at line 2 in uzcd_mel_playback_events.\n");
}

TEST(Playback, NothingToPlay) {
    EXPECT_EQ(play("<media_event_log/>").result, 0);
    // A bank mask of 0 has no bits and so gives no records, and the element named other is passed
    // over.
    EXPECT_EQ(play("<media_event_log><event type=\"initialization failure\"><action "
                   "type=\"quarantine\"><part pad=\"0\" bank=\"0\" slice=\"0\"/></action>"
                   "</event><other/></media_event_log>")
                  .records.size(),
              0u);
    // Without a root the playback succeeds and never needs the sink, whose function is null here.
    EXPECT_EQ(mel_playback_to_sink(nullptr, mel_event_sink{nullptr, nullptr}), 0);
}

TEST(ParseU64, LeadingDecimalNumber) {
    // Leading blanks are skipped, and reading ends at the first character that is not a digit.
    EXPECT_EQ(mel_parse_u64("  42xyz"), 42u);
    EXPECT_EQ(mel_parse_u64("18446744073709551615"), ~uint64_t{0});
    // No digits give 0 here, while an erase_count of abc ends up as unknown in the record, so this
    // 0 is not what the record gets.
    EXPECT_EQ(mel_parse_u64("abc"), 0u);
    EXPECT_EQ(mel_parse_u64(nullptr), 0u);
}

}  // namespace
