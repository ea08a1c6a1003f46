// The buffer loader: entries in slot order, the error-count rule with its messages, and
// the limits that keep outside text inside the working buffers.
#include <gtest/gtest.h>

#include <string>

#include "ini_text.hpp"

namespace {

using ini_test::entries;
using ini_test::load_text;
using ini_test::slots_of;

TEST(IniLoadBuffer, TextsToEntriesTable) {
    const struct {
        const char *name;
        std::string text;
        entries expected;
    } cases[] = {
        {"only newlines", "\n\n\n", {}},
        {"empty text", "", {}},
        {"key before any section", "k = 1\n[s]\n", {{":k", "1"}, {"s", "<none>"}}},
        {"case is kept",
         "[A]\nk = 1\n[a]\nk = 2\n",
         {{"A", "<none>"}, {"A:k", "1"}, {"a", "<none>"}, {"a:k", "2"}}},
        {"empty section first", "[]\nk = v\n", {{"", "<none>"}, {":k", "v"}}},
        {"[] keeps the section", "[s]\n[]\nk = v\n", {{"s", "<none>"}, {"s:k", "v"}}},
        {"last value wins, first place kept",
         "[s]\nk = 1\n[t]\n[s]\nk = 2\n",
         {{"s", "<none>"}, {"s:k", "2"}, {"t", "<none>"}}},
        {"CRLF line ends",
         "[s]\r\nk = v\r\nq = \"x\"\r\n",
         {{"s", "<none>"}, {"s:k", "v"}, {"s:q", "x"}}},
        {"comments and blank lines",
         "# top\n[s]\n  \n#k = 1\nk = 2\n",
         {{"s", "<none>"}, {"s:k", "2"}}},
        {"semicolon key", "[s]\n;x = 1\n", {{"s", "<none>"}, {"s:;x", "1"}}},
        // A byte-order mark is no white space: the line it starts is no section line.
        {"byte-order mark", "\xEF\xBB\xBF[s]\nk = v\n", {{":k", "v"}}},
        {"error followed by a valid line",
         "[s]\nbad line\nx = 2\n",
         {{"s", "<none>"}, {"s:x", "2"}}},
    };
    for (const auto &c : cases) {
        auto r = load_text(c.text);
        // Even the text with a bad line must load, because a valid line follows the error.
        ASSERT_NE(r.dictionary, nullptr) << c.name;
        EXPECT_EQ(slots_of(r.dictionary.get()), c.expected) << c.name;
    }
}

TEST(IniLoadBuffer, SyntaxErrorsAreReportedAndOnlyATrailingOneFailsTheLoad) {
    auto failed = load_text("[s]\nk = 1\n\n\nbad line\n");
    // The error is still pending when the text ends, so the whole load fails, although the lines
    // before it were good.
    EXPECT_EQ(failed.dictionary, nullptr);
    // Empty lines are not counted: the fifth line of the text is line 3.
    EXPECT_EQ(failed.errors, "iniparser: syntax error in (3):\n-> bad line\n");

    // A line of blanks, a carriage return too, is counted.
    auto after_blanks = load_text("[s]\n \t\n\r\nbad line\n");
    // The count here is [s] = 1, the blanks = 2, the lone carriage return = 3 and the bad line =
    // 4.
    EXPECT_EQ(after_blanks.dictionary, nullptr);
    EXPECT_EQ(after_blanks.errors, "iniparser: syntax error in (4):\n-> bad line\n");

    auto recovered = load_text("[s]\nk = 1\n\n\nbad line\nx = 2\n");
    // The valid line after the error saves the load, but the message has already been written. A
    // dictionary therefore does not mean that the text was free of errors.
    ASSERT_NE(recovered.dictionary, nullptr);
    EXPECT_EQ(recovered.errors, "iniparser: syntax error in (3):\n-> bad line\n");
    EXPECT_STREQ(iniparser_lookup_string(recovered.dictionary.get(), "s:x", nullptr), "2");
}

TEST(IniLoadBuffer, LookupsAreCaseSensitiveAndColonSectionsAreNotCounted) {
    auto r = load_text("[A]\nk = 1\n[x:y]\nz = 2\n[B]\n");
    ASSERT_NE(r.dictionary, nullptr);
    const ini_dictionary *d = r.dictionary.get();
    EXPECT_STREQ(iniparser_lookup_string(d, "A:k", nullptr), "1");
    EXPECT_EQ(iniparser_lookup_string(d, "a:k", nullptr), nullptr);
    EXPECT_STREQ(iniparser_lookup_string(d, "x:y:z", nullptr), "2");
    // The section "x:y" is stored as an entry, but its colon makes it look like a key of section
    // "x", so the count and the names below pass over it.
    EXPECT_TRUE(iniparser_has_entry(d, "x:y"));
    EXPECT_EQ(iniparser_section_count(d), 2);
    EXPECT_STREQ(iniparser_section_name(d, 0), "A");
    // The index runs over the counted sections only: "B" is number 1 although "x:y" stands before
    // it. An index outside the range gives null.
    EXPECT_STREQ(iniparser_section_name(d, 1), "B");
    EXPECT_EQ(iniparser_section_name(d, 2), nullptr);
    EXPECT_EQ(iniparser_section_name(d, -1), nullptr);
    // The entry exists, so its null value is returned and the fallback is not used. Callers must
    // expect null even when they pass a fallback.
    EXPECT_EQ(iniparser_lookup_string(d, "A", "fallback"), nullptr);  // a section: no value
}

TEST(IniLoadBuffer, LinesFromTheGivenLengthOnAreNotParsed) {
    std::string text = "[s]\nk = 1\nq = 2\n";
    // The cut falls just after the second newline. The NUL is placed after the full text, not at
    // the cut, so only the length argument can keep "q = 2" out.
    const std::size_t cut = std::string("[s]\nk = 1\n").size();
    std::vector<char> block(text.begin(), text.end());
    block.push_back('\0');
    ini_test::dictionary_ptr d(iniparser_load_buffer(block.data(), cut));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(slots_of(d.get()), (entries{{"s", "<none>"}, {"s:k", "1"}}));
}

TEST(IniLoadBuffer, The129thEntryDoublesTheCapacityAndKeepsTheOrder) {
    std::string text = "[s]\n";
    entries expected = {{"s", "<none>"}};
    // The section entry and 128 keys make 129, one more than the starting capacity of 128.
    for (int i = 1; i <= 128; ++i) {
        text += "k" + std::to_string(i) + " = " + std::to_string(i) + "\n";
        expected.emplace_back("s:k" + std::to_string(i), std::to_string(i));
    }
    auto r = load_text(text);
    ASSERT_NE(r.dictionary, nullptr);
    EXPECT_EQ(r.dictionary->capacity, 256);
    EXPECT_EQ(r.dictionary->count, 129);
    // Growth must carry every entry over to the same slot, since sections and printers follow slot
    // order.
    EXPECT_EQ(slots_of(r.dictionary.get()), expected);
}

TEST(IniLoadBuffer, OverLongInputIsRefusedWithoutOverrunningTheBuffers) {
    // In the third case both lines are short enough by themselves, but the composite key is 1000 +
    // 1 + 100 = 1101 characters, above the limit of 1024. It is therefore reported at the key
    // line, with a message of its own.
    const struct {
        const char *name;
        std::string text;
        const char *message;
    } cases[] = {
        {"2000-character key line", "[PN-A]\n" + std::string(2000, 'k') + " = 1\n",
         "iniparser: input line too long in (2)\n"},
        {"2000-character section line", "[" + std::string(2000, 's') + "]\n",
         "iniparser: input line too long in (1)\n"},
        {"1000-character section, 100-character key",
         "[" + std::string(1000, 's') + "]\n" + std::string(100, 'k') + " = 1\n",
         "iniparser: key too long in (2)\n"},
    };
    for (const auto &c : cases) {
        auto r = load_text(c.text);
        // Over-long input yields no dictionary at all, unlike a syntax error, which a later valid
        // line can make good.
        EXPECT_EQ(r.dictionary, nullptr) << c.name;
        EXPECT_EQ(r.errors, c.message) << c.name;
    }
    // At the limits the text loads: a 1024-character line after leading blanks, and a
    // composite key of exactly 1024 characters.
    auto edge = load_text("[" + std::string(1000, 's') + "]\n   " + std::string(23, 'k') + "=" +
                          std::string(1000, 'v') + "\n");
    // Without its three leading blanks the second line is 23 + 1 + 1000 = 1024 characters, and the
    // composite key is 1000 + 1 + 23 = 1024. One more character in the key would exceed both
    // limits.
    ASSERT_NE(edge.dictionary, nullptr);
    EXPECT_EQ(edge.errors, "");
    const std::string composite = std::string(1000, 's') + ":" + std::string(23, 'k');
    // The full-length key must find its value uncut, which shows that nothing was shortened on the
    // way in.
    EXPECT_EQ(std::string(iniparser_lookup_string(edge.dictionary.get(), composite.c_str(), "")),
              std::string(1000, 'v'));
}

}  // namespace
