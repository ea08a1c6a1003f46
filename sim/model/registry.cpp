// Table of request handlers, filled by the registrars of the req_*.cpp files.
#include <signal.h>

#include <time.h>
#include <cerrno>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <unordered_map>

#include "request.hpp"

namespace zcdsim {

namespace {

// Constructed on first use: registrars run as static initialisers in any order.
std::unordered_map<uint32_t, HandlerEntry> &table() {
    static std::unordered_map<uint32_t, HandlerEntry> handlers;
    return handlers;
}

// Every request is looked up, so the handlers are also indexed by the code's number byte
// (the driver's codes differ in it): one load and one compare. A number that two registered
// codes share goes to the table. Filled while the registrars run, before any request; the
// entries of an unordered_map keep their addresses.
struct Direct {
    const HandlerEntry *entry = nullptr;
    bool shared = false;
};
Direct direct[256];

}  // namespace

void register_request(const HandlerEntry &entry) {
    auto [it, inserted] = table().emplace(entry.code, entry);
    if (!inserted) {
        std::fprintf(stderr, "zcdsim: request 0x%08x registered twice (%s, %s)\n", entry.code,
                     it->second.name, entry.name);
        std::abort();
    }
    Direct &d = direct[code_number(entry.code)];
    d.shared = d.entry != nullptr;
    d.entry = &it->second;
}

const HandlerEntry *find_request(uint32_t code) {
    const Direct &d = direct[code_number(code)];
    if (!d.shared) {
        return d.entry != nullptr && d.entry->code == code ? d.entry : nullptr;
    }
    auto &handlers = table();
    auto it = handlers.find(code);
    return it == handlers.end() ? nullptr : &it->second;
}

namespace {

std::map<std::string, StateInitHook> &state_init_hooks() {
    static std::map<std::string, StateInitHook> hooks;
    return hooks;
}

ClockSource clock_source;
ClockCharge clock_charge;

int64_t real_clock_ns(bool monotonic) {
    struct timespec ts {};
    clock_gettime(monotonic ? CLOCK_MONOTONIC : CLOCK_REALTIME, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

int64_t read_clock(bool monotonic) {
    const ClockSource source = __atomic_load_n(&clock_source, __ATOMIC_ACQUIRE);
    return source ? source(monotonic) : real_clock_ns(monotonic);
}

}  // namespace

void register_state_init(const char *name, StateInitHook hook) {
    if (!state_init_hooks().emplace(name, hook).second) {
        std::fprintf(stderr, "zcdsim: state init hook %s registered twice\n", name);
        std::abort();
    }
}

int run_state_init(System &sys) {
    for (const auto &[name, hook] : state_init_hooks()) {
        if (int err = hook(sys)) {
            std::fprintf(stderr, "zcdsim: state init %s failed: errno %d\n", name.c_str(), err);
            return err;
        }
    }
    return 0;
}

void set_clock_source(ClockSource source, ClockCharge charge) {
    __atomic_store_n(&clock_charge, charge, __ATOMIC_RELEASE);
    __atomic_store_n(&clock_source, source, __ATOMIC_RELEASE);
}

void charge_clock(int64_t ns) {
    if (const ClockCharge charge = __atomic_load_n(&clock_charge, __ATOMIC_ACQUIRE)) {
        charge(ns);
    }
}
int64_t now_realtime_ns() {
    return read_clock(false);
}
int64_t now_monotonic_ns() {
    return read_clock(true);
}

bool process_alive(int32_t pid) {
    return pid > 0 && (::kill(pid, 0) == 0 || errno != ESRCH);
}

}  // namespace zcdsim
