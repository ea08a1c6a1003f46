// The state directory: state.json under a file lock, shared by every process of one
// simulated system, with a mapped generation word that tells a process cheaply whether its
// in-memory copy is still current.
//
//   DIR/state.json    the document (System), replaced atomically (write, then rename)
//   DIR/lock          flock: shared while reading, exclusive while changing
//   DIR/generation    a mapped u32, incremented by every write
//   DIR/nodes/zcdN    placeholder files behind the descriptors of opened nodes
//   DIR/root/...      the redirected system paths
//   DIR/mem/...       shared memory files (System::mapped)
//   DIR/requests.log  the request log, when enabled
#pragma once

#include <json/value.h>

#include <cstdint>
#include <string>

#include "system.hpp"

namespace zcdsim {

class Store {
  public:
    Store() = default;
    ~Store();
    Store(const Store &) = delete;
    Store &operator=(const Store &) = delete;

    // Creates DIR (and its parts) holding DOC; an existing state there is replaced.
    static int create(const std::string &dir, const Json::Value &doc);

    // Opens an existing state directory. Answers 0 or an errno.
    int open(const std::string &dir);
    void close();
    bool is_open() const { return lock_fd_ >= 0; }
    const std::string &dir() const { return dir_; }

    // True when another process has written since this one last loaded or saved. Asked at
    // every call: one load of the mapped word.
    bool stale() const {
        return generation_ && __atomic_load_n(generation_, __ATOMIC_ACQUIRE) != loaded_generation_;
    }
    // Loads the document into SYS (takes the shared lock unless the exclusive one is held).
    int load(System &sys);
    // Exclusive lock for a change: lock, then load when stale.
    int begin_change(System &sys);
    // Writes SYS (when WRITE) and drops the exclusive lock.
    int end_change(const System &sys, bool write);

    // A forked child shares the parent's lock description; it needs its own.
    void reopen_after_fork();

  private:
    int write_locked(const System &sys);
    int read_locked(System &sys);

    std::string dir_;
    int lock_fd_ = -1;
    volatile uint32_t *generation_ = nullptr;
    uint32_t loaded_generation_ = 0;
    bool exclusive_ = false;
};

// Reads a whole file; false when it cannot.
bool read_file(const std::string &path, std::string &out);
// Parses JSON text; false (with a message in ERR) when it is not valid.
bool parse_json(const std::string &text, Json::Value &out, std::string *err);
std::string to_json_text(const Json::Value &v, bool pretty);
// The state document as state.json holds it: its node list ends at the last node that is not
// the default one (absent, without card state); a reader fills in the rest (System::assign).
std::string state_text(const Json::Value &doc, bool pretty);

}  // namespace zcdsim
