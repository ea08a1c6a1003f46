// Progress bar, spinner line and progress callback, byte for byte (backspaces included).
#include <zarn/util.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "capture.hpp"
#include "util/line_display.hpp"

namespace {

using zarn::util::redraw_state;

// Runs a drawing on a temporary stream and returns what it wrote.
template <typename Draw>
std::string drawn(Draw draw) {
    // A new stream per drawing means the text returned belongs to one call, while the caller's
    // redraw_state carries on between calls. Backspaces arrive here as ordinary bytes and can be
    // compared.
    FILE *out = std::tmpfile();
    draw(out);
    std::fflush(out);
    // An update stream needs a flush or a reposition between writing and reading, and reading has
    // to begin at the first byte.
    std::rewind(out);
    std::string text;
    // c is an int so that EOF stays distinct from a byte of value 0xFF.
    for (int c; (c = std::fgetc(out)) != EOF;) {
        text.push_back(static_cast<char>(c));
    }
    std::fclose(out);
    return text;
}

std::string bar(redraw_state &state, const char *message, std::uint16_t percent) {
    return drawn([&](FILE *out) { zarn::util::draw_progress_bar(state, out, message, percent); });
}

std::string backspaces(std::size_t count) {
    return std::string(count, '\b');
}

// One mark stands for five percent, rounded down: 45 gives 9 marks, 4 gives none and 99 gives 19.
// The bar is padded to 20 places but not capped there, so 105 draws 21 marks. From 100 on, the
// spinner character is left out.
TEST(ProgressBar, DrawsOneLineFromFreshState) {
    const struct {
        const char *message;
        std::uint16_t percent;
        const char *line;
    } cases[] = {
        {"Detaching", 45, "Detaching: [=========           ] ( 45%) /"},
        {nullptr, 0, "[                    ] (  0%) /"},
        {nullptr, 4, "[                    ] (  4%) /"},
        {nullptr, 99, "[=================== ] ( 99%) /"},
        {"Formatting", 100, "Formatting: [====================] (100%)"},
        {nullptr, 105, "[=====================] (105%)"},
    };
    for (const auto &c : cases) {
        // A state per case keeps backspaces out of the line and starts the spinner at '/'.
        redraw_state state;
        EXPECT_EQ(bar(state, c.message, c.percent), c.line) << c.percent;
    }
}

TEST(ProgressBar, ErasesExactlyWhatItPrintedAndTurnsTheSpinner) {
    redraw_state state;
    const std::string first = bar(state, "Detaching", 45);
    ASSERT_EQ(first.size(), 42u);
    EXPECT_EQ(bar(state, "Go", 50), backspaces(42) + "Go: [==========          ] ( 50%) -");
    EXPECT_EQ(bar(state, nullptr, 55), backspaces(35) + "[===========         ] ( 55%) \\");
    EXPECT_EQ(bar(state, nullptr, 60), backspaces(31) + "[============        ] ( 60%) |");
    EXPECT_EQ(bar(state, nullptr, 65), backspaces(31) + "[=============       ] ( 65%) /");
    // At 100 the spinner does not move.
    EXPECT_EQ(bar(state, nullptr, 100), backspaces(31) + "[====================] (100%)");
    // The line at 100 lacks the space and the spinner, so 29 characters are erased instead of 31.
    // The last spinner shown was '/', hence '-' now.
    EXPECT_EQ(bar(state, nullptr, 70), backspaces(29) + "[==============      ] ( 70%) -");
}

// 65535 percent would need 13107 marks. The line stops at the limit, and the next call erases the
// length really printed, not the length wanted.
TEST(ProgressBar, HugePercentageIsCutAtTheLineLimit) {
    redraw_state state;
    const std::string line = bar(state, nullptr, 65535);
    EXPECT_EQ(line.size(), zarn::util::display_line_limit);
    EXPECT_EQ(line, "[" + std::string(zarn::util::display_line_limit - 1, '='));
    const std::string next = bar(state, nullptr, 0);
    EXPECT_EQ(next, backspaces(zarn::util::display_line_limit) + "[                    ] (  0%) /");
}

// The item list ends at the null pointer, and percents is read in parallel with it. Without a
// message the " - " separator goes too, so the '-' in the second line is the spinner. That line
// has 13 characters, which the third call erases.
TEST(SpinnerLine, ListsItemsAndErasesItsOwnOutput) {
    const char *names[] = {"zcd0", "zcd1", nullptr};
    const std::uint16_t percents[] = {5, 40};
    redraw_state state;
    auto spin = [&](const char *message, const char *const *items) {
        return drawn([&](FILE *out) {
            zarn::util::draw_spinner_line(state, out, message, items, percents);
        });
    };
    const std::string first = spin("Formatting", names);
    EXPECT_EQ(first, " / Formatting - zcd0:   5% | zcd1:  40%");
    const char *one[] = {"zcd7", nullptr};
    EXPECT_EQ(spin(nullptr, one), backspaces(first.size()) + " - zcd7:   5%");
    EXPECT_EQ(spin(nullptr, one), backspaces(13) + " \\ zcd7:   5%");
}

TEST(SpinnerLine, OverlongNameIsCut) {
    const std::string long_name(3000, 'd');
    const char *names[] = {long_name.c_str(), nullptr};
    const std::uint16_t percents[] = {1};
    redraw_state state;
    const std::string line =
        drawn([&](FILE *out) { zarn::util::draw_spinner_line(state, out, "M", names, percents); });
    EXPECT_EQ(line.size(), zarn::util::display_line_limit);
    EXPECT_EQ(line.substr(0, 7), " / M - ");
    // The recorded length has to be the cut one, or the next drawing would erase too much.
    EXPECT_EQ(state.printed, zarn::util::display_line_limit);
}

// One state serves the whole sequence, so the order of the reports matters. A negative report
// draws nothing and leaves the record alone: after -1, the report of 100 still erases the 42
// characters drawn at 30. The newline written at 100 is not counted, so the next call erases 40.
// Going past 100 adds no newline.
TEST(ProgressCallback, DrawsOnlyAfterAStartAndEndsTheLineAt100) {
    zarn::util::progress_callback_state callback;
    callback.message = "Attaching";
    redraw_state state;
    auto report = [&](std::int16_t percent) {
        return drawn(
            [&](FILE *out) { zarn::util::draw_progress_callback(callback, state, out, percent); });
    };
    EXPECT_EQ(report(100), "");  // finished before any progress was shown
    EXPECT_EQ(report(-5), "");
    EXPECT_EQ(report(30), "Attaching: [======              ] ( 30%) /");
    EXPECT_EQ(report(-1), "");
    EXPECT_EQ(report(100), backspaces(42) + "Attaching: [====================] (100%)\n");
    EXPECT_EQ(report(120), backspaces(40) + "Attaching: [========================] (120%)");
}

// The exported functions share process-wide state and stdout; this is the only test that
// uses them, so that state starts fresh here.
TEST(ExportedDisplays, DrawOnStdoutWithSeparateState) {
    const char *names[] = {"zcd0", "zcd1", nullptr};
    const std::uint16_t percents[] = {5, 40};
    zarn::test::stream_capture capture(stdout);
    show_progress_bar("Detaching", 45);
    show_spinner("Formatting", names, percents);
    show_progress_bar(nullptr, 100);
    set_progress_message("Erasing blocks");
    progress_bar_callback(1, 2, 10);
    progress_bar_callback(1, 2, 100);
    const std::string out = capture.finish();
    // The bar erases its own 42 characters although the spinner line was drawn in between, so the
    // two keep separate lengths and spinner positions. The callback shares the bar's state: it
    // erases the 29 characters of the 100 percent line and goes on with '-'.
    EXPECT_EQ(out,
              "Detaching: [=========           ] ( 45%) /"
              " / Formatting - zcd0:   5% | zcd1:  40%" +
                  backspaces(42) + "[====================] (100%)" + backspaces(29) +
                  "Erasing blocks: [==                  ] ( 10%) -" + backspaces(47) +
                  "Erasing blocks: [====================] (100%)\n");
}

}  // namespace
