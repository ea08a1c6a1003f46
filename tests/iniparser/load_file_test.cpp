// The file loader: continuation lines, its messages and its limits.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "ini_text.hpp"

namespace {

using ini_test::entries;
using ini_test::slots_of;

// Runs iniparser_load_file on real files and checks the dictionary it returns together with the
// text it prints to stderr. Each test owns one temporary file. load() overwrites it with the given
// text, captures stderr around the parse and returns both results, so path_ can be used to build
// the expected messages.
class IniLoadFile : public ::testing::Test {
  protected:
    void SetUp() override {
        char name[] = "/tmp/ini_load_XXXXXX";
        const int fd = mkstemp(name);
        ASSERT_GE(fd, 0);
        close(fd);
        path_ = name;
    }
    void TearDown() override { std::remove(path_.c_str()); }

    ini_test::loaded load(const std::string &text) {
        std::FILE *f = std::fopen(path_.c_str(), "w");
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
        zarn::test::stream_capture err(stderr);
        ini_test::dictionary_ptr d(iniparser_load_file(path_.c_str()));
        return {std::move(d), err.finish()};
    }

    std::string path_;
};

TEST_F(IniLoadFile, ContinuationLinesJoinOverTheBackslash) {
    // One space before the backslash and the two that indent the next line all survive, which
    // makes three between the words.
    auto r = load("[s]\nk = first \\\n  second\nq = 1\n");
    ASSERT_NE(r.dictionary, nullptr);
    EXPECT_EQ(slots_of(r.dictionary.get()),
              (entries{{"s", "<none>"}, {"s:k", "first   second"}, {"s:q", "1"}}));
}

TEST_F(IniLoadFile, ErrorsNameThePathAndThePhysicalLine) {
    auto failed = load("[s]\n\nbad\n");
    EXPECT_EQ(failed.dictionary, nullptr);
    EXPECT_EQ(failed.errors, "iniparser: syntax error in " + path_ + " (3):\n-> bad\n");

    // Unlike the bad last line above, a bad line followed by a valid entry still yields a
    // dictionary.
    auto recovered = load("[s]\nbad\nk = 1\n");
    ASSERT_NE(recovered.dictionary, nullptr);
    EXPECT_STREQ(iniparser_lookup_string(recovered.dictionary.get(), "s:k", nullptr), "1");
}

TEST_F(IniLoadFile, OverLongLinesAndAMissingLastNewlineFailTheLoad) {
    const struct {
        const char *name;
        std::string text;
        int line;
    } cases[] = {
        {"line over the buffer", "[s]\n" + std::string(1100, 'k') + " = 1\n", 2},
        {"no newline at the end", "[s]\nk = 1", 2},
        {"continuations over the buffer",
         "[s]\n" + std::string(600, 'a') + "\\\n" + std::string(600, 'b') + "\n", 3},
    };
    for (const auto &c : cases) {
        auto r = load(c.text);
        EXPECT_EQ(r.dictionary, nullptr) << c.name;
        EXPECT_EQ(r.errors, "iniparser: input line too long in " + path_ + " (" +
                                std::to_string(c.line) + ")\n")
            << c.name;
    }
}

TEST_F(IniLoadFile, AMissingFileIsReported) {
    zarn::test::stream_capture err(stderr);
    EXPECT_EQ(iniparser_load_file("/nonexistent/manifest.ini"), nullptr);
    EXPECT_EQ(err.finish(), "iniparser: cannot open /nonexistent/manifest.ini\n");
}

}  // namespace
