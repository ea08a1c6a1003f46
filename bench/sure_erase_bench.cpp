// A sure-erase of the simulated card 0 (64 erase blocks of 4 pages) through the exported
// functions, without and with purge, with the raw flash requests of one run ('h'2 commands,
// 'h'128 page counts, 'h'129 page queries) counted per erase block against what the erase
// loop needs: one erase per block; with purge, per block an erase, per page the page count,
// the length, the address and the write, one last page count that ends the block, and the
// second erase. "ratio" is requests sent / requests needed; 1.0 means nothing is asked twice.
#include <benchmark/benchmark.h>
#include <zarn/error.h>
#include <zarn/handle.h>
#include <zarn/kiv.h>
#include <zarn/lifecycle.h>
#include <zarn/operation.h>
#include <zarn/sure_erase.h>
#include <zcdsim/control.h>

#include <cstdint>

#include "sim_session.hpp"

namespace {

using zarn::bench::sim_session;

constexpr std::uint32_t raw_command = 0xcf786802;     // 'h'2
constexpr std::uint32_t pages_in_block = 0x80106880;  // 'h'128
constexpr std::uint32_t page_query = 0x80206881;      // 'h'129
constexpr double blocks = 64, pages = 4;

bool sure_erase_once(bool purge, qim_error_t *err) {
    zcdsim_set_json("nodes.0.card.state", "\"detached\"");
    zarn_handle_t *device = nullptr;
    if (zarn_kiv_create_by_name("/dev/zcd0", &device, err) != 0) {
        return false;
    }
    zarn_handle_t *op = nullptr;
    const bool done = zarn_kiv_sure_erase_create(device, &op, err) == 0 &&
                      zarn_kiv_sure_erase_set_purge(op, purge ? 1 : 0, err) == 0 &&
                      zarn_op_start(op, err) == 0 && zarn_op_wait_for_result(op, err) == 0;
    zarn_destroy(&op, nullptr);
    zarn_destroy(&device, nullptr);
    return done;
}

void BM_SureErase(benchmark::State &state) {
    const bool purge = state.range(0) != 0;
    sim_session::instance();
    zcdsim_set_json("nodes.0.card.channel_info",
                    R"({"erase_blocks": 64, "pages_per_block": 4, "page_bytes": 4096})");
    if (zarn_init(0, nullptr) != 0) {
        state.SkipWithError("the library did not start");
        return;
    }
    qim_error_t err{};
    zcdsim_log_clear();
    zcdsim_log_enable(1);
    const bool counted = sure_erase_once(purge, &err);
    zcdsim_log_enable(0);
    if (!counted) {
        state.SkipWithError(err.message);
        zarn_fini();
        return;
    }
    double sent = 0;
    for (std::size_t i = 0; i < zcdsim_log_size(); ++i) {
        zcdsim_log_entry e{};
        if (zcdsim_log_get(i, &e) == 0) {
            sent += e.code == raw_command || e.code == pages_in_block || e.code == page_query;
        }
    }
    zcdsim_log_clear();
    const double needed_per_block = purge ? 1 + pages * 4 + 1 + 1 : 1;
    state.counters["requests_per_block"] = sent / blocks;
    state.counters["ratio"] = sent / (needed_per_block * blocks);
    for (auto _ : state) {
        benchmark::DoNotOptimize(sure_erase_once(purge, &err));
    }
    state.SetItemsProcessed(state.iterations());
    zarn_fini();
}
BENCHMARK(BM_SureErase)->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
    return zarn::bench::run_sim_benchmarks(argc, argv);
}
