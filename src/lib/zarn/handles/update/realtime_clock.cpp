// Microseconds of the realtime clock.
#include "zarn/handles/update/realtime_clock.hpp"

#include <time.h>

namespace zarn {

long long realtime_now_us() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

}  // namespace zarn
