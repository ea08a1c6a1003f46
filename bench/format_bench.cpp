// A low-level format of the simulated card 0 through the exported functions (create,
// validate, start, wait, destroy), with the driver requests of one run set against the
// number the format needs: two format queries (validation loads the sector size and then the
// limits, and each load asks the driver once), one format request, and the status reads (the
// device state before the run, then one per poll of the driver's job until it ends).
// "ratio" is requests sent / requests needed for those three; 1.0 means nothing is asked
// twice. The run waits the real 200 ms between polls, so few iterations are measured.
#include <benchmark/benchmark.h>
#include <zarn/error.h>
#include <zarn/format.h>
#include <zarn/handle.h>
#include <zarn/kiv.h>
#include <zarn/lifecycle.h>
#include <zarn/operation.h>
#include <zcdsim/control.h>

#include <cstdint>
#include <string>

#include "sim_session.hpp"

namespace {

using zarn::bench::sim_session;

constexpr std::uint32_t status_request = 0xc0286815;  // 'h'21
constexpr std::uint32_t query_request = 0xc038684a;   // 'h'74
constexpr std::uint32_t format_request = 0xc038684b;  // 'h'75
constexpr int job_polls = 2;                          // status reads the driver's job lasts

// One whole format of /dev/zcd0; false when any step failed.
bool format_once(qim_error_t *err) {
    zcdsim_set_json("nodes.0.card.state", "\"detached\"");
    zarn_handle_t *device = nullptr;
    if (zarn_kiv_create_by_name("/dev/zcd0", &device, err) != 0) {
        return false;
    }
    zarn_handle_t *format = nullptr;
    bool done = zarn_kiv_format_create(device, &format, err) == 0 &&
                zarn_kiv_format_validate(format, err) == 0 && zarn_op_start(format, err) == 0 &&
                zarn_op_wait_for_result(format, err) == 0;
    zarn_destroy(&format, nullptr);
    zarn_destroy(&device, nullptr);
    return done;
}

void BM_FormatRun(benchmark::State &state) {
    sim_session::instance();
    zcdsim_set_json("nodes.0.card.transition_polls", std::to_string(job_polls).c_str());
    if (zarn_init(0, nullptr) != 0) {
        state.SkipWithError("the library did not start");
        return;
    }
    qim_error_t err{};
    zcdsim_log_clear();
    zcdsim_log_enable(1);
    const bool counted = format_once(&err);
    zcdsim_log_enable(0);
    if (!counted) {
        state.SkipWithError(err.message);
        zarn_fini();
        return;
    }
    double status = 0, query = 0, format = 0;
    for (std::size_t i = 0; i < zcdsim_log_size(); ++i) {
        zcdsim_log_entry e{};
        if (zcdsim_log_get(i, &e) != 0) {
            continue;
        }
        status += e.code == status_request ? 1 : 0;
        query += e.code == query_request ? 1 : 0;
        format += e.code == format_request ? 1 : 0;
    }
    zcdsim_log_clear();
    // The state check, every busy answer of the job, and the answer that ends it.
    const double needed_status = 1 + job_polls + 1;
    state.counters["status_reads"] = status;
    state.counters["format_queries"] = query;
    state.counters["format_requests"] = format;
    const double needed_queries = 2;
    state.counters["ratio"] = (status + query + format) / (needed_status + needed_queries + 1);
    zarn::bench::ratio_board::keep("format run: requests sent / needed", state.counters["ratio"],
                                   "<= 1");

    for (auto _ : state) {
        benchmark::DoNotOptimize(format_once(&err));
    }
    state.SetItemsProcessed(state.iterations());
    zarn_fini();
}
BENCHMARK(BM_FormatRun)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
    return zarn::bench::run_sim_benchmarks(argc, argv);
}
