// Banner, ownership line and build identification.
#include <zarn/util.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <string>

#include "zarn_build_config.h"

namespace {

// Captures what print writes in memory and passes its return value out through result, so a test
// can check both.
std::string written_by(int (*print)(FILE *), int *result) {
    char *buffer = nullptr;
    size_t size = 0;
    FILE *stream = open_memstream(&buffer, &size);
    *result = print(stream);
    // Closing flushes the stream; buffer and size are only valid after that, and buffer is then
    // ours to free.
    std::fclose(stream);
    std::string text(buffer, size);
    free(buffer);
    return text;
}

TEST(BuildIdentification, IsReleaseBuildWordAndRevision) {
    const std::string id = zarn_build_identification;
    EXPECT_EQ(id, std::string("3.2.15.1699 brendal@") + ZARN_SOURCE_REVISION);
    // The equality above accepts whatever revision was configured; this pins it to twelve
    // lowercase hex digits.
    EXPECT_TRUE(std::regex_match(id, std::regex("3\\.2\\.15\\.1699 brendal@[0-9a-f]{12}"))) << id;
    EXPECT_STREQ(zarn_maker_word, "Trelvan");
}

TEST(Banner, NamesMakerUtilityAndBuild) {
    int result = 0;
    const std::string banner =
        written_by([](FILE *s) { return print_utility_banner(s, "qim-detach"); }, &result);
    EXPECT_EQ(banner,
              std::string("Trelvan qim-detach utility (") + zarn_build_identification + ")\n");
    EXPECT_EQ(result, static_cast<int>(banner.size()));

    const std::string notice = written_by(print_copyright_line, &result);
    EXPECT_EQ(result, static_cast<int>(notice.size()));
    // On empty text, find gives npos and size() - 1 wraps to the same value, so the newline check
    // would pass.
    ASSERT_FALSE(notice.empty());
    EXPECT_EQ(notice.find('\n'), notice.size() - 1) << "one line, ended by a newline";
}

}  // namespace
