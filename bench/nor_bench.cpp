// The NOR layer on the driver register path of a simulated card: one word read, and small
// programs that really erase and program (two images alternate, so every run differs from
// the flash), each counted in the driver requests it takes.
#include <benchmark/benchmark.h>
#include <zarn/csr.h>
#include <zarn/uzcd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "sim_session.hpp"
#include "zarn/handles/update/nor_flash.hpp"

namespace {

using zarn::bench::sim_session;

// A 128 KiB block of the default (top-boot) part.
constexpr std::uint32_t block1 = 0x20000;

// Card 0 with its NOR window open, on the driver path, for one benchmark run.
class nor_card {
  public:
    nor_card() : device_(uzcd_open("/dev/zcd0")) {
        if (device_ == nullptr || csr_init_by_device(device_, &csr_) != 0 ||
            csr_.map_base != nullptr) {
            std::fprintf(stderr, "benchmark: no driver-path register context on /dev/zcd0\n");
            std::exit(1);
        }
        zarn::nor_window_open(&csr_);
    }
    ~nor_card() {
        zarn::nor_window_close(&csr_);
        csr_fini(&csr_);
        uzcd_close(device_);
    }
    nor_card(const nor_card &) = delete;
    nor_card &operator=(const nor_card &) = delete;

    const csr_context *csr() const { return &csr_; }

  private:
    uzcd_device *device_;
    csr_context csr_{};
};

// Bytes that differ from erased flash; SEED tells two images apart.
std::vector<std::uint8_t> pattern(std::size_t len, std::uint32_t seed) {
    std::vector<std::uint8_t> bytes(len);
    std::uint32_t x = seed * 2654435761u;
    for (auto &b : bytes) {
        x = x * 1103515245u + 12345u;
        b = static_cast<std::uint8_t>(x >> 16);
    }
    return bytes;
}

void BM_NorReadWord(benchmark::State &state) {
    nor_card card;
    const csr_context *csr = card.csr();
    sim_session::measure(state, [&] { return zarn::nor_read_word(csr, block1); });
}
BENCHMARK(BM_NorReadWord)->Unit(benchmark::kMicrosecond);

// Compare, erase, program and verify of RANGE(0) bytes at the start of a block.
void BM_NorProgramSmall(benchmark::State &state) {
    nor_card card;
    const csr_context *csr = card.csr();
    const std::size_t bytes = static_cast<std::size_t>(state.range(0));
    const std::vector<std::uint8_t> images[2] = {pattern(bytes, 1), pattern(bytes, 2)};
    const auto program = [&](const std::vector<std::uint8_t> &image) {
        return zarn::nor_program(csr, image.data(), static_cast<std::uint32_t>(bytes), block1,
                                 nullptr) == 0;
    };
    // Brings the flash to image 0 so that the counted run writes image 1.
    if (!program(images[0])) {
        state.SkipWithError("nor_program failed");
        return;
    }
    sim_session::count_requests(state, [&] { program(images[1]); });
    std::size_t next = 0;
    for (auto _ : state) {
        if (!program(images[next])) {
            state.SkipWithError("nor_program failed");
            break;
        }
        next ^= 1;
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_NorProgramSmall)->Arg(64)->Arg(512)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
    return zarn::bench::run_sim_benchmarks(argc, argv);
}
