// The choice between this build's back ends and the Linux ones (tests only).
#include "zarn/platform/back_end_selection.hpp"

#include <atomic>

namespace zarn {

namespace {

std::atomic<bool> linux_selected{false};

}  // namespace

bool select_linux_back_ends(bool selected) {
    return linux_selected.exchange(selected);
}

bool linux_back_ends_selected() {
    return linux_selected.load();
}

}  // namespace zarn
