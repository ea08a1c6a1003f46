// One line at a time: which kind of line it is and what lands in the buffers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "iniparser/src/iniparser.hpp"

namespace {

// `key` and `value` are null for the other line kinds, where the buffers are not compared.
struct line_case {
    const char *line;
    ini_line_status status;
    const char *key;    // expected key (key/value lines)
    const char *value;  // expected value (key/value lines)
};

TEST(IniLine, KeyValueLinesTable) {
    // A semicolon inside an unquoted value belongs to it ("a;b"), but one at the start of the
    // value leaves the value empty. Quotes protect ; and #, yet blanks just inside them are still
    // stripped. A value that comes down to a bare pair of quotes counts as empty, while four
    // single quotes stay as they are. At the start of a line only # makes a comment: ";x = 1" is a
    // key and ";note" an error.
    const line_case cases[] = {
        {"k = a;b", ini_line_value, "k", "a"},
        {"k = v # c", ini_line_value, "k", "v"},
        {"k = \"a;b\"", ini_line_value, "k", "a;b"},
        {"k = 'a#b' trailing", ini_line_value, "k", "a#b"},
        {"k = \" x \"", ini_line_value, "k", "x"},
        {"k = \"open to the end", ini_line_value, "k", "open to the end"},
        {"k = \"\"", ini_line_value, "k", ""},
        {"k = ''", ini_line_value, "k", ""},
        {"k = \"''\"", ini_line_value, "k", ""},
        {"k = ' \"\" '", ini_line_value, "k", ""},
        {"k = ''''", ini_line_value, "k", "''''"},
        {"k =", ini_line_value, "k", ""},
        {"k = ; only a comment", ini_line_value, "k", ""},
        {"  Key Name\t=\tMixed Case  ", ini_line_value, "Key Name", "Mixed Case"},
        {";x = 1", ini_line_value, ";x", "1"},
        {"a = b = c", ini_line_value, "a", "b = c"},
        {"k", ini_line_error, nullptr, nullptr},
        {";note", ini_line_error, nullptr, nullptr},
        {"= value", ini_line_error, nullptr, nullptr},
        {"", ini_line_empty, nullptr, nullptr},
        {" \t\r", ini_line_empty, nullptr, nullptr},
        {"# comment = 1", ini_line_comment, nullptr, nullptr},
        {"  #indented", ini_line_comment, nullptr, nullptr},
    };
    for (const auto &c : cases) {
        // Fresh buffers for each row keep one result from passing for the next. The preset "s"
        // shows that none of these lines touches the section.
        char section[ini_buffer_size] = "s";
        char key[ini_buffer_size] = "";
        char value[ini_buffer_size] = "";
        EXPECT_EQ(iniparser_line(c.line, section, key, value), c.status) << c.line;
        if (c.status == ini_line_value) {
            EXPECT_STREQ(key, c.key) << c.line;
            EXPECT_STREQ(value, c.value) << c.line;
        }
        EXPECT_STREQ(section, "s") << c.line;
    }
}

// The name ends at the first closing bracket, so "[a]b]" gives "a", and blanks around it are
// dropped. Empty brackets are still a section line but leave the buffer as it was, hence "kept".
TEST(IniLine, SectionLinesSetTheSectionBuffer) {
    const struct {
        const char *line;
        const char *before;
        const char *after;
    } cases[] = {
        {"[PN-A]", "", "PN-A"}, {"[ spaced name ]", "", "spaced name"}, {"[a]b]", "", "a"},
        {"[]", "kept", "kept"}, {"  [Mixed]  ", "", "Mixed"},
    };
    for (const auto &c : cases) {
        char section[ini_buffer_size];
        std::strcpy(section, c.before);
        char key[ini_buffer_size] = "";
        char value[ini_buffer_size] = "";
        EXPECT_EQ(iniparser_line(c.line, section, key, value), ini_line_section) << c.line;
        EXPECT_STREQ(section, c.after) << c.line;
    }
}

TEST(IniLine, StripAndCopyKeyCutAtTheLimit) {
    const std::string long_text = "  " + std::string(1500, 'k') + "  ";
    char out[ini_buffer_size];
    // Leading blanks are dropped before the cut; the other way round, only 1022 letters would
    // remain.
    EXPECT_EQ(std::string(iniparser_strip(long_text.c_str(), out)), std::string(1024, 'k'));
    EXPECT_STREQ(iniparser_strip(" \t\n\v\f\r mid dle \r\n", out), "mid dle");
    // The offset of 2 skips the blanks, so the copy starts at the first letter.
    EXPECT_EQ(std::string(iniparser_copy_key(long_text.c_str() + 2, out)), std::string(1024, 'k'));
    EXPECT_STREQ(iniparser_copy_key("KeepCase", out), "KeepCase");
    // A null key is passed back as null.
    EXPECT_EQ(iniparser_copy_key(nullptr, out), nullptr);
}

}  // namespace
