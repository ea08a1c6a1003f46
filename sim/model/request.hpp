// Extension interface of the simulated driver: how a family of requests is answered.
//
// Each request family lives in one source file under sim/model/ (req_<family>.cpp) and
// registers one handler per request code with ZCDSIM_REQUEST; nothing central lists them.
// The dispatcher (engine.cpp) finds the handler by code, after fault injection and the
// driver swap have had their say; a code without a handler answers ENOTTY.
//
//   #include "request.hpp"
//   namespace {
//   // The record as the driver lays it out (offsets in bytes).
//   constexpr size_t beacon_op = 0;
//   }
//   ZCDSIM_REQUEST(0xc0086811, beacon, zcdsim::Access::writes_state) {
//       Json::Value &card = req.card();
//       ...read req.rec at the layout's offsets, answer into req.rec...
//       card["beacon"] = 1;
//       req.changed();          // other processes must see it
//       return 0;               // or a positive errno
//   }
//
// A handler that changes the state only in some states (a status query that moves a running
// transition on) says when, so that the usual query stays off the exclusive lock:
//
//   ZCDSIM_REQUEST_WRITING_WHEN(0xc0286815, status, in_transition) { ... }
//
// Rules for handlers:
// - Decode and answer by byte offset through req.rec (Record), from the layout written in
//   the handler's own file; never include a library header.
// - Return 0 for success (req.result is what ioctl returns, 0 unless set) or a positive
//   errno. A failing handler should leave the record and the state as they were.
// - State that other processes must see goes into the JSON document (req.card(),
//   req.node_state(), req.sys.driver()) followed by req.changed(). Handlers registered with
//   Access::writes_state run under the state directory's exclusive lock on fresh state; a
//   handler that may change state must be registered so (a read_only handler's change can be
//   lost to a concurrent writer).
// - Hot or large state (registers, flash images) goes into mapped files: a region of the
//   card file (card_file.hpp) or req.sys.mapped(...).
#pragma once

#include <json/value.h>

#include <cstdint>

#include "record.hpp"
#include "system.hpp"

namespace zcdsim {

enum class Access {
    read_only,     // answers from the state, changes nothing
    writes_state,  // may change the state; runs under the exclusive lock
};

struct Request {
    System &sys;
    int node;       // index of the node the descriptor belongs to
    uint32_t code;  // the full request code
    Record rec;     // the caller's record, of the request's real length
    int32_t pid;    // calling process
    int fd;         // the caller's descriptor
    int32_t result = 0;
    bool dirty = false;
    // Set by a request that returns only when the card's transition has ended (attach,
    // detach), as the driver's own request does: the dispatcher then waits with every lock
    // dropped, so that status queries of other threads and processes step the transition
    // (card_state.hpp) and see its phases; while nobody queries, the waiting request steps
    // it itself. AFTER (optional) runs on the final state once the transition has ended.
    bool awaits_transition = false;
    void (*after_transition)(System &sys, int node) = nullptr;

    Json::Value &node_state() { return sys.node(node); }
    Json::Value &card() { return sys.card(node); }
    void changed() { dirty = true; }
};

using Handler = int (*)(Request &);
// For a handler that writes only in some states or for some records: true when the request
// with record REC may change the state of NODE.
using WritesWhen = bool (*)(const System &sys, int node, const Record &rec);

struct HandlerEntry {
    uint32_t code = 0;
    const char *name = nullptr;
    Handler handler = nullptr;
    Access access = Access::read_only;
    // Access::writes_state only: null, the handler always needs the exclusive lock; else it
    // takes it only while this answers true, and runs like a read-only handler otherwise.
    WritesWhen writes_when = nullptr;
};

// Registers a handler; a second registration of one code is a programming error and aborts
// at start-up with a message naming both.
void register_request(const HandlerEntry &entry);
// The handler of CODE, or null.
const HandlerEntry *find_request(uint32_t code);

struct Registrar {
    Registrar(uint32_t code, const char *name, Handler handler, Access access,
              WritesWhen writes_when = nullptr) {
        register_request(HandlerEntry{code, name, handler, access, writes_when});
    }
};

// Request code fields (the standard Linux ioctl encoding).
constexpr uint32_t code_size(uint32_t code) {
    return (code >> 16) & 0x3fff;
}
constexpr uint32_t code_dir(uint32_t code) {
    return code >> 30;
}
constexpr uint32_t code_type(uint32_t code) {
    return (code >> 8) & 0xff;
}
constexpr uint32_t code_number(uint32_t code) {
    return code & 0xff;
}

// True while process PID exists (for locks that die with their holder).
bool process_alive(int32_t pid);

// CLOCK_REALTIME / CLOCK_MONOTONIC in nanoseconds as the calling process sees it: the virtual
// clock when it is on, else the real one. Reading it does not advance the virtual clock.
// (Handlers run with the shim's clock calls passing through, so they must use these.)
int64_t now_realtime_ns();
int64_t now_monotonic_ns();
// Moves the calling process's virtual clock on by NS (nothing on the real clock): the time a
// simulated access takes, so that a poll loop with a deadline ends after a plausible number of
// accesses rather than after one per clock-read step.
void charge_clock(int64_t ns);
// What a read of a register behind one of the card's serial bridges (the PDI bridge, the SMP
// UART) costs: a driver request, a bus read, and the bridge's own status path.
constexpr int64_t bridge_register_read_ns = 4000;
// Installed by the preload shim; without one (the runner) both read the real clock and
// charging does nothing.
using ClockSource = int64_t (*)(bool monotonic);
using ClockCharge = void (*)(int64_t ns);
void set_clock_source(ClockSource source, ClockCharge charge);

// A hook run once when a state directory is created (zcdsim_init_state, zcd-sim init), after
// the profile is applied and the directory's parts exist: it may change the document and
// write files under sys.dir() (e.g. root/sys/... from the card state). Answers 0 or an errno,
// which fails the creation. Hooks run in the order of their names.
using StateInitHook = int (*)(System &sys);
void register_state_init(const char *name, StateInitHook hook);
int run_state_init(System &sys);

struct StateInitRegistrar {
    StateInitRegistrar(const char *name, StateInitHook hook) { register_state_init(name, hook); }
};

// Real length of a request's record: the size in its code, or more for the records whose
// data follows a fixed part (the fixed part must then be readable at ARG).
size_t real_length(uint32_t code, const uint8_t *arg);

}  // namespace zcdsim

// ZCDSIM_STATE_INIT(sysfs_files) { ...sys... return 0; }
#define ZCDSIM_STATE_INIT(name)                                                   \
    static int zcdsim_state_init_##name(::zcdsim::System &sys);                   \
    static const ::zcdsim::StateInitRegistrar zcdsim_state_init_registrar_##name{ \
        #name, &zcdsim_state_init_##name};                                        \
    static int zcdsim_state_init_##name(::zcdsim::System &sys)

#define ZCDSIM_REQUEST_WRITING_WHEN(code, name, when)                                  \
    static int zcdsim_handle_##name(::zcdsim::Request &req);                           \
    static const ::zcdsim::Registrar zcdsim_registrar_##name{                          \
        (code), #name, &zcdsim_handle_##name, ::zcdsim::Access::writes_state, (when)}; \
    static int zcdsim_handle_##name(::zcdsim::Request &req)

#define ZCDSIM_REQUEST(code, name, access)                                                         \
    static int zcdsim_handle_##name(::zcdsim::Request &req);                                       \
    static const ::zcdsim::Registrar zcdsim_registrar_##name{(code), #name, &zcdsim_handle_##name, \
                                                             (access)};                            \
    static int zcdsim_handle_##name(::zcdsim::Request &req)
