// The XSVF player on the driver register path of a simulated card: register accesses per
// TCK as the simulated port counts them, against the count the pin protocol needs (TDI, TCK
// low, TDO, TCK high per captured bit; TMS and two TCK writes per state step), and the
// player's time per TCK against a loop that issues only the same number of register writes.
#include <benchmark/benchmark.h>
#include <zarn/csr.h>
#include <zarn/uzcd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "jtag_control.h"
#include "sim_session.hpp"
#include "zarn/handles/update/jtag_pins.hpp"
#include "zarn/handles/update/xsvf_player.hpp"

namespace {

using zarn::bench::sim_session;

constexpr std::uint32_t shift_bits = 256;
constexpr std::uint32_t shift_count = 16;

// XSDRSIZE, XTDOMASK 0, then SHIFT_COUNT XSDRTDO of SHIFT_BITS from Run-Test/Idle, XCOMPLETE.
std::vector<std::uint8_t> stream() {
    const std::uint32_t bytes = (shift_bits + 7) / 8;
    std::vector<std::uint8_t> s = {0x08,
                                   0,
                                   0,
                                   static_cast<std::uint8_t>(shift_bits >> 8),
                                   static_cast<std::uint8_t>(shift_bits),
                                   0x01};
    s.insert(s.end(), bytes, 0);
    for (std::uint32_t i = 0; i < shift_count; ++i) {
        s.push_back(0x09);
        for (std::uint32_t b = 0; b < bytes; ++b) {
            s.push_back(static_cast<std::uint8_t>(i * 37 + b));
        }
        s.insert(s.end(), bytes, 0);
    }
    s.push_back(0x00);
    return s;
}

// What the protocol needs for stream(): the enable writes and the first TMS write, the reset
// (a TMS step and five pulses), the step to Run-Test/Idle, then per shift three steps in,
// 4 accesses per bit plus the TMS write of the last bit, and two steps out.
struct protocol_count {
    std::uint64_t accesses;
    std::uint64_t tcks;
};
constexpr protocol_count protocol() {
    const std::uint64_t step = 3;  // TMS, TCK low, TCK high
    const std::uint64_t pulse = 2;
    const std::uint64_t per_shift = 3 * step + 4 * std::uint64_t{shift_bits} + 1 + 2 * step;
    return {2 + 1 + (step + 5 * pulse) + step + shift_count * per_shift,
            6 + 1 + shift_count * (3 + std::uint64_t{shift_bits} + 2)};
}

class jtag_card {
  public:
    jtag_card() : device_(uzcd_open("/dev/zcd0")) {
        if (device_ == nullptr || csr_init_by_device(device_, &csr_) != 0 ||
            csr_.map_base != nullptr) {
            std::fprintf(stderr, "benchmark: no driver-path register context on /dev/zcd0\n");
            std::exit(1);
        }
    }
    ~jtag_card() {
        csr_fini(&csr_);
        uzcd_close(device_);
    }
    jtag_card(const jtag_card &) = delete;
    jtag_card &operator=(const jtag_card &) = delete;
    const csr_context *csr() const { return &csr_; }

  private:
    uzcd_device *device_;
    csr_context csr_{};
};

zcdsim_jtag_stats port_stats() {
    zcdsim_jtag_stats s{};
    zcdsim_jtag_get_stats(0, &s);
    return s;
}

void BM_XsvfPlayback(benchmark::State &state) {
    sim_session::instance();
    jtag_card card;
    const std::vector<std::uint8_t> bytes = stream();
    const auto play = [&] {
        return zarn::jtag_program_xsvf(card.csr(), bytes.data(),
                                       static_cast<std::uint32_t>(bytes.size()), nullptr) == 0;
    };
    // One counted play.
    zcdsim_jtag_power_cycle(0);
    if (!play()) {
        state.SkipWithError("the play failed");
        return;
    }
    const zcdsim_jtag_stats counted = port_stats();
    const protocol_count expected = protocol();
    const auto played = std::chrono::steady_clock::now();
    for (auto _ : state) {
        if (!play()) {
            state.SkipWithError("the play failed");
            break;
        }
    }
    const double player_s =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - played).count() /
        static_cast<double>(state.iterations() == 0 ? 1 : state.iterations());
    // The reference: the same number of register writes to a pin, nothing else.
    const csr_context *csr = card.csr();
    zarn::jtag_set_enable(csr, 1);
    const auto begin = std::chrono::steady_clock::now();
    for (std::uint64_t i = 0; i < counted.register_accesses; ++i) {
        zarn::jtag_set_tdi(csr, static_cast<int>(i & 1));
    }
    const double writes_s =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    zarn::jtag_set_enable(csr, 0);

    const double tcks = static_cast<double>(counted.rising_edges);
    state.counters["accesses_per_tck"] = static_cast<double>(counted.register_accesses) / tcks;
    state.counters["protocol_per_tck"] =
        static_cast<double>(expected.accesses) / static_cast<double>(expected.tcks);
    state.counters["access_ratio"] =
        static_cast<double>(counted.register_accesses) / static_cast<double>(expected.accesses);
    state.counters["tck_ratio"] = tcks / static_cast<double>(expected.tcks);
    state.counters["time_per_tck"] = benchmark::Counter(
        tcks, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["writes_only_per_tck"] = writes_s / tcks;
    // Player time over the time of its register writes alone: what the player adds.
    state.counters["time_ratio"] = player_s / writes_s;
    zarn::bench::ratio_board::keep("XSVF: register accesses / protocol's",
                                   state.counters["access_ratio"], "<= 1");
    zarn::bench::ratio_board::keep("XSVF: TCK cycles / protocol's", state.counters["tck_ratio"],
                                   "<= 1");
    zarn::bench::ratio_board::keep("XSVF: player time / its register writes alone",
                                   state.counters["time_ratio"], "(measured, no bound)");
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(counted.rising_edges));
}
BENCHMARK(BM_XsvfPlayback)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
    return zarn::bench::run_sim_benchmarks(argc, argv);
}
