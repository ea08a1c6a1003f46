// Driver requests through the simulator in-process: the request frame on /dev/zcd0 for a
// request that only reads the state and for one that takes the state's exclusive lock, and
// register reads and writes on the driver path of the register access context, against the
// reference of a bare ioctl system call on a descriptor that is no node (/dev/null, straight to
// the kernel): a register transfer should cost at most twice that. And a node's open and close
// against the open and close of its placeholder file, the system calls the simulator makes
// for them: little more than those.
#include <benchmark/benchmark.h>
#include <zarn/csr.h>
#include <zarn/uzcd.h>

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "qim/driver/uzcd_requests.hpp"
#include "sim_session.hpp"

namespace {

using zarn::bench::sim_session;

// The simulated card's control node, open for one benchmark run.
class open_node {
  public:
    open_node() : device_(uzcd_open("/dev/zcd0")) {
        if (device_ == nullptr) {
            std::perror("benchmark: uzcd_open /dev/zcd0");
            std::exit(1);
        }
    }
    ~open_node() { uzcd_close(device_); }
    open_node(const open_node &) = delete;
    open_node &operator=(const open_node &) = delete;

    uzcd_device *device() const { return device_; }
    int fd() const { return device_->fd; }

  private:
    uzcd_device *device_;
};

// The register access context on the driver path (no /dev/mem in the default profile).
class driver_path_context {
  public:
    driver_path_context() {
        if (csr_init_by_device(node_.device(), &csr_) != 0 || csr_.map_base != nullptr) {
            std::fprintf(stderr, "benchmark: no driver-path register context\n");
            std::exit(1);
        }
    }
    ~driver_path_context() { csr_fini(&csr_); }
    driver_path_context(const driver_path_context &) = delete;
    driver_path_context &operator=(const driver_path_context &) = delete;

    const csr_context *csr() const { return &csr_; }

  private:
    open_node node_;
    csr_context csr_{};
};

// The reference: the kernel's answer (ENOTTY) to a register read's request code and record on
// /dev/null, issued as the system call itself.
void BM_BareIoctl(benchmark::State &state) {
    const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        state.SkipWithError("cannot open /dev/null");
        return;
    }
    uzcd_csr_ioctl_record record{};
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            ::syscall(SYS_ioctl, fd, static_cast<unsigned long>(uzcd_code::csr_read), &record));
    }
    ::close(fd);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BareIoctl);

// 'h'31, answered from the state in memory.
void BM_RequestReadOnly(benchmark::State &state) {
    open_node node;
    uzcd_node_record record{};
    sim_session::measure(state, [&] {
        record.zero = 0;
        uzcd_node_kind(node.fd(), &record);
        return record.kind;
    });
}
BENCHMARK(BM_RequestReadOnly);

// 'h'17 query: a request that may change the state, so it runs under the state's exclusive
// lock, but changes nothing (nothing is written back).
void BM_RequestUnderStateLock(benchmark::State &state) {
    open_node node;
    std::uint8_t beacon = 0;
    sim_session::measure(state, [&] {
        uzcd_beacon_get(node.fd(), &beacon);
        return beacon;
    });
}
BENCHMARK(BM_RequestUnderStateLock);

// One register read ('h'47) of the firmware version register.
void BM_RegisterRead(benchmark::State &state) {
    driver_path_context context;
    const csr_context *csr = context.csr();
    const csr_address reg = csr->block_8000 + CSR_FIRMWARE_VERSION_REGISTER;
    sim_session::measure(state, [&] { return csr_read32(csr, reg); });
}
BENCHMARK(BM_RegisterRead);

// One register write ('h'48) of the window select register, with the value set-up writes.
void BM_RegisterWrite(benchmark::State &state) {
    driver_path_context context;
    const csr_context *csr = context.csr();
    const csr_address reg = csr->block_8000 + CSR_WINDOW_SELECT_REGISTER;
    sim_session::measure(state, [&] { csr_write32(csr, CSR_SELECT_RESET_VALUE, reg); });
}
BENCHMARK(BM_RegisterWrite);

// The reference of a node's open and close: the system calls the simulator makes for them, an
// open of the node's placeholder file in the state directory and its close, issued directly.
void BM_BareOpenClose(benchmark::State &state) {
    const std::string path = sim_session::instance().dir() + "/nodes/zcd0";
    for (auto _ : state) {
        const long fd = ::syscall(SYS_openat, AT_FDCWD, path.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0) {
            state.SkipWithError("cannot open the placeholder of /dev/zcd0");
            break;
        }
        ::syscall(SYS_close, fd);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BareOpenClose);

// An open and a close of /dev/zcd0 through the simulator.
void BM_NodeOpenClose(benchmark::State &state) {
    for (auto _ : state) {
        const int fd = ::open("/dev/zcd0", O_RDWR | O_CLOEXEC);
        if (fd < 0) {
            state.SkipWithError("cannot open /dev/zcd0");
            break;
        }
        ::close(fd);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NodeOpenClose);

}  // namespace

int main(int argc, char **argv) {
    return zarn::bench::run_sim_benchmarks(argc, argv, [](const zarn::bench::run_times &t) {
        zarn::bench::print_time_ratio(t, "register read / bare ioctl", "BM_RegisterRead",
                                      "BM_BareIoctl", "<= 2");
        zarn::bench::print_time_ratio(t, "register write / bare ioctl", "BM_RegisterWrite",
                                      "BM_BareIoctl", "<= 2");
        zarn::bench::print_time_ratio(t, "node open+close / bare open+close", "BM_NodeOpenClose",
                                      "BM_BareOpenClose", "<= 1.25");
    });
}
