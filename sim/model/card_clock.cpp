// The card model's clock: "now" for the values the driver reports as times, as the calling
// process sees it (the virtual clock when it is on), so the library's own reading of the clock
// agrees with the card's.
#include "card_model.hpp"

namespace zcdsim::card {

int64_t now_seconds() {
    return zcdsim::now_realtime_ns() / 1000000000;
}

}  // namespace zcdsim::card
