// The progress record through which the flash writers, the programmers of the card's
// micro-controllers and the update stages report how far they are.
//
// The record is filled by its owner (an update stage, a sure-erase run) and handed down to the
// writer; the writer paces its reports by `interval` ticks of the processor-time clock and
// reports through progress_report, on the caller's thread.
#pragma once

#include <zarn/util.h>

#include <cstdint>

namespace zarn {

struct progress_callback {
    std::uint32_t user1 = 0;                      // passed through to the callback
    std::uint32_t user2 = 0;                      // passed through to the callback
    zarn_progress_callback_t callback = nullptr;  // may be null: nothing is reported
    std::uint32_t interval = 0;  // least clock() ticks between two reports; 0 reports always
    void *context = nullptr;     // passed through to the callback
};

// Calls the record's callback with its user values, PERCENT capped at 100 and its context.
// Does nothing without a record or without a callback.
void progress_report(const progress_callback *progress, std::uint16_t percent);

// Paces the reports of one long run: a report is due when the record's interval is 0 or more
// than the interval has passed since the start of the run or the last report.
class progress_pacer {
  public:
    explicit progress_pacer(const progress_callback *progress);

    // Reports PERCENT when a record is given and a report is due.
    void report_if_due(std::uint16_t percent);

  private:
    const progress_callback *progress_;
    // clock() at the start or at the last report, as an unsigned count: a 32-bit clock_t
    // wraps after about 36 minutes of processor time, and the ticks between two readings
    // are their difference modulo the wrap.
    unsigned long last_ = 0;
};

}  // namespace zarn
