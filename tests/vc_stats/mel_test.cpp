// The event log's XML form as the carry-over reshapes it: merge and split chip numbering,
// pads, serial suffix, dropped actions and events, and the child walk that removes as it goes.
#include <gtest/gtest.h>
#include <tinyxml.h>

#include <string>
#include <vector>

#include "zarn/handles/update/vc_stats.hpp"

namespace {

// Every test parses a literal log, hands the document to one of the carry-over's functions, which
// change it in place, and compares the one-line text printed from the result. For merge and split
// the expected text takes the same parse and print, so spacing and the way empty elements are
// closed cannot cause a mismatch. The first two tests compare with literal text instead and so pin
// the print form itself. A parse error is reported along with its text, but the test carries on.
TiXmlDocument parsed(const std::string &text) {
    TiXmlDocument d;
    d.Parse(text.c_str());
    EXPECT_FALSE(d.Error()) << text;
    return d;
}

// The document as the carry-over prints it, for comparing one shape with another.
std::string normalised(const std::string &text) {
    return zarn::vc_stats_print(parsed(text));
}

TEST(VcStatsMel, ChildWalkVisitsInOrderAndRemovesWhatItLeaves) {
    TiXmlDocument d = parsed("<r><a n=\"1\"/><b/><a n=\"2\"/><a n=\"3\"/></r>");
    TiXmlElement *root = d.RootElement();
    std::vector<std::string> seen;
    // A null previous element starts the walk at the front. With false as the last argument the
    // tree stays whole, which the second walk below relies on.
    for (TiXmlElement *a = zarn::xml_next_child_removing(root, "a", nullptr, false); a != nullptr;
         a = zarn::xml_next_child_removing(root, "a", a, false)) {
        seen.push_back(a->Attribute("n"));
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"1", "2", "3"}));
    // With true, stepping on takes the previous element out of the tree, so its pointer is dead
    // after the call. The call that returns null still removes the last one, leaving only b.
    for (TiXmlElement *a = zarn::xml_next_child_removing(root, "a", nullptr, true); a != nullptr;
         a = zarn::xml_next_child_removing(root, "a", a, true)) {
    }
    EXPECT_EQ(zarn::vc_stats_print(d), "<r><b /></r>");
}

TEST(VcStatsMel, SaveDropsEveryActionAndPrintsOneLine) {
    TiXmlDocument d = parsed(
        "<media_event_log serial=\"S\">\n  <event type=\"erase failure\">\n    <failure "
        "chip=\"2\"/>\n"
        "    <action type=\"remove\" leb=\"4\"/>\n    <action type=\"quarantine\"/>\n  </event>\n"
        "</media_event_log>\n");
    zarn::vc_stats_strip_actions(&d);
    EXPECT_EQ(zarn::vc_stats_print(d),
              "<media_event_log serial=\"S\"><event type=\"erase failure\"><failure chip=\"2\" />"
              "</event></media_event_log>");
}

TEST(VcStatsMel, MergeGivesEachSideAlternateGroupsOfFourChips) {
    TiXmlDocument device = parsed(
        "<media_event_log serial=\"SN1\" pads=\"8\"><event type=\"a\"><failure chip=\"0\"/>"
        "<failure chip=\"3\"/><correction chip=\"5\" count=\"2\"/><action type=\"remove\"/>"
        "</event></media_event_log>");
    const TiXmlDocument partner = parsed(
        "<media_event_log serial=\"SN2\" pads=\"8\"><event type=\"b\"><failure chip=\"0\"/>"
        "<correction chip=\"5\" count=\"1\"/><action/></event><event type=\"c\"/>"
        "</media_event_log>");
    // Groups of four alternate, device first: device chip 5 is place 1 of group 1 and becomes 8 +
    // 1 = 9, while partner chip 5 lands four higher, at 13. The device's serial stays, and event c
    // survives without any chip.
    zarn::vc_stats_merge_logs(&device, partner);
    EXPECT_EQ(zarn::vc_stats_print(device),
              normalised("<media_event_log serial=\"SN1\" pads=\"16\"><event type=\"a\">"
                         "<failure chip=\"0\"/><failure chip=\"3\"/>"
                         "<correction chip=\"9\" count=\"2\"/></event><event type=\"b\">"
                         "<failure chip=\"4\"/><correction chip=\"13\" count=\"1\"/></event>"
                         "<event type=\"c\"/></media_event_log>"));
}

TEST(VcStatsMel, SplitKeepsEachControllersChipsRenumbered) {
    // Chip 13 lies in group 3, which is odd and so controller 1's; chip 9 lies in group 2,
    // controller 0's. Both become chip 5. Events c and d name no chip and vanish from both halves,
    // and 9 pads halve to 4.
    const std::string log =
        "<media_event_log serial=\"SN123\" pads=\"9\"><event type=\"a\"><failure chip=\"13\"/>"
        "<failure chip=\"9\"/><action type=\"remove\"/></event><event type=\"b\">"
        "<correction chip=\"9\" count=\"3\"/></event><event type=\"c\"/>"
        "<event type=\"d\"><failure reason=\"no chip\"/></event></media_event_log>";
    const struct {
        std::uint16_t vc;
        const char *expected;
    } cases[] = {
        {1,
         "<media_event_log serial=\"SN123P1\" pads=\"4\"><event type=\"a\"><failure chip=\"5\"/>"
         "</event></media_event_log>"},
        {0,
         "<media_event_log serial=\"SN123\" pads=\"4\"><event type=\"a\"><failure chip=\"5\"/>"
         "</event><event type=\"b\"><correction chip=\"5\" count=\"3\"/></event>"
         "</media_event_log>"},
    };
    for (const auto &c : cases) {
        TiXmlDocument d = parsed(log);
        zarn::vc_stats_split_log(&d, c.vc);
        EXPECT_EQ(zarn::vc_stats_print(d), normalised(c.expected)) << "controller " << c.vc;
    }
}

// Device chip 6 merges to 10 and splits back to 6; partner chips 1 and 7 merge to 5 and 15 and
// split back to 1 and 7.
TEST(VcStatsMel, MergeThenSplitGivesEachSideItsOwnChipsBack) {
    const std::string device_log =
        "<media_event_log pads=\"8\"><event type=\"a\"><failure chip=\"6\"/></event>"
        "</media_event_log>";
    const std::string partner_log =
        "<media_event_log pads=\"8\"><event type=\"b\"><failure chip=\"1\"/>"
        "<failure chip=\"7\"/></event></media_event_log>";
    TiXmlDocument merged = parsed(device_log);
    zarn::vc_stats_merge_logs(&merged, parsed(partner_log));
    // Kept as text because a split discards the other side's chips, so each half needs a fresh
    // parse.
    const std::string text = zarn::vc_stats_print(merged);
    for (const auto &[vc, original] : {std::pair{0, device_log}, std::pair{1, partner_log}}) {
        TiXmlDocument half = parsed(text);
        zarn::vc_stats_split_log(&half, static_cast<std::uint16_t>(vc));
        std::string expected = normalised(original);
        if (vc == 1) {
            // Only the split's second controller names itself apart.
            EXPECT_EQ(half.RootElement()->Attribute("serial"), nullptr);
        }
        EXPECT_EQ(zarn::vc_stats_print(half), expected) << "controller " << vc;
    }
}

}  // namespace
