// Progress bar, spinner line and progress callback, redrawn in place with backspaces.
#include "util/line_display.hpp"

#include <zarn/util.h>

#include <cstdarg>

namespace zarn::util {
namespace {

constexpr char spinner_characters[] = {'/', '-', '\\', '|'};
constexpr unsigned bar_cells = 20;

char next_spinner(redraw_state &state) {
    const char c = spinner_characters[state.spinner];
    state.spinner = (state.spinner + 1) % sizeof spinner_characters;
    return c;
}

// The pieces of one drawing, formatted into a fixed buffer; anything past the limit is
// dropped, so a huge percentage or an over-long name cannot overrun it.
class line_buffer {
  public:
    __attribute__((format(printf, 2, 3))) void append(const char *format, ...) {
        const std::size_t room = sizeof data_ - length_;
        if (room <= 1) {
            return;
        }
        va_list args;
        va_start(args, format);
        const int written = std::vsnprintf(data_ + length_, room, format, args);
        va_end(args);
        if (written > 0) {
            const auto count = static_cast<std::size_t>(written);
            length_ += count < room ? count : room - 1;
        }
    }

    void append_repeated(char c, std::size_t count) {
        for (; count > 0 && length_ < display_line_limit; --count) {
            data_[length_++] = c;
        }
    }

    const char *data() const { return data_; }
    std::size_t length() const { return length_; }

  private:
    char data_[display_line_limit + 1] = {};
    std::size_t length_ = 0;
};

// Erases the previous drawing, prints the new one and remembers its length. Write failures
// on the console are ignored on purpose: there is nobody to report them to.
void redraw(redraw_state &state, std::FILE *out, const line_buffer &line) {
    for (; state.printed > 0; --state.printed) {
        std::fputc('\b', out);
    }
    std::fwrite(line.data(), 1, line.length(), out);
    state.printed = line.length();
    std::fflush(out);
}

}  // namespace

void draw_progress_bar(redraw_state &state, std::FILE *out, const char *message,
                       std::uint16_t percent) {
    line_buffer line;
    if (message != nullptr) {
        line.append("%s: ", message);
    }
    line.append("[");
    const unsigned filled = percent / 5u;
    line.append_repeated('=', filled);
    line.append_repeated(' ', filled < bar_cells ? bar_cells - filled : 0);
    line.append("] (%3d%%)", static_cast<int>(percent));
    if (percent < 100) {
        line.append(" %c", next_spinner(state));
    }
    redraw(state, out, line);
}

void draw_spinner_line(redraw_state &state, std::FILE *out, const char *message,
                       const char *const *names, const std::uint16_t *percents) {
    line_buffer line;
    line.append(" %c ", next_spinner(state));
    if (message != nullptr) {
        line.append("%s - ", message);
    }
    for (std::size_t i = 0; names != nullptr && names[i] != nullptr; ++i) {
        if (i > 0) {
            line.append(" | ");
        }
        line.append("%s: %3d%%", names[i], percents != nullptr ? percents[i] : 0);
    }
    redraw(state, out, line);
}

void draw_progress_callback(progress_callback_state &callback, redraw_state &bar, std::FILE *out,
                            std::int16_t percent) {
    if (percent < 0) {
        return;  // no news from the reporter
    }
    if (percent < 100) {
        callback.started = true;
        draw_progress_bar(bar, out, callback.message, static_cast<std::uint16_t>(percent));
        return;
    }
    // A step that finishes without having shown progress draws nothing at all.
    if (!callback.started) {
        return;
    }
    draw_progress_bar(bar, out, callback.message, static_cast<std::uint16_t>(percent));
    if (percent == 100) {
        std::fputc('\n', out);
        std::fflush(out);
    }
}

}  // namespace zarn::util

namespace {

zarn::util::redraw_state process_bar;
zarn::util::redraw_state process_spinner;
zarn::util::progress_callback_state process_callback;

}  // namespace

extern "C" {

void set_progress_message(const char *message) {
    process_callback.message = message;
}

void show_progress_bar(const char *message, uint16_t percent) {
    zarn::util::draw_progress_bar(process_bar, stdout, message, percent);
}

void show_spinner(const char *message, const char *const *names, const uint16_t *percents) {
    zarn::util::draw_spinner_line(process_spinner, stdout, message, names, percents);
}

void progress_bar_callback(uint32_t, uint32_t, int16_t percent) {
    zarn::util::draw_progress_callback(process_callback, process_bar, stdout, percent);
}

}  // extern "C"
