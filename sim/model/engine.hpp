// The simulator's core in one process: the attached state directory, the in-memory state,
// the descriptor table of opened nodes, fault injection, the request log and the dispatch
// of requests to their handlers. The preload shim and the control API call it; the runner
// uses the Store and the System directly.
//
// One mutex serialises everything, as the driver serialises requests on a node. The state
// document is read once per process and again only when another process has written it; the
// settings consulted at every call are decoded from it once per revision (settings.hpp).
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "request.hpp"
#include "settings.hpp"
#include "store.hpp"
#include "system.hpp"

namespace zcdsim {

// Answer of the interface request after a driver swap.
constexpr uint32_t swapped_interface_major = 63;
constexpr uint32_t swapped_interface_minor = 6;
constexpr uint32_t interface_request = 0x80086817;

struct LogRecord {
    int32_t pid = 0;
    int32_t node = -1;
    uint32_t code = 0;
    uint32_t length = 0;
    int32_t result = 0;
    int32_t err = 0;
    std::vector<uint8_t> in;
    std::vector<uint8_t> out;
};

// Descriptor table entries: 0 none, 1..256 node + 1, devmem_entry for /dev/mem.
constexpr int16_t devmem_entry = 0x300;
constexpr int fd_table_size = 1 << 16;

class Engine {
  public:
    // Asked at every interposed call: one load once the engine exists.
    static Engine &get() {
        Engine *e = existing();
        return e ? *e : create();
    }
    // The engine if it was ever created, else null. Never allocates: the clock and the
    // allocator of a sanitizer runtime ask "attached?" from inside malloc.
    static Engine *existing() { return __atomic_load_n(&instance_, __ATOMIC_ACQUIRE); }

    int attach(const std::string &dir);
    void detach();
    bool attached() const { return __atomic_load_n(&attached_, __ATOMIC_ACQUIRE); }
    // Directory the redirected system paths live under (DIR/root); empty when detached.
    std::string root() const;
    std::string dir() const;

    // Settings the shim reads on every call, without the lock.
    bool clock_virtual() const { return __atomic_load_n(&clock_virtual_, __ATOMIC_RELAXED); }
    DevMem dev_mem() const {
        return static_cast<DevMem>(__atomic_load_n(&dev_mem_, __ATOMIC_RELAXED));
    }

    // The node (0..255) or devmem_entry behind FD, or -1. Recognises duplicated and
    // inherited descriptors of node placeholders by their inode.
    int lookup_fd(int fd);
    // Registers FD as the /dev/mem window placeholder.
    void register_devmem(int fd);
    // Drops FD from the table (it stays recognisable by its inode).
    void forget_fd(int fd);

    // open of node NODE (-1: a /dev/zcd path that names no node). Answers the descriptor,
    // or -1 with ERR.
    int open_node(int node, int flags, int &err);
    // close of a registered descriptor; answers 0 or -1 with ERR (the descriptor then stays).
    int close_fd(int fd, int &err);
    // ioctl on a node descriptor; answers the result, or -1 with ERR.
    int request(int fd, int node, uint32_t code, void *arg, int &err);
    // Whether NODE is present and, when it is, its configured open errno; false while
    // detached.
    bool node_present(int node, int &open_errno);

    // The errno a path fault gives an open of the system path PATH (0: none; ENOSPC: serve
    // it with /dev/full). Costs nothing while no path fault exists.
    int path_fault(const char *path, bool writing);
    // Logs an event of the shim itself (mmap/munmap of the window): RECORD as the bytes.
    void log_event(uint32_t code, int node, const std::vector<uint8_t> &record, int result,
                   int err);

    // Runs FN on fresh state under the exclusive lock and writes the state back when FN
    // answers 0. Answers FN's answer or the store's errno.
    int change(const std::function<int(System &)> &fn);
    // Runs FN on current state (read only).
    int inspect(const std::function<int(const System &)> &fn);

    // This process's log.
    void log_clear();
    size_t log_size();
    bool log_get(size_t index, LogRecord const *&out);

    // Fork handlers: the child re-opens its lock description and resets the mutex.
    void before_fork();
    void after_fork_parent();
    void after_fork_child();

  private:
    // What open and close consult of one node, decoded from the document once per revision:
    // a node open or close then costs no JSON lookup. Opens and closes decode separately, so
    // that each reads only the keys it read before.
    struct NodeView {
        uint64_t open_revision = 0;
        bool present = false;
        int open_errno = 0;
        uint64_t lock_revision = 0;
        bool locked = false;  // a channel lock is held, by LOCK_PID through LOCK_FD
        int32_t lock_pid = 0;
        int lock_fd = -1;
    };

    Engine() = default;
    static Engine &create();
    static inline Engine *instance_ = nullptr;
    void refresh_locked() {
        if (store_.stale()) {
            reload_locked();
        }
    }
    void reload_locked();
    // The decoded settings of the current document (decoded again when it has changed), with
    // the lock-free copies the shim reads brought up to date.
    Settings &settings_locked() {
        return settings_revision_ == sys_.revision() ? settings_ : decode_settings_locked();
    }
    Settings &decode_settings_locked();
    const NodeView &open_view_locked(int node);
    const NodeView &lock_view_locked(int node);
    // DIR/nodes/zcdNODE into OUT (PATH_MAX bytes); false when it does not fit.
    bool node_path(int node, char *out) const;
    // The exclusive lock for a change, on fresh state; false when it cannot be had.
    bool begin_change_locked();
    // Writes the state back when DIRTY and drops the exclusive lock.
    void end_change_locked(bool dirty);
    // True when the driver is swapped by now (counting this call down).
    bool count_down_swap_locked(bool &dirty);
    void log_locked(LogRecord &&rec);
    void release_locks_of_fd_locked(int node, int fd, int32_t pid);
    int dispatch_locked(int fd, int node, uint32_t code, void *arg, int &err,
                        void (**after)(System &, int), bool &awaits);
    // Runs HANDLER on REQ; takes the exclusive lock (LOCKED) when the handler changed state
    // without holding it. AWAITS and AFTER as the handler asks.
    int run_handler_locked(const HandlerEntry &handler, Request &req, bool &locked, bool &awaits,
                           void (**after)(System &, int));
    void await_transition(int node, void (*after)(System &, int));

    std::mutex mutex_;
    Store store_;
    System sys_{System::Unfilled{}};  // filled by attach
    Settings settings_;
    uint64_t settings_revision_ = 0;
    int32_t pid_ = 0;  // taken at attach and again in a forked child
    std::array<NodeView, node_count> views_{};
    std::string node_prefix_;    // DIR/nodes/zcd, the placeholders' common part
    std::deque<LogRecord> log_;  // a deque keeps the addresses handed out stable
    bool log_on_ = false;
    int log_fd_ = -1;
    int attached_ = 0;
    int clock_virtual_ = 1;
    int dev_mem_ = 0;
    int path_faults_ = 0;  // number of path faults in the state
    // inode of nodes/zcdN → N, to recognise duplicated placeholder descriptors; listed on the
    // first descriptor that needs it (a stat per node), not at every program start. Under a
    // lock of its own: the core's own fstat reaches the lookup while mutex_ is held (the
    // control calls run the core with the interposers active).
    std::mutex placeholders_mutex_;
    std::vector<std::pair<uint64_t, int>> placeholder_inodes_;
    bool placeholders_listed_ = false;
    uint64_t placeholder_dev_ = 0;
    bool placeholder_dev_known_ = false;
    std::string placeholder_dir_;
    void list_placeholders_locked();
};

// The descriptor table (shared with the C part of the shim; read with atomic loads).
extern "C" int16_t zcdsim_fd_table[fd_table_size];

}  // namespace zcdsim
