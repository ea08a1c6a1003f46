// The media event log's conversions on a 100,000-entity log: binary log -> XML text (the
// conversion and the printer) -> add-event records (the parse and the playback's reading,
// into an in-memory sink), against TinyXML's own parse and print of the same XML text.
// The summary gives the time ratio (goal: at most 1.5) and the peak heap of each side
// (goal: the round trip at most twice what TinyXML needs for the document).
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <tinyxml.h>

#include "ratio_line.hpp"

#include <algorithm>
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

struct side {
    double seconds_per_run = 0;
    double cpu_seconds_per_run = 0;
    std::size_t peak_bytes = 0;
};
side round_trip_result, reference_result;
std::size_t xml_size = 0;

void BM_MelRoundTrip(benchmark::State &state) {
    const mel_log log = make_log();
    std::size_t records = 0;
    const mel_event_sink sink{[](void *context, uzcd_mel_event_record *) {
                                  ++*static_cast<std::size_t *>(context);
                                  return 0;
                              },
                              &records};
    std::size_t peak = 0;
    for (auto _ : state) {
        const std::size_t base = heap_now;
        heap_peak = heap_now;
        std::string text;
        {
            TiXmlDocument document;
            if (uzcd_mel_parse_log(&document, &log) != 0) {
                state.SkipWithError("conversion failed");
                return;
            }
            text = print(document);
        }
        TiXmlDocument parsed;
        parsed.Parse(text.c_str());
        if (mel_playback_to_sink(mel_find_root(&parsed), sink) != 0) {
            state.SkipWithError("playback failed");
            return;
        }
        xml_size = text.size();
        peak = std::max(peak, heap_peak - base);
    }
    state.counters["records"] = static_cast<double>(records) / state.iterations();
    state.counters["xml_bytes"] = static_cast<double>(xml_size);
    state.counters["peak_heap"] = static_cast<double>(peak);
    round_trip_result.peak_bytes = peak;
}

void BM_TinyXmlParseAndPrint(benchmark::State &state) {
    std::string text;
    {
        const mel_log log = make_log();
        TiXmlDocument document;
        uzcd_mel_parse_log(&document, &log);
        text = print(document);
    }
    std::size_t peak = 0;
    for (auto _ : state) {
        const std::size_t base = heap_now;
        heap_peak = heap_now;
        TiXmlDocument parsed;
        parsed.Parse(text.c_str());
        std::string again = print(parsed);
        benchmark::DoNotOptimize(again.data());
        peak = std::max(peak, heap_peak - base);
    }
    state.counters["xml_bytes"] = static_cast<double>(text.size());
    state.counters["peak_heap"] = static_cast<double>(peak);
    reference_result.peak_bytes = peak;
}

// Keeps the mean time per iteration of each side for the summary.
class summary_reporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run> &runs) override {
        for (const Run &run : runs) {
            side *kept = nullptr;
            if (run.benchmark_name().find("BM_MelRoundTrip") == 0) {
                kept = &round_trip_result;
            } else if (run.benchmark_name().find("BM_TinyXmlParseAndPrint") == 0) {
                kept = &reference_result;
            }
            if (kept != nullptr) {  // both reported in ns
                kept->seconds_per_run = run.GetAdjustedRealTime() / 1e9;
                kept->cpu_seconds_per_run = run.GetAdjustedCPUTime() / 1e9;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

BENCHMARK(BM_MelRoundTrip)->Unit(benchmark::kNanosecond)->MinTime(1.0);
BENCHMARK(BM_TinyXmlParseAndPrint)->Unit(benchmark::kNanosecond)->MinTime(1.0);

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    summary_reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    if (reference_result.seconds_per_run > 0 && reference_result.peak_bytes > 0) {
        std::printf(
            "Media event log, %d entities (%zu bytes of XML): binary -> XML -> records %.1f ms, "
            "TinyXML parse and print %.1f ms, time ratio %.2f (CPU time %.2f; goal <= 1.5); peak "
            "heap %.1f MB "
            "vs TinyXML %.1f MB, ratio %.2f (goal <= 2), %.1f x the XML text\n",
            entity_count, xml_size, round_trip_result.seconds_per_run * 1e3,
            reference_result.seconds_per_run * 1e3,
            round_trip_result.seconds_per_run / reference_result.seconds_per_run,
            round_trip_result.cpu_seconds_per_run / reference_result.cpu_seconds_per_run,
            round_trip_result.peak_bytes / 1e6, reference_result.peak_bytes / 1e6,
            static_cast<double>(round_trip_result.peak_bytes) /
                static_cast<double>(reference_result.peak_bytes),
            static_cast<double>(round_trip_result.peak_bytes) / static_cast<double>(xml_size));
        zarn::bench::print_ratio(
            "event log round trip / TinyXML, time",
            round_trip_result.seconds_per_run / reference_result.seconds_per_run, "<= 1.5");
        zarn::bench::print_ratio("event log round trip / TinyXML, peak heap",
                                 static_cast<double>(round_trip_result.peak_bytes) /
                                     static_cast<double>(reference_result.peak_bytes),
                                 "<= 2");
    }
    return 0;
}
