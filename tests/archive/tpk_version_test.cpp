// Version texts and the merge of a member name's version into the manifest's.
#include <gtest/gtest.h>

#include "zarn/handles/update/tpk/tpk.hpp"

namespace {

using zarn::tpk_version;

// Text before the version is skipped, runs of dots count as one, and one, three or four numbers
// are accepted, but not two or five. Prefixes work as in C: 0x10 is 16 and 010 is 8. In 1.08.3 the
// 8 is no octal digit, so only the leading 1 remains, as a revision. 4294967296 is one more than
// 32 bits can hold.
TEST(TpkVersion, ParseTable) {
    const struct {
        const char *text;
        tpk_version expected;
    } cases[] = {
        {"1.2.3", {1, 2, 3, 0, tpk_version::three_part}},
        {"fw_4.0.1.107", {4, 0, 1, 107, tpk_version::four_part}},
        {"12345", {0, 0, 0, 12345, tpk_version::revision_only}},
        {"x_1.2.3.4.bin", {1, 2, 3, 4, tpk_version::four_part}},
        {"1.08.3", {0, 0, 0, 1, tpk_version::revision_only}},
        {"0x10.010.3", {16, 8, 3, 0, tpk_version::three_part}},
        {"1..2...3", {1, 2, 3, 0, tpk_version::three_part}},
        {"a_b_2.1.0.bin", {2, 1, 0, 0, tpk_version::three_part}},
        {"1.2", {0, 0, 0, 0, tpk_version::invalid}},
        {"1.2.3.4.5", {0, 0, 0, 0, tpk_version::invalid}},
        {"1.2.3.4.5.6.7.8.9.10", {0, 0, 0, 0, tpk_version::invalid}},
        {"4294967296", {0, 0, 0, 0, tpk_version::invalid}},
        {"-1", {0, 0, 0, 0, tpk_version::invalid}},
        {"smp.img", {0, 0, 0, 0, tpk_version::invalid}},
        {"", {0, 0, 0, 0, tpk_version::invalid}},
        {nullptr, {0, 0, 0, 0, tpk_version::invalid}},
    };
    for (const auto &c : cases) {
        // Starting from nines shows that a text without a version clears the numbers instead of
        // leaving old ones in place.
        tpk_version v{9, 9, 9, 9, 1};
        EXPECT_EQ(zarn::tpk_parse_version(c.text, &v), c.expected.form) << c.text;
        EXPECT_EQ(v.major, c.expected.major) << c.text;
        EXPECT_EQ(v.minor, c.expected.minor) << c.text;
        EXPECT_EQ(v.micro, c.expected.micro) << c.text;
        EXPECT_EQ(v.revision, c.expected.revision) << c.text;
    }
    // Only the first 128 characters count: the fourth number lies beyond them.
    const std::string long_text = "1.2.3" + std::string(123, '.') + ".4";
    // The text 1.2.3 and 123 dots fill exactly 5 + 123 = 128 characters. Without the limit the 4
    // would follow as a fourth number.
    tpk_version v;
    EXPECT_EQ(zarn::tpk_parse_version(long_text.c_str(), &v), tpk_version::three_part);
}

TEST(TpkVersion, MergeTable) {
    const tpk_version none{};
    const tpk_version three{1, 2, 3, 0, tpk_version::three_part};
    const tpk_version four{5, 6, 7, 8, tpk_version::four_part};
    const tpk_version build{0, 0, 0, 77, tpk_version::revision_only};
    const struct {
        tpk_version target;
        tpk_version source;
        tpk_version expected;
    } cases[] = {
        {three, four, four},
        {none, four, four},
        {none, build, {0, 0, 0, 77, tpk_version::revision_only}},
        {three, build, {1, 2, 3, 77, tpk_version::four_part}},
        {four, build, {5, 6, 7, 77, tpk_version::four_part}},
        {none, three, {1, 2, 3, 0, tpk_version::three_part}},
        {build, three, {1, 2, 3, 77, tpk_version::four_part}},
        {four, three, {1, 2, 3, 8, tpk_version::four_part}},
        {four, none, four},
    };
    for (const auto &c : cases) {
        tpk_version t = c.target;
        zarn::tpk_merge_version(&t, &c.source);
        EXPECT_EQ(t.form, c.expected.form);
        EXPECT_EQ(t.version_record_compare(c.expected, false), 0)
            << t.major << "." << t.minor << "." << t.micro << "." << t.revision;
    }
    // A null source must leave the target as it was, for the merge and for the copy.
    tpk_version t = three;
    zarn::tpk_merge_version(&t, nullptr);
    zarn::tpk_version_copy(&t, nullptr);
    EXPECT_EQ(t.version_record_compare(three, false), 0);
}

}  // namespace
