// The in-place progress displays behind show_progress_bar, show_spinner and
// progress_bar_callback, with their state held in objects so that each display (and each
// test) can own one. The exported functions use process-wide instances writing to stdout.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace zarn::util {

// A line that is redrawn in place: how many characters the last drawing printed (to erase
// them with backspaces next time) and where its spinner stands.
struct redraw_state {
    std::size_t printed = 0;
    unsigned spinner = 0;
};

// Phase text and started flag of the progress callback.
struct progress_callback_state {
    const char *message = nullptr;
    bool started = false;
};

// Longest line a display draws; longer lines are cut here, and only what was printed is
// erased by the next drawing.
inline constexpr std::size_t display_line_limit = 1023;

void draw_progress_bar(redraw_state &state, std::FILE *out, const char *message,
                       std::uint16_t percent);
void draw_spinner_line(redraw_state &state, std::FILE *out, const char *message,
                       const char *const *names, const std::uint16_t *percents);
void draw_progress_callback(progress_callback_state &callback, redraw_state &bar, std::FILE *out,
                            std::int16_t percent);

}  // namespace zarn::util
