/*
 * Opening a 20 MB firmware archive and reading every image in it through the archive
 * reader, against `unzip -p` of the same archive (its output read into memory) in the same
 * run. The summary line gives the ratio of the two; the goal is at most 1.2.
 */
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <unistd.h>
#include "ratio_line.hpp"

#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "../tests/archive/zip_writer.hpp"
#include "zarn/handles/update/tpk/tpk.hpp"

namespace {

// Each section contributes one firmware image, and uefi.rom is the fifth member, so 5 x 4 MiB
// gives the 20 MB.
constexpr int sections = 4;
constexpr std::size_t image_bytes = 4 * 1024 * 1024;  // x5 members = 20 MB

// Set by main before the benchmarks run; both sides read the same file through it.
std::string archive_path;

// Compressible but not trivial bytes, like firmware images.
std::string image(std::mt19937 &rng) {
    std::string bytes(image_bytes, '\0');
    std::uniform_int_distribution<int> small(0, 15);
    for (auto &b : bytes) {
        // A value of 0 to 15 stays in the low four bits about three times in four and is otherwise
        // moved to the high four: 9 stays 9, or becomes 9 * 16 = 144. The largest result, 240,
        // still fits a byte.
        b = static_cast<char>(small(rng) * (small(rng) < 4 ? 16 : 1));
    }
    return bytes;
}

void write_archive(const std::string &path) {
    // The fixed seed gives repeated runs the same image bytes.
    std::mt19937 rng(2028);
    std::string info;
    std::vector<archive_test::zip_member> members;
    for (int s = 0; s < sections; ++s) {
        const std::string name = "fw_" + std::to_string(s) + "_1.2.3.bin";
        info += "[PN-" + std::to_string(s) + "]\nfile = " + name + "\nversion = 7\n";
        members.push_back({name, image(rng)});
    }
    // Names the PN-0 header a second time, so that section lists two images: fw_0_1.2.3.bin and
    // uefi.rom.
    info += "[PN-0]\noptromfile = uefi.rom\n";
    members.push_back({"uefi.rom", image(rng)});
    // INFO is complete only after the loop, yet goes in as the archive's first member.
    members.insert(members.begin(), {"INFO", info});
    archive_test::write_zip(members).save(path);
}

void BM_ArchiveReaderReadsEveryImage(benchmark::State &state) {
    std::size_t read = 0;
    for (auto _ : state) {
        zarn::tpk_archive tpk;
        if (zarn::tpk_init(&tpk, archive_path.c_str()) != 0) {
            state.SkipWithError("tpk_init failed");
            break;
        }
        // Restarted on each pass, so it ends as the bytes of one pass, which the total below
        // multiplies by the iterations.
        read = 0;
        for (int s = 0; s < zarn::tpk_part_count(&tpk); ++s) {
            // tpk_part_last is itself a valid part, hence the inclusive bound. A section and part
            // pair without an image fails one of the two calls and is passed over.
            for (std::int32_t part = 0; part <= zarn::tpk_part_last; ++part) {
                zarn::tpk_entry e;
                zarn::tpk_image fw;
                if (zarn::tpk_entry_info(&tpk, part, s, &e) == 0 &&
                    zarn::tpk_open(&tpk, &fw, e.section_name, part) == 0) {
                    read += fw.size;
                    benchmark::DoNotOptimize(fw.data);
                    zarn::tpk_close(&fw);
                }
            }
        }
        zarn::tpk_fini(&tpk);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(read));
}
// Real time appends "/real_time" to the benchmark's name, and main looks the result up under that
// full name.
BENCHMARK(BM_ArchiveReaderReadsEveryImage)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_UnzipPipeReference(benchmark::State &state) {
    const std::string command = "unzip -p '" + archive_path + "'";
    std::vector<char> buffer(1 << 16);
    std::size_t read = 0;
    for (auto _ : state) {
        std::FILE *pipe = popen(command.c_str(), "r");
        if (pipe == nullptr) {
            state.SkipWithError("unzip not available");
            break;
        }
        read = 0;
        // Reads to end of file, so unzip has written everything before pclose waits for it.
        for (std::size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0;) {
            read += n;
        }
        // popen starts a shell, so a command that fails inside it shows only in this exit status.
        if (pclose(pipe) != 0) {
            state.SkipWithError("unzip -p failed");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(read));
}
// unzip works in a child process, whose CPU time this process's own clock would miss; wall time
// covers both.
BENCHMARK(BM_UnzipPipeReference)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char **argv) {
    // A writable array, because mkdtemp replaces the X's in place.
    char dir[] = "/tmp/zarn_archive_bench_XXXXXX";
    if (mkdtemp(dir) == nullptr) {
        return 1;
    }
    archive_path = std::string(dir) + "/bench.tpk";
    write_archive(archive_path);
    const int status = zarn::bench::run_benchmarks(argc, argv, [](const zarn::bench::run_times &t) {
        zarn::bench::print_time_ratio(t, "archive read of 20 MB: reader / unzip -p",
                                      "BM_ArchiveReaderReadsEveryImage/real_time",
                                      "BM_UnzipPipeReference/real_time", "<= 1.2");
    });
    // Runs after the benchmarks have finished with the archive; their status is kept for the
    // return.
    std::filesystem::remove_all(dir);
    return status;
}
