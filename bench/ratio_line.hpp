// The ratio line: how every benchmark hands a ratio to the summary that ends `make bench`.
//
//   ratio: <what> = <value> (goal <bound>)
//
// e.g. "ratio: register read / bare ioctl = 1.35 (goal <= 2)". scripts/bench.sh collects the
// lines of every benchmark's output, executables and scripts alike (a script prints the same
// line), and prints them as one table at the end. A value of "-" means it could not be
// measured in this run.
#pragma once

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace zarn::bench {

inline void print_ratio(const std::string &what, double value, const std::string &goal) {
    std::printf("ratio: %s = %.2f (goal %s)\n", what.c_str(), value, goal.c_str());
    std::fflush(stdout);
}

// Ratios computed inside benchmark bodies, which run more than once: the last value of each
// is printed after all benchmarks have run.
class ratio_board {
  public:
    static void keep(const std::string &what, double value, const std::string &goal) {
        auto &kept = entries();
        for (auto &e : kept) {
            if (e.what == what) {
                e.value = value;
                e.goal = goal;
                return;
            }
        }
        kept.push_back({what, value, goal});
    }
    static void print_all() {
        for (const auto &e : entries()) {
            print_ratio(e.what, e.value, e.goal);
        }
    }

  private:
    struct entry {
        std::string what;
        double value;
        std::string goal;
    };
    static std::vector<entry> &entries() {
        static std::vector<entry> kept;
        return kept;
    }
};

// Real time per iteration (ns) of every benchmark run, by its name as the console shows it.
using run_times = std::map<std::string, double>;

// The console reporter, keeping the times for ratios between runs.
class time_keeping_reporter : public benchmark::ConsoleReporter {
  public:
    // The library's own console: colours only on a terminal.
    time_keeping_reporter() : ConsoleReporter(::isatty(STDOUT_FILENO) ? OO_Color : OO_None) {}
    void ReportRuns(const std::vector<Run> &runs) override {
        for (const auto &run : runs) {
            if (!run.error_occurred) {
                times[run.benchmark_name()] = run.GetAdjustedRealTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    run_times times;
};

// A ratio of two runs' times, or nothing printed when either did not run.
inline void print_time_ratio(const run_times &times, const std::string &what,
                             const std::string &measured, const std::string &reference,
                             const std::string &goal) {
    const auto m = times.find(measured);
    const auto r = times.find(reference);
    if (m != times.end() && r != times.end() && r->second > 0) {
        print_ratio(what, m->second / r->second, goal);
    } else {
        std::printf("ratio: %s = - (goal %s)\n", what.c_str(), goal.c_str());
    }
}

// main() of a benchmark executable: runs the benchmarks, then FINISH with their times (for
// ratios between runs), then the ratios kept by the bodies.
inline int run_benchmarks(int argc, char **argv,
                          const std::function<void(const run_times &)> &finish = {}) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    time_keeping_reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (finish) {
        finish(reporter.times);
    }
    ratio_board::print_all();
    benchmark::Shutdown();
    return 0;
}

}  // namespace zarn::bench
