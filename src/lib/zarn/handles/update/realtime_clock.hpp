// The realtime clock at microsecond resolution, which the micro-controller programmers measure
// their deadlines and progress pacing with.
#pragma once

namespace zarn {

long long realtime_now_us();

}  // namespace zarn
