// Progress reports of the flash writers and programmers.
#include "zarn/handles/update/progress_callback.hpp"

#include <ctime>

#include "zarn/core/helper_functions.hpp"

namespace zarn {

namespace {
constexpr std::uint16_t full_percent = 100;
}

void progress_report(const progress_callback *progress, std::uint16_t percent) {
    if (progress == nullptr) {
        return;
    }
    // Capped before the narrowing to the callback's signed percentage.
    const std::uint16_t capped = percent > full_percent ? full_percent : percent;
    helper_functions::forward_progress(progress->callback, progress->user1, progress->user2,
                                       progress->context, static_cast<std::int16_t>(capped));
}

progress_pacer::progress_pacer(const progress_callback *progress)
    : progress_(progress), last_(static_cast<unsigned long>(std::clock())) {}

void progress_pacer::report_if_due(std::uint16_t percent) {
    if (progress_ == nullptr) {
        return;
    }
    const unsigned long now = static_cast<unsigned long>(std::clock());
    // An interval of 0 asks for every report, even when the clock has not moved.
    if (progress_->interval != 0 && now - last_ <= progress_->interval) {
        return;
    }
    last_ = now;
    progress_report(progress_, percent);
}

}  // namespace zarn
