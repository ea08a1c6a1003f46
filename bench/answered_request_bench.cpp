// Driver requests the simulated card answers from its state document (VSU walk and
// information, format, usage, throttling, status, a driver parameter), against the reference
// of a bare ioctl system call on a descriptor that is no node (/dev/null, straight to the
// kernel); the node kind request ('h'31, a word of the node's state) shows what the
// simulator's request frame alone costs. Each of these is asked once or twice per card and
// process, so the first answer must be cheap: the card's sections are read in place and
// nothing is kept between two answers but the geometry, so the loop measures what a first
// answer costs. The goal: about the microsecond a simulated request costs, four bare ioctls.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "sim_session.hpp"

namespace {

using zarn::bench::sim_session;

// The simulated card's control node, open for one benchmark run.
class open_node {
  public:
    open_node() : fd_(::open("/dev/zcd0", O_RDWR | O_CLOEXEC)) {
        if (fd_ < 0) {
            std::perror("benchmark: open /dev/zcd0");
            std::exit(1);
        }
    }
    ~open_node() { ::close(fd_); }
    open_node(const open_node &) = delete;
    open_node &operator=(const open_node &) = delete;

    int fd() const { return fd_; }

  private:
    int fd_;
};

// The record of CODE (the size its code carries), with the u32 at +0 set to WORD as the
// request's input.
std::vector<std::uint8_t> record_of(unsigned long code, std::uint32_t word) {
    std::vector<std::uint8_t> r((code >> 16) & 0x3fff);
    std::memcpy(r.data(), &word, sizeof word);
    return r;
}

void BM_BareIoctl(benchmark::State &state) {
    const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        state.SkipWithError("cannot open /dev/null");
        return;
    }
    std::vector<std::uint8_t> record = record_of(0xc14868ea, 1);
    for (auto _ : state) {
        benchmark::DoNotOptimize(::syscall(SYS_ioctl, fd, 0xc14868eaul, record.data()));
    }
    ::close(fd);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BareIoctl);

// The frame alone: 'h'31 on the node.
void BM_RequestFrame(benchmark::State &state) {
    open_node node;
    std::vector<std::uint8_t> record = record_of(0xc058681ful, 0);
    sim_session::measure(state, [&] {
        std::memset(record.data(), 0, record.size());
        return ::ioctl(node.fd(), 0xc058681ful, record.data());
    });
}
BENCHMARK(BM_RequestFrame);

// One request CODE with the record's first word WORD (an id, a first-step flag); the
// record is set up again before each call, as a caller would.
void BM_Answered(benchmark::State &state, unsigned long code, std::uint32_t word) {
    open_node node;
    std::vector<std::uint8_t> record = record_of(code, word);
    const std::vector<std::uint8_t> in = record;
    sim_session::measure(state, [&] {
        std::memcpy(record.data(), in.data(), in.size());
        return ::ioctl(node.fd(), code, record.data());
    });
}
BENCHMARK_CAPTURE(BM_Answered, vsu_walk, 0xc01068ebul, 1);
BENCHMARK_CAPTURE(BM_Answered, vsu_info, 0xc14868eaul, 1);
BENCHMARK_CAPTURE(BM_Answered, vsu_sector_use, 0x801868edul, 1);
BENCHMARK_CAPTURE(BM_Answered, format_info, 0xc030684dul, 0);
BENCHMARK_CAPTURE(BM_Answered, format_query, 0xc038684aul, 0);
BENCHMARK_CAPTURE(BM_Answered, usage, 0xc058682bul, 0);
BENCHMARK_CAPTURE(BM_Answered, throttling, 0x80286828ul, 0);
BENCHMARK_CAPTURE(BM_Answered, write_regulation, 0x80606886ul, 0);
BENCHMARK_CAPTURE(BM_Answered, status, 0xc0286815ul, 0);

// 'h'54 of a parameter of the built-in table: its name is the record's input.
void BM_ParameterGet(benchmark::State &state) {
    open_node node;
    std::vector<std::uint8_t> record(8896);
    sim_session::measure(state, [&] {
        std::memset(record.data(), 0, 81);
        std::memcpy(record.data(), "QIM_MAX_IN_FLIGHT", 17);
        return ::ioctl(node.fd(), 0xe2c06836ul, record.data());
    });
}
BENCHMARK(BM_ParameterGet);

}  // namespace

int main(int argc, char **argv) {
    return zarn::bench::run_sim_benchmarks(argc, argv, [](const zarn::bench::run_times &t) {
        for (const char *name : {"vsu_walk", "vsu_info", "format_info", "usage", "status"}) {
            zarn::bench::print_time_ratio(t, std::string("answered ") + name + " / bare ioctl",
                                          std::string("BM_Answered/") + name, "BM_BareIoctl",
                                          "<= 4");
        }
    });
}
