// The C++ side of the calls between the interposers and the simulator core.
#include "bridge.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "engine.hpp"
#include "request.hpp"

using zcdsim::Engine;

static_assert(ZCDSIM_FD_TABLE_SIZE == zcdsim::fd_table_size);
static_assert(ZCDSIM_DEVMEM_ENTRY == zcdsim::devmem_entry);

namespace {

// With ZCDSIM_TIME_FILE set, the real time the core spends on this process's calls is summed
// and appended to that file as one line of nanoseconds when the process ends, so a benchmark
// can tell the simulator's share of a program's run from the program's own. A forked child
// starts from zero and adds its own line. Each timed call also holds about one reading of the
// clock, which a run without the time file does not pay: that cost is measured once (the
// median gap of back-to-back readings) and taken off per call, so the sum is the core's.
class core_time {
  public:
    // Asked at every call; only the first one makes the instance.
    static core_time &get() {
        static core_time instance;
        return instance;
    }
    bool on() const { return !file_.empty(); }
    void add(int64_t ns) {
        total_ns_.fetch_add(ns, std::memory_order_relaxed);
        calls_.fetch_add(1, std::memory_order_relaxed);
    }
    void restart() {
        total_ns_.store(0, std::memory_order_relaxed);
        calls_.store(0, std::memory_order_relaxed);
    }
    ~core_time() {
        if (!on()) {
            return;
        }
        const int64_t total = total_ns_.load() - calls_.load() * reading_ns_;
        if (FILE *f = std::fopen(file_.c_str(), "a")) {
            std::fprintf(f, "%lld\n", static_cast<long long>(total > 0 ? total : 0));
            std::fclose(f);
        }
    }

  private:
    __attribute__((noinline)) core_time() {
        if (const char *file = std::getenv("ZCDSIM_TIME_FILE")) {
            file_ = file;
            reading_ns_ = clock_reading_ns();
        }
    }
    static int64_t clock_reading_ns() {
        constexpr int samples = 257;
        int64_t gaps[samples];
        for (int64_t &gap : gaps) {
            const int64_t a = zcdsim_shim_real_ns();
            gap = zcdsim_shim_real_ns() - a;
        }
        std::nth_element(gaps, gaps + samples / 2, gaps + samples);
        return gaps[samples / 2];
    }
    std::string file_;
    int64_t reading_ns_ = 0;
    std::atomic<int64_t> total_ns_{0};
    std::atomic<int64_t> calls_{0};
};

// Runs F, timed when the core time is summed.
template <class F>
auto timed(F &&f) {
    core_time &time = core_time::get();
    if (!time.on()) {
        return f();
    }
    const int64_t start = zcdsim_shim_real_ns();
    auto result = f();
    time.add(zcdsim_shim_real_ns() - start);
    return result;
}

}  // namespace

// Nothing may throw into C code: a failure inside the core becomes an errno.
template <class F>
static int guarded(F &&f, int *err) {
    return timed([&] {
        try {
            return f();
        } catch (const std::bad_alloc &) {
            *err = ENOMEM;
        } catch (const std::exception &) {
            *err = EIO;
        }
        return -1;
    });
}

extern "C" {

int zcdsim_b_attach(const char *dir) {
    int err = 0;
    zcdsim_shim_enter();
    const int r = guarded(
        [&] {
            std::string d = dir;
            while (d.size() > 1 && d.back() == '/') {
                d.pop_back();
            }
            const int e = Engine::get().attach(d);
            if (e == 0) {
                zcdsim_shim_set_dir(d.c_str());
                zcdsim_shim_clock_reset();
                zcdsim::set_clock_source(
                    [](bool monotonic) { return zcdsim_shim_clock_now(monotonic ? 1 : 0); },
                    zcdsim_shim_clock_charge);
            }
            return e;
        },
        &err);
    zcdsim_shim_leave();
    return r < 0 ? err : r;
}

void zcdsim_b_detach(void) {
    zcdsim_shim_enter();
    Engine::get().detach();
    zcdsim_shim_set_dir(nullptr);
    zcdsim_shim_leave();
}

int zcdsim_b_attached(void) {
    const Engine *e = Engine::existing();
    return e && e->attached() ? 1 : 0;
}
int zcdsim_b_clock_virtual(void) {
    const Engine *e = Engine::existing();
    return e && e->clock_virtual() ? 1 : 0;
}
int zcdsim_b_dev_mem_mode(void) {
    const Engine *e = Engine::existing();
    return e ? static_cast<int>(e->dev_mem()) : 0;
}
int zcdsim_b_lookup_fd(int fd) {
    return Engine::get().lookup_fd(fd);
}
void zcdsim_b_register_devmem(int fd) {
    Engine::get().register_devmem(fd);
}
void zcdsim_b_forget_fd(int fd) {
    Engine::get().forget_fd(fd);
}

int zcdsim_b_node_present(int node, int *open_errno) {
    return timed([&] { return Engine::get().node_present(node, *open_errno) ? 1 : 0; });
}

int zcdsim_b_open_node(int node, int flags, int *err) {
    return guarded([&] { return Engine::get().open_node(node, flags, *err); }, err);
}

int zcdsim_b_close(int fd, int *err) {
    return guarded([&] { return Engine::get().close_fd(fd, *err); }, err);
}

int zcdsim_b_ioctl(int fd, int node, uint32_t code, void *arg, int *err) {
    return guarded([&] { return Engine::get().request(fd, node, code, arg, *err); }, err);
}

int zcdsim_b_path_fault(const char *path, int writing) {
    int err = 0;
    const int r = guarded([&] { return Engine::get().path_fault(path, writing != 0); }, &err);
    return r < 0 ? 0 : r;  // a failing check injects nothing
}

void zcdsim_b_log_window(uint32_t code, uint64_t offset, uint64_t length, int result, int err) {
    std::vector<uint8_t> record(16);
    for (unsigned i = 0; i < 8; ++i) {
        record[i] = static_cast<uint8_t>(offset >> (8 * i));
        record[8 + i] = static_cast<uint8_t>(length >> (8 * i));
    }
    int ignored = 0;
    guarded(
        [&] {
            Engine::get().log_event(code, -1, record, result, err);
            return 0;
        },
        &ignored);
}

// Fork handlers run in every program that loads the shim; they must not create the engine.
void zcdsim_b_before_fork(void) {
    if (Engine *e = Engine::existing()) {
        e->before_fork();
    }
}
void zcdsim_b_after_fork_parent(void) {
    if (Engine *e = Engine::existing()) {
        e->after_fork_parent();
    }
}
void zcdsim_b_after_fork_child(void) {
    core_time::get().restart();
    if (Engine *e = Engine::existing()) {
        e->after_fork_child();
    }
}

}  // extern "C"
