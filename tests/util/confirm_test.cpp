// confirm_continue: prompts, answers, end of input and over-long lines.
#include <zarn/util.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "capture.hpp"
#include "util/confirm.hpp"

namespace {

// Runs confirm_continue_on on in-memory streams and compares the returned answer and the exact
// text printed. ask supplies the input and collects the output, and prompts builds the expected
// text from the number of times the question should appear. The final test goes through the
// process's stdin and stdout instead, because the exported function takes no streams.
const std::string default_prompt = "Do you wish to continue [y/n]? ";

struct prompt_run {
    bool answer;
    std::string output;
};

prompt_run ask(const std::string &input, const char *preamble = nullptr,
               const char *prompt = nullptr) {
    // fmemopen refuses an empty buffer; /dev/null gives the same immediate end of input.
    FILE *in = input.empty() ? std::fopen("/dev/null", "r")
                             : fmemopen(const_cast<char *>(input.data()), input.size(), "r");
    char *buffer = nullptr;
    size_t size = 0;
    FILE *out = open_memstream(&buffer, &size);
    const bool answer = zarn::util::confirm_continue_on(in, out, preamble, prompt);
    // Closing completes buffer and size; before a close or flush, text could still sit in the
    // stream. The string must be built before the free, since the caller owns the buffer.
    std::fclose(out);
    std::fclose(in);
    prompt_run run{answer, std::string(buffer, size)};
    free(buffer);
    return run;
}

std::string prompts(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += default_prompt;
    }
    return text;
}

// The prompt count shows how many lines were used up. For "x\n" the second prompt meets the end of
// input, which counts as no. With 127 x before the y, the y is dropped with its line, so the
// second prompt reads n or finds nothing. With 126 x the newline is the 127th character, and the y
// after it is a real answer.
TEST(ConfirmContinue, DecidesOnTheFirstCharacterOfALine) {
    const struct {
        std::string input;
        bool answer;
        int prompts;
    } cases[] = {
        {"y\n", true, 1},
        {"Yes please\n", true, 1},
        {"n\n", false, 1},
        {"No\n", false, 1},
        {"x\nY\n", true, 2},
        {"\n \nmaybe\nn\n", false, 4},
        {"", false, 1},
        {"x\n", false, 2},
        {"y", true, 1},  // a last line without newline still counts
        // The rest of an over-long line is not the next answer.
        {std::string(127, 'x') + "y\nn\n", false, 2},
        {std::string(127, 'x') + "y\n", false, 2},
        {std::string(5000, 'x') + "\ny\n", true, 2},
        {std::string(126, 'x') + "\ny\n", true, 2},
    };
    for (const auto &c : cases) {
        const prompt_run run = ask(c.input);
        EXPECT_EQ(run.answer, c.answer) << c.input.substr(0, 20);
        EXPECT_EQ(run.output, prompts(c.prompts)) << c.input.substr(0, 20);
    }
}

TEST(ConfirmContinue, PreambleOnceAndCustomPrompt) {
    const prompt_run run = ask("?\nq\ny\n", "All data will be lost.\n", "Proceed? ");
    EXPECT_TRUE(run.answer);
    EXPECT_EQ(run.output, "All data will be lost.\nProceed? Proceed? Proceed? ");
}

TEST(ConfirmContinue, ExportedFormUsesStdinAndStdout) {
    zarn::test::stdin_feed feed("x\nY\n");
    zarn::test::stream_capture capture(stdout);
    const bool answer = confirm_continue(nullptr, nullptr);
    EXPECT_EQ(capture.finish(), prompts(2));
    EXPECT_TRUE(answer);
}

}  // namespace
