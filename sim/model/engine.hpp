// The simulator's core in one process: the attached state directory, the in-memory state,
// the descriptor table of opened nodes, fault injection, the request log and the dispatch
// of requests to their handlers. The preload shim and the control API call it; the runner
// uses the Store and the System directly.
//
// One mutex serialises everything, as the driver serialises requests on a node.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "store.hpp"
#include "system.hpp"

namespace zcdsim {

// Pseudo codes of the system calls in faults and in the log (see control.h).
constexpr uint32_t op_open = 1;
constexpr uint32_t op_close = 2;
constexpr uint32_t op_mmap = 3;
constexpr uint32_t op_munmap = 4;

// Answer of the interface request after a driver swap.
constexpr uint32_t swapped_interface_major = 63;
constexpr uint32_t swapped_interface_minor = 6;
constexpr uint32_t interface_request = 0x80086817;

enum class DevMem { absent = 0, read_only = 1, window = 2 };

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

// What a matching fault asks for.
struct FaultAnswer {
    bool hit = false;
    int err = 0;
    int32_t result = 0;
    uint32_t offset = 0;
    std::vector<uint8_t> bytes;
};

// The state document's form of a fault (see control.h for the meaning of the fields).
Json::Value fault_json(int node, uint32_t code, uint32_t skip, int32_t count, int err,
                       int32_t result, uint32_t answer_offset, const uint8_t *answer,
                       size_t answer_len);

// The state document's form of a fault on opens of system paths beginning with PREFIX.
Json::Value path_fault_json(const std::string &prefix, int err, int32_t count, uint32_t skip);

// Takes the first path fault of SYS that answers an open of PATH (WRITING: for writing).
FaultAnswer take_path_fault(System &sys, const std::string &path, bool writing, bool &dirty);

// Takes the first fault of SYS that answers a call on NODE with CODE, counting down the
// skips and counts of the faults it passes (DIRTY becomes true when any count changed).
FaultAnswer take_fault(System &sys, int node, uint32_t code, bool &dirty);

// Descriptor table entries: 0 none, 1..256 node + 1, devmem_entry for /dev/mem.
constexpr int16_t devmem_entry = 0x300;
constexpr int fd_table_size = 1 << 16;

class Engine {
  public:
    static Engine &get();
    // The engine if it was ever created, else null. Never allocates: the clock and the
    // allocator of a sanitizer runtime ask "attached?" from inside malloc.
    static Engine *existing();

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
    Engine() = default;
    void refresh_locked();
    void apply_settings_locked();
    void log_locked(LogRecord &&rec);
    void release_locks_of_fd_locked(int node, int fd, int32_t pid);
    int dispatch_locked(int fd, int node, uint32_t code, void *arg, int &err,
                        void (**after)(System &, int), bool &awaits);
    void await_transition(int node, void (*after)(System &, int));

    std::mutex mutex_;
    Store store_;
    System sys_;
    std::deque<LogRecord> log_;  // a deque keeps the addresses handed out stable
    bool log_on_ = false;
    int log_fd_ = -1;
    int attached_ = 0;
    int clock_virtual_ = 1;
    int dev_mem_ = 0;
    int path_faults_ = 0;  // number of path faults in the state
    // inode of nodes/zcdN → N, to recognise duplicated placeholder descriptors
    std::vector<std::pair<uint64_t, int>> placeholder_inodes_;
    uint64_t placeholder_dev_ = 0;
};

// The descriptor table (shared with the C part of the shim; read with atomic loads).
extern "C" int16_t zcdsim_fd_table[fd_table_size];

}  // namespace zcdsim
