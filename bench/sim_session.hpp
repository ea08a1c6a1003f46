// The simulated system the benchmarks run against, in-process: one state directory from the
// default profile, created on first use and removed at exit, attached with the request log
// off and the virtual clock off.
//
// The virtual clock must be off: while it is on, every clock read of the process (the
// benchmark library's timer included) advances a counter by one microsecond instead of
// reading time, so the measured times would not be times at all. real_clock() tells whether
// a clock read still leaves the virtual clock where it was; run_sim_benchmarks prints the
// answer among the context lines ("simulator clock: real").
#pragma once

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <time.h>
#include <zcdsim/control.h>

#include "ratio_line.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <type_traits>

namespace zarn::bench {

class sim_session {
  public:
    // The process's session; stops the program when the simulator cannot be set up.
    static sim_session &instance() {
        static sim_session session;
        return session;
    }

    // True when reading the clock is a real read (the virtual clock does not move).
    static bool real_clock() {
        const std::uint64_t before = zcdsim_clock_elapsed_ns();
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return zcdsim_clock_elapsed_ns() == before;
    }

    // Counts the driver requests of one run of WORK with the request log (opens and closes of
    // nodes excluded; the log is off again afterwards) and reports them per iteration, with
    // the measured time divided among them when there are any ("time_per_request").
    template <typename Work>
    static void count_requests(benchmark::State &state, Work &&work) {
        zcdsim_log_clear();
        zcdsim_log_enable(1);
        work();
        zcdsim_log_enable(0);
        std::size_t requests = 0;
        const std::size_t n = zcdsim_log_size();
        for (std::size_t i = 0; i < n; ++i) {
            zcdsim_log_entry e{};
            if (zcdsim_log_get(i, &e) == 0 && e.code != ZCDSIM_OP_OPEN &&
                e.code != ZCDSIM_OP_CLOSE) {
                ++requests;
            }
        }
        zcdsim_log_clear();
        const double per_iteration = static_cast<double>(requests);
        state.counters["requests"] = per_iteration;
        if (requests != 0) {
            state.counters["time_per_request"] =
                benchmark::Counter(per_iteration, benchmark::Counter::kIsIterationInvariantRate |
                                                      benchmark::Counter::kInvert);
        }
    }

    // The usual benchmark body: the requests of one OP counted, then OP in the measured loop
    // (its answer, if any, kept from the optimiser), one item per call.
    template <typename Op>
    static void measure(benchmark::State &state, Op &&op) {
        count_requests(state, op);
        for (auto _ : state) {
            if constexpr (std::is_void_v<decltype(op())>) {
                op();
            } else {
                benchmark::DoNotOptimize(op());
            }
        }
        state.SetItemsProcessed(state.iterations());
    }

    // The attached state directory.
    const std::string &dir() const { return dir_; }

    sim_session(const sim_session &) = delete;
    sim_session &operator=(const sim_session &) = delete;

  private:
    sim_session() {
        char tmpl[] = "/tmp/zarn-bench.XXXXXX";
        if (::mkdtemp(tmpl) == nullptr) {
            die("cannot create a state directory");
        }
        dir_ = tmpl;
        if (zcdsim_init_state(dir_.c_str(), nullptr, -1) != 0 || zcdsim_attach(dir_.c_str()) != 0) {
            die("cannot set up the simulated system");
        }
        zcdsim_log_enable(0);
        zcdsim_clock_set_virtual(0);
        benchmark::AddCustomContext("simulator clock", real_clock() ? "real" : "VIRTUAL");
    }

    ~sim_session() {
        zcdsim_detach();
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    [[noreturn]] static void die(const char *what) {
        std::fprintf(stderr, "benchmark: %s\n", what);
        std::exit(1);
    }

    std::string dir_;
};

// main() of a benchmark executable on the simulator: the session comes first, so that its
// context line is printed and no benchmark runs unattached; FINISH as for run_benchmarks.
inline int run_sim_benchmarks(int argc, char **argv,
                              const std::function<void(const run_times &)> &finish = {}) {
    sim_session::instance();
    return run_benchmarks(argc, argv, finish);
}

}  // namespace zarn::bench
