// The media event log's conversions on a 100,000-entity log: binary log -> XML text (the
// conversion, printed as it goes) -> add-event records (the parse and the playback's reading,
// into an in-memory sink), against TinyXML's own parse and print of the same XML text.
//
// The machine is shared, so the two sides are measured in rounds: each round runs both,
// taking turns at going first, and the ratio is the median of the rounds' ratios, in this
// thread's CPU time and in wall time. A change of load then falls on both sides of a round
// alike instead of on whichever side happened to run while it lasted. Each run starts on a
// settled heap (free memory consolidated and handed back): hundreds of thousands of small
// blocks freed by the run before would otherwise decide where the next run's document
// lands, and with it how fast that document is walked, by which side ran before.
//
// The summary gives both time ratios (goal: at most 1.5) and the peak heap of each side
// (goal: the round trip at most twice what TinyXML needs for the document).
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <tinyxml.h>

#include "ratio_line.hpp"

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "qim/driver/mel_log.hpp"
#include "qim/driver/mel_playback.hpp"

// ---- heap accounting: every allocation of the process goes through these -----------------

namespace {
std::size_t heap_now = 0, heap_peak = 0;

void *counted(std::size_t size) {
    void *p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    heap_now += malloc_usable_size(p);
    heap_peak = std::max(heap_peak, heap_now);
    return p;
}
void uncounted(void *p) {
    if (p != nullptr) {
        heap_now -= malloc_usable_size(p);
        std::free(p);
    }
}
}  // namespace

void *operator new(std::size_t size) {
    return counted(size);
}
void *operator new[](std::size_t size) {
    return counted(size);
}
void operator delete(void *p) noexcept {
    uncounted(p);
}
void operator delete[](void *p) noexcept {
    uncounted(p);
}
void operator delete(void *p, std::size_t) noexcept {
    uncounted(p);
}
void operator delete[](void *p, std::size_t) noexcept {
    uncounted(p);
}

namespace {

constexpr int entity_count = 100000;

void put(std::vector<uint8_t> &b, uint64_t v, int width) {
    for (int i = 0; i < width; ++i) {
        b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
}

// A card log of events and their information entities, 100,000 entities in all.
mel_log make_log() {
    std::vector<uint8_t> b(165, 0);
    b[20] = 3;
    int made = 0;
    for (uint32_t i = 0; made < entity_count; ++i) {
        const size_t at = b.size();
        switch (i % 3) {
            case 0:  // ECC correction with two entries
                put(b, 0x0001, 2), put(b, 26, 2), put(b, i & 0xFFFF, 2), put(b, 2, 4);
                put(b, i % 480, 2), put(b, 0, 2), put(b, 3, 4);
                put(b, (i + 7) % 480, 2), put(b, 0, 2), put(b, 9, 4);
                break;
            case 1:  // erase failure with one entry
                put(b, 0x0002, 2), put(b, 14, 2), put(b, i & 0xFFFF, 2), put(b, 1, 4);
                put(b, i % 480, 2), put(b, 0, 2);
                break;
            default:  // its erase count
                put(b, 0x0201, 2), put(b, 12, 2), put(b, 1000 + i, 8);
                break;
        }
        (void)at;
        ++made;
    }
    const auto total = static_cast<uint32_t>(b.size());
    for (int i = 0; i < 4; ++i) {
        b[i] = static_cast<uint8_t>(total >> (8 * i));
    }
    return mel_log{std::move(b)};
}

std::string print(TiXmlDocument &document) {
    TiXmlPrinter printer;
    document.Accept(&printer);
    return printer.Str();
}

// Wall and CPU time of one run of one side, in seconds.
struct sample {
    double wall = 0;
    double cpu = 0;
};

double thread_cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Runs `work` once on a settled heap, with its time and the peak heap above what was in use
// before it.
template <typename Work>
sample measure(std::size_t *peak, Work &&work) {
    malloc_trim(0);
    const std::size_t base = heap_now;
    heap_peak = heap_now;
    const auto wall_start = std::chrono::steady_clock::now();
    const double cpu_start = thread_cpu_seconds();
    work();
    const double cpu = thread_cpu_seconds() - cpu_start;
    const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - wall_start;
    *peak = std::max(*peak, heap_peak - base);
    return {wall.count(), cpu};
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The round trip: what a log read from a card and later written back goes through (the
// log handle's conversion to text, then its reading of the text).
bool round_trip(const mel_log &log, const mel_event_sink &sink, std::size_t *xml_bytes) {
    std::string text;
    if (mel_log_to_text(&log, true, &text) != 0) {
        return false;
    }
    TiXmlDocument parsed;
    parsed.Parse(text.c_str());
    *xml_bytes = text.size();
    return mel_playback_to_sink(mel_find_root(&parsed), sink) == 0;
}

// TinyXML's own work on the same text: parse it and print it again.
void reference(const std::string &text) {
    TiXmlDocument parsed;
    parsed.Parse(text.c_str());
    std::string again = print(parsed);
    benchmark::DoNotOptimize(again.data());
}

constexpr int rounds = 11;

struct figures {
    double round_trip_wall = 0, round_trip_cpu = 0;  // median seconds per run
    double reference_wall = 0, reference_cpu = 0;
    double wall_ratio = 0, cpu_ratio = 0;  // median of the rounds' ratios
    std::size_t round_trip_peak = 0, reference_peak = 0;
    std::size_t xml_bytes = 0;
    bool measured = false;
};
figures result;

void BM_MelRoundTripAgainstTinyXml(benchmark::State &state) {
    const mel_log log = make_log();
    std::size_t records = 0;
    const mel_event_sink sink{[](void *context, uzcd_mel_event_record *) {
                                  ++*static_cast<std::size_t *>(context);
                                  return 0;
                              },
                              &records};
    std::string text;
    {
        TiXmlDocument document;
        uzcd_mel_parse_log(&document, &log);
        text = print(document);
    }
    figures f;
    bool failed = false;
    const auto run_round_trip = [&] {
        if (!round_trip(log, sink, &f.xml_bytes)) {
            failed = true;
        }
    };
    const auto run_reference = [&] { reference(text); };
    // One untimed round first: the heap grows to its working size once, outside the figures.
    std::size_t unused = 0;
    measure(&unused, run_round_trip);
    measure(&unused, run_reference);
    records = 0;

    std::vector<double> rt_wall, rt_cpu, ref_wall, ref_cpu, wall_ratio, cpu_ratio;
    int round = 0;
    for (auto _ : state) {
        sample rt, ref;
        if (round % 2 == 0) {
            rt = measure(&f.round_trip_peak, run_round_trip);
            ref = measure(&f.reference_peak, run_reference);
        } else {
            ref = measure(&f.reference_peak, run_reference);
            rt = measure(&f.round_trip_peak, run_round_trip);
        }
        ++round;
        if (failed) {
            state.SkipWithError("conversion or playback failed");
            return;
        }
        rt_wall.push_back(rt.wall), rt_cpu.push_back(rt.cpu);
        ref_wall.push_back(ref.wall), ref_cpu.push_back(ref.cpu);
        wall_ratio.push_back(rt.wall / ref.wall), cpu_ratio.push_back(rt.cpu / ref.cpu);
    }
    f.round_trip_wall = median(rt_wall), f.round_trip_cpu = median(rt_cpu);
    f.reference_wall = median(ref_wall), f.reference_cpu = median(ref_cpu);
    f.wall_ratio = median(wall_ratio), f.cpu_ratio = median(cpu_ratio);
    f.measured = true;
    result = f;
    state.counters["records"] = static_cast<double>(records) / state.iterations();
    state.counters["xml_bytes"] = static_cast<double>(f.xml_bytes);
    state.counters["cpu_ratio"] = f.cpu_ratio;
    state.counters["wall_ratio"] = f.wall_ratio;
}

}  // namespace

BENCHMARK(BM_MelRoundTripAgainstTinyXml)->Unit(benchmark::kMillisecond)->Iterations(rounds);

int main(int argc, char **argv) {
    return zarn::bench::run_benchmarks(argc, argv, [](const zarn::bench::run_times &) {
        const figures &f = result;
        if (!f.measured || f.reference_peak == 0) {
            std::printf("ratio: event log round trip / TinyXML, CPU time = - (goal <= 1.5)\n");
            std::printf("ratio: event log round trip / TinyXML, wall time = - (goal <= 1.5)\n");
            std::printf("ratio: event log round trip / TinyXML, peak heap = - (goal <= 2)\n");
            return;
        }
        const double heap_ratio =
            static_cast<double>(f.round_trip_peak) / static_cast<double>(f.reference_peak);
        std::printf(
            "Media event log, %d entities (%zu bytes of XML), median of %d rounds: binary -> "
            "XML -> records %.1f ms CPU (%.1f ms wall), TinyXML parse and print %.1f ms CPU "
            "(%.1f ms wall); time ratio %.2f in CPU time, %.2f in wall time (goal <= 1.5); peak "
            "heap %.1f MB vs TinyXML %.1f MB, ratio %.2f (goal <= 2), %.1f x the XML text\n",
            entity_count, f.xml_bytes, rounds, f.round_trip_cpu * 1e3, f.round_trip_wall * 1e3,
            f.reference_cpu * 1e3, f.reference_wall * 1e3, f.cpu_ratio, f.wall_ratio,
            f.round_trip_peak / 1e6, f.reference_peak / 1e6, heap_ratio,
            static_cast<double>(f.round_trip_peak) / static_cast<double>(f.xml_bytes));
        zarn::bench::print_ratio("event log round trip / TinyXML, CPU time", f.cpu_ratio, "<= 1.5");
        zarn::bench::print_ratio("event log round trip / TinyXML, wall time", f.wall_ratio,
                                 "<= 1.5");
        zarn::bench::print_ratio("event log round trip / TinyXML, peak heap", heap_ratio, "<= 2");
    });
}
