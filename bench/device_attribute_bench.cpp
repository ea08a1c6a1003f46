// Attribute getters of a real device handle on the simulated card 0, through the exported
// functions: a cached number and a cached text (their groups loaded once before the measured
// loop), and, for comparison, a number whose group is loaded again on every read (the cache
// cleared first), which costs the group's driver requests and the node's open and close.
#include <benchmark/benchmark.h>
#include <zarn/accessors.h>
#include <zarn/error.h>
#include <zarn/handle.h>
#include <zarn/kiv.h>
#include <zarn/lifecycle.h>

#include <cstdint>

#include "sim_session.hpp"

namespace {

using zarn::bench::sim_session;

// A device handle of /dev/zcd0 for one benchmark run; null after a failed creation.
class device_handle {
  public:
    device_handle() {
        qim_error_t err{};
        if (zarn_kiv_create_by_name("/dev/zcd0", &handle_, &err) != 0) {
            handle_ = nullptr;
        }
    }
    ~device_handle() {
        if (handle_ != nullptr) {
            zarn_destroy(&handle_, nullptr);
        }
    }
    device_handle(const device_handle &) = delete;
    device_handle &operator=(const device_handle &) = delete;

    zarn_handle_t *get() const { return handle_; }

  private:
    zarn_handle_t *handle_ = nullptr;
};

// Runs GET on a device handle: once to load the attribute's group, then in the measured loop.
// BEFORE_EACH runs ahead of every measured read (nothing for the cached path).
template <typename Get, typename Before>
void run_device_get(benchmark::State &state, Get get, Before before_each) {
    device_handle device;
    if (device.get() == nullptr) {
        state.SkipWithError("no device handle for /dev/zcd0");
        return;
    }
    qim_error_t err{};
    get(device.get(), &err);
    if (err.code != 0) {
        state.SkipWithError(err.message);
        return;
    }
    sim_session::measure(state, [&] {
        before_each(device.get());
        return get(device.get(), &err);
    });
}

constexpr auto nothing = [](zarn_handle_t *) {};
constexpr auto clear_cache = [](zarn_handle_t *h) { zarn_clear_cache(h, nullptr); };
constexpr auto firmware_major = [](zarn_handle_t *h, qim_error_t *e) {
    return zarn_fw_current_major_ver(h, e);
};

void BM_DeviceCachedNumber(benchmark::State &state) {
    run_device_get(state, firmware_major, nothing);
}
BENCHMARK(BM_DeviceCachedNumber);

void BM_DeviceCachedText(benchmark::State &state) {
    run_device_get(
        state, [](zarn_handle_t *h, qim_error_t *e) { return zarn_serial_number(h, e); }, nothing);
}
BENCHMARK(BM_DeviceCachedText);

void BM_DeviceNumberLoadedEveryTime(benchmark::State &state) {
    run_device_get(state, firmware_major, clear_cache);
}
BENCHMARK(BM_DeviceNumberLoadedEveryTime)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char **argv) {
    return zarn::bench::run_sim_benchmarks(argc, argv);
}
