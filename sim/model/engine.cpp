// Dispatch of the simulated system calls: node open and close, requests, faults, the log.
#include "engine.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "card_model.hpp"
#include "card_state.hpp"
#include "record.hpp"
#include "request.hpp"

extern "C" {
// Answers the simulated opens, closes and requests from a shared state document, injecting faults
// and logging on the way. Each of these three holds mutex_, refreshes the document and takes the
// store's exclusive lock only where something may be written, always as a begin_change_locked and
// end_change_locked pair. This table maps a descriptor to its node plus one, with 0 for none, so
// that lookups need no mutex. Settings and node views are cached by document revision, so a change
// in memory must move the revision. A request whose handler starts a transition waits for its end
// after the mutex is released.
int16_t zcdsim_fd_table[zcdsim::fd_table_size];
}

namespace zcdsim {

namespace {

void append_hex(std::string &s, const std::vector<uint8_t> &bytes) {
    static const char digits[] = "0123456789abcdef";
    for (uint8_t b : bytes) {
        s += digits[b >> 4];
        s += digits[b & 15];
    }
}

// Ignores descriptors outside the table. The release store pairs with the acquire load in
// lookup_fd, which runs without mutex_.
void table_set(int fd, int16_t v) {
    if (fd >= 0 && fd < fd_table_size) {
        __atomic_store_n(&zcdsim_fd_table[fd], v, __ATOMIC_RELEASE);
    }
}

}  // namespace

Engine &Engine::create() {
    // Never destroyed: interposed calls may arrive during and after static destruction.
    static Engine *engine = [] {
        auto *e = new Engine;
        // Published only once the constructor has finished, so a reader that loads the pointer
        // with acquire never sees a half-built engine.
        __atomic_store_n(&instance_, e, __ATOMIC_RELEASE);
        return e;
    }();
    return *engine;
}

// Switches the engine to the state directory dir, answering 0 or an errno. attached_ drops to 0
// first and returns to 1 only as the last step, so code that reads the flag without the mutex does
// not take a half-switched engine for a ready one; after a failure it stays 0.
int Engine::attach(const std::string &dir) {
    std::lock_guard<std::mutex> lock(mutex_);
    __atomic_store_n(&attached_, 0, __ATOMIC_RELEASE);
    if (log_fd_ >= 0) {
        ::close(log_fd_);
        // Forgotten here so that decoding the settings opens the log of the new directory instead
        // of writing on into the old one.
        log_fd_ = -1;
    }
    if (int err = store_.open(dir)) {
        return err;
    }
    if (int err = store_.load(sys_)) {
        store_.close();
        return err;
    }
    {
        // The placeholder list has its own mutex because lookup_fd uses it without mutex_. It is
        // only emptied here and filled on the first lookup that needs it.
        std::lock_guard<std::mutex> placeholders(placeholders_mutex_);
        placeholder_inodes_.clear();
        placeholders_listed_ = false;
        placeholder_dir_ = dir;
    }
    struct stat st {};
    // The device of the nodes directory lets lookup_fd dismiss most foreign descriptors by one
    // comparison. If it cannot be read, duplicated descriptors are not recognised at all.
    placeholder_dev_known_ = ::stat((dir + "/nodes").c_str(), &st) == 0;
    placeholder_dev_ = placeholder_dev_known_ ? static_cast<uint64_t>(st.st_dev) : 0;
    log_.clear();
    pid_ = static_cast<int32_t>(::getpid());
    node_prefix_ = dir + "/nodes/zcd";
    // Breaks the match with the last decoded revision, so settings of the previous directory are
    // not carried over.
    settings_revision_ = 0;
    settings_locked();
    __atomic_store_n(&attached_, 1, __ATOMIC_RELEASE);
    return 0;
}

// Closes the store and the log file but leaves the records in memory, which can still be read
// until log_clear or the next attach.
void Engine::detach() {
    std::lock_guard<std::mutex> lock(mutex_);
    __atomic_store_n(&attached_, 0, __ATOMIC_RELEASE);
    store_.close();
    if (log_fd_ >= 0) {
        ::close(log_fd_);
        log_fd_ = -1;
    }
    log_on_ = false;
}

std::string Engine::dir() const {
    return store_.dir();
}
// An empty directory gives an empty text rather than "/root", which would name a real path.
std::string Engine::root() const {
    return store_.dir().empty() ? std::string() : store_.dir() + "/root";
}

// Copies the settings that are consulted without the mutex into atomics of their own; path_fault,
// for one, reads its flag before taking any lock.
Settings &Engine::decode_settings_locked() {
    settings_ = decode_settings(sys_.doc());
    settings_revision_ = sys_.revision();
    __atomic_store_n(&clock_virtual_, settings_.clock_virtual ? 1 : 0, __ATOMIC_RELAXED);
    __atomic_store_n(&dev_mem_, static_cast<int>(settings_.dev_mem), __ATOMIC_RELAXED);
    __atomic_store_n(&path_faults_, static_cast<int>(settings_.path_faults), __ATOMIC_RELAXED);
    log_on_ = settings_.log;
    // Opened when logging is first switched on and kept open if it is switched off again. When the
    // open fails, records are still collected in memory and the next decoding tries again.
    if (log_on_ && log_fd_ < 0) {
        log_fd_ = ::open((store_.dir() + "/requests.log").c_str(),
                         O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    }
    return settings_;
}

void Engine::reload_locked() {
    if (store_.load(sys_) == 0) {
        settings_locked();
    }
}

// Recomputes the view only when the document's revision has moved. The node indexes views_
// unchecked, so callers validate it first.
const Engine::NodeView &Engine::open_view_locked(int node) {
    NodeView &v = views_[static_cast<size_t>(node)];
    if (v.open_revision != sys_.revision()) {
        // The const reference picks the reading overloads, so looking at a node does not alter the
        // document.
        const System &sys = sys_;
        v.present = sys.present(node);
        v.open_errno = v.present ? sys.open_errno(node) : 0;
        v.open_revision = sys_.revision();
    }
    return v;
}

// Keeps a revision apart from the open view's, since either half of a NodeView may be refreshed
// without the other. A holder without "fd" reads as -1, which no open descriptor equals.
const Engine::NodeView &Engine::lock_view_locked(int node) {
    NodeView &v = views_[static_cast<size_t>(node)];
    if (v.lock_revision != sys_.revision()) {
        const Json::Value &holder = static_cast<const System &>(sys_).node(node)["channel_lock"];
        v.locked = holder.isObject();
        v.lock_pid = v.locked ? holder.get("pid", 0).asInt() : 0;
        v.lock_fd = v.locked ? holder.get("fd", -1).asInt() : -1;
        v.lock_revision = sys_.revision();
    }
    return v;
}

// Builds the path without allocating. The caller provides PATH_MAX bytes and a node that is not
// negative. Digits come out lowest first and are copied backwards: node 12 yields '2', '1' and
// ends as "12". False means the path with its terminator would not fit.
bool Engine::node_path(int node, char *out) const {
    char digits[4];
    size_t n = 0;
    do {
        digits[n++] = static_cast<char>('0' + node % 10);
        node /= 10;
    } while (node > 0 && n < sizeof digits);
    const size_t prefix = node_prefix_.size();
    if (prefix + n + 1 > PATH_MAX) {
        return false;
    }
    std::memcpy(out, node_prefix_.data(), prefix);
    for (size_t i = 0; i < n; ++i) {
        out[prefix + i] = digits[n - 1 - i];
    }
    out[prefix + n] = 0;
    return true;
}

// Runs once per attach, with placeholders_mutex_ held by the caller. The flag is set before the
// scan, so a file missing now is not looked for again. The result is sorted by inode for the
// binary search in lookup_fd.
void Engine::list_placeholders_locked() {
    if (placeholders_listed_) {
        return;
    }
    placeholders_listed_ = true;
    struct stat st {};
    for (int i = 0; i < node_count && !placeholder_dir_.empty(); ++i) {
        const std::string p = placeholder_dir_ + "/nodes/zcd" + std::to_string(i);
        if (::stat(p.c_str(), &st) == 0) {
            placeholder_inodes_.emplace_back(static_cast<uint64_t>(st.st_ino), i);
        }
    }
    std::sort(placeholder_inodes_.begin(), placeholder_inodes_.end());
}

// Answers the node, devmem_entry, or -1 for a descriptor that is not simulated. The table settles
// the usual case without a lock; only an empty entry costs an fstat.
int Engine::lookup_fd(int fd) {
    if (fd < 0 || fd >= fd_table_size) {
        return -1;
    }
    const int16_t v = __atomic_load_n(&zcdsim_fd_table[fd], __ATOMIC_ACQUIRE);
    if (v == devmem_entry) {
        return devmem_entry;
    }
    if (v > 0) {
        return v - 1;
    }
    // Not ours, unless it is a duplicate (dup, or inherited across exec) of a placeholder.
    struct stat st {};
    // Rules out other devices and anything but regular files before the mutex is taken, because
    // ordinary descriptors of the program come through here as well.
    if (!placeholder_dev_known_ || ::fstat(fd, &st) != 0 ||
        static_cast<uint64_t>(st.st_dev) != placeholder_dev_ || !S_ISREG(st.st_mode)) {
        return -1;
    }
    std::lock_guard<std::mutex> lock(placeholders_mutex_);
    list_placeholders_locked();
    // Pairing the inode with -1 sorts before every real entry of that inode: a search for (500,
    // -1) lands on (500, 3) if node 3 has inode 500, and on a larger inode if none has.
    auto it = std::lower_bound(placeholder_inodes_.begin(), placeholder_inodes_.end(),
                               std::make_pair(static_cast<uint64_t>(st.st_ino), -1));
    if (it == placeholder_inodes_.end() || it->first != static_cast<uint64_t>(st.st_ino)) {
        return -1;
    }
    // Not entered into the table: such a descriptor may be closed behind the shim's back
    // (fclose, or the close of an exec'd program), and a stale entry would capture the next
    // file that gets the number.
    return it->second;
}

void Engine::register_devmem(int fd) {
    table_set(fd, devmem_entry);
}

// Clears only the table entry. A descriptor that still refers to a placeholder file is recognised
// by its inode on the next lookup.
void Engine::forget_fd(int fd) {
    table_set(fd, 0);
}

// Takes the record over and drops it when logging is off. Kept records stay in memory until
// log_clear or attach.
void Engine::log_locked(LogRecord &&rec) {
    if (!log_on_) {
        return;
    }
    if (log_fd_ >= 0) {
        // The longest head is 73 characters with 32-bit numbers, so the buffer does not cut it.
        char head[128];
        std::snprintf(head, sizeof head, "%d %d 0x%08x %u %d %d in=", rec.pid, rec.node, rec.code,
                      rec.length, rec.result, rec.err);
        std::string line = head;
        append_hex(line, rec.in);
        line += " out=";
        append_hex(line, rec.out);
        line += '\n';
        // The line is assembled first and handed over in one write, so that on a file opened with
        // O_APPEND the lines of several processes do not interleave piece by piece.
        ssize_t w = ::write(log_fd_, line.data(), line.size());
        (void)w;  // the log is best effort; a full disk must not change an answer
    }
    log_.push_back(std::move(rec));
}

// False means that no lock is held and end_change_locked must not be called. After true, whatever
// was read from the document or the settings before may be out of date.
bool Engine::begin_change_locked() {
    if (store_.begin_change(sys_) != 0) {
        return false;
    }
    settings_locked();  // the lock may have brought a newer document
    return true;
}

// Ends what begin_change_locked started; without dirty nothing is saved. The revision moves before
// the settings are decoded, since they are cached by it.
void Engine::end_change_locked(bool dirty) {
    store_.end_change(sys_, dirty);
    if (dirty) {
        sys_.touched();
        settings_locked();
    }
}

// Answers a descriptor, or -1 with the errno in err. An injected errno comes first, then a missing
// node, then the node's own open error, and only then is the placeholder file really opened.
int Engine::open_node(int node, int flags, int &err) {
    std::lock_guard<std::mutex> lock(mutex_);
    refresh_locked();
    int fd = -1;
    err = 0;
    const bool valid = System::valid_node(node);
    // Taking a fault may alter the document, so the exclusive lock is needed as soon as any fault
    // is configured.
    const bool changing = valid && !settings_locked().faults.empty() && begin_change_locked();
    bool dirty = false;
    FaultAnswer fault;
    // Asked again because the lock may have brought a document whose fault list is different.
    if (valid && !settings_.faults.empty()) {
        fault = take_fault(sys_, settings_.faults, node, op_open, dirty);
    }
    char path[PATH_MAX];
    if (fault.hit && fault.err != 0) {
        err = fault.err;
    } else if (!valid || !open_view_locked(node).present) {
        err = ENOENT;
    } else if (int e = open_view_locked(node).open_errno) {
        err = e;
    } else if (!node_path(node, path)) {
        err = ENAMETOOLONG;
    } else {
        // The placeholder is opened for reading and writing whatever access the caller named; only
        // close-on-exec and non-blocking pass through.
        fd = ::open(path, O_RDWR | (flags & (O_CLOEXEC | O_NONBLOCK)));
        if (fd < 0) {
            err = errno;
        } else if (fd >= fd_table_size) {
            ::close(fd);
            // A descriptor beyond the table could not be tracked, so it is given back and the open
            // fails as if the process had run out of them.
            fd = -1;
            err = EMFILE;
        } else {
            // Node 0 is stored as 1, which keeps 0 free to mean no node.
            table_set(fd, static_cast<int16_t>(node + 1));
        }
    }
    if (changing) {
        end_change_locked(dirty);
    }
    if (log_on_) {
        LogRecord rec;
        rec.pid = pid_;
        rec.node = node;
        rec.code = op_open;
        rec.result = fd;
        rec.err = fd < 0 ? err : 0;
        log_locked(std::move(rec));
    }
    return fd;
}

// Releases the node's channel lock if this process took it through this descriptor; both numbers
// must match. The cached view is tested first, so a close without a lock never takes the exclusive
// lock.
void Engine::release_locks_of_fd_locked(int node, int fd, int32_t pid) {
    const NodeView &holder = lock_view_locked(node);
    if (!holder.locked || holder.lock_pid != pid || holder.lock_fd != fd) {
        return;
    }
    if (!begin_change_locked()) {
        return;
    }
    // Compared again under the exclusive lock, because another process may have released or
    // retaken the channel since the view was made.
    Json::Value &fresh = sys_.node(node)["channel_lock"];
    bool dirty = false;
    if (fresh.isObject() && fresh.get("pid", 0).asInt() == pid &&
        fresh.get("fd", -1).asInt() == fd) {
        fresh = Json::Value(Json::nullValue);
        dirty = true;
    }
    end_change_locked(dirty);
}

int Engine::close_fd(int fd, int &err) {
    std::lock_guard<std::mutex> lock(mutex_);
    refresh_locked();
    const int16_t v = (fd >= 0 && fd < fd_table_size) ? zcdsim_fd_table[fd] : 0;
    const int node = v > 0 && v != devmem_entry ? v - 1 : -1;
    err = 0;
    // The fault is taken before the close but takes effect after it; the exclusive lock is already
    // released by then.
    if (node >= 0 && !settings_locked().faults.empty() && begin_change_locked()) {
        bool dirty = false;
        FaultAnswer fault = take_fault(sys_, settings_.faults, node, op_close, dirty);
        end_change_locked(dirty);
        if (fault.hit && fault.err != 0) {
            err = fault.err;
        }
    }
    // As in Linux, a close that reports a failure has released the descriptor all the same.
    const int injected = err;
    int result = ::close(fd);
    if (result != 0) {
        // The errno of a real failure replaces an injected one.
        err = errno;
    } else if (injected != 0) {
        result = -1;
    }
    table_set(fd, 0);
    if (node >= 0) {
        // Reached on a failed close too, as the descriptor is gone either way and its channel lock
        // would otherwise stay held.
        release_locks_of_fd_locked(node, fd, pid_);
    }
    if (node >= 0 && log_on_) {
        LogRecord rec;
        rec.pid = pid_;
        rec.node = node;
        rec.code = op_close;
        rec.result = result;
        rec.err = result == 0 ? 0 : err;
        log_locked(std::move(rec));
    }
    return result;
}

// The driver swap's countdown runs in the document, as it counts across processes.
bool Engine::count_down_swap_locked(bool &dirty) {
    // Answers whether the swap has happened, counting this call if not. With "after" at 2, two
    // calls are still answered by the old driver, leaving 1 and then 0, and the third turns the
    // entry into {"done": true}.
    Json::Value &sw = sys_.doc()["swap"];
    if (!sw.isObject()) {
        return false;
    }
    if (sw.get("done", false).asBool()) {
        return true;
    }
    dirty = true;
    if (sw.get("after", 0).asUInt() == 0) {
        sw = Json::Value(Json::objectValue);
        sw["done"] = true;
        return true;
    }
    sw["after"] = sw["after"].asUInt() - 1;
    return false;
}

int Engine::request(int fd, int node, uint32_t code, void *arg, int &err) {
    void (*after)(System &, int) = nullptr;
    bool awaits = false;
    int result;
    {
        // The block ends the lock before the wait: await_transition goes through inspect and
        // change, which take this non-recursive mutex themselves and would deadlock under it.
        std::lock_guard<std::mutex> lock(mutex_);
        result = dispatch_locked(fd, node, code, arg, err, &after, awaits);
    }
    if (awaits && result >= 0) {
        await_transition(node, after);
    }
    return result;
}

// Runs the handler and answers its errno. It may set locked, in which case the caller has to end
// the change. A failed request never waits for a transition.
int Engine::run_handler_locked(const HandlerEntry &handler, Request &req, bool &locked,
                               bool &awaits, void (**after)(System &, int)) {
    const int e = handler.handler(req);
    awaits = e == 0 && req.awaits_transition;
    *after = req.after_transition;
    if (req.dirty && !locked) {
        // A handler registered as read-only changed state: write it back all the same.
        locked = begin_change_locked();
    }
    return e;
}

void Engine::await_transition(int node, void (*after)(System &, int)) {
    // Polls of a progress bar come every few microseconds under the virtual clock, and
    // every 200 ms of real time without it; a transition nobody has stepped for this long
    // is stepped here, so a run without polls ends too.
    constexpr int quiet_rounds = 20;
    // Twenty rounds of 1 ms make about 20 ms of silence per forced step. An attach with default
    // polls that nobody queries needs seven steps, so it ends after roughly 140 ms of sleeping.
    constexpr long round_ns = 1000000;
    // No step count equals this value at the start, so the first round counts as progress.
    uint64_t seen = UINT64_MAX;
    int quiet = 0;
    for (;;) {
        bool running = false;
        uint64_t done = 0;
        // Looks at the card under the mutex and lets go again, so that other threads and processes
        // can query it between rounds. An error, such as a closed store, ends the wait as well.
        if (inspect([&](const System &s) {
                const Json::Value &card = s.card(node);
                running = card::in_transition(card);
                done = running ? card::u64(card["transition"], "done") : 0;
                return 0;
            }) != 0 ||
            !running) {
            break;
        }
        if (done != seen) {
            seen = done;
            quiet = 0;
        } else if (++quiet >= quiet_rounds) {
            quiet = 0;
            // Takes the same step a client's status query would take and saves it; the answer
            // itself is dropped.
            change([node](System &s) {
                bool changed = false;
                card::query_status(s.card(node), changed);
                return 0;
            });
            // Goes on without sleeping, so the new step count or the end is seen at once.
            continue;
        }
        const timespec pause{0, round_ns};
        ::nanosleep(&pause, nullptr);  // the model's own calls reach the real clock
    }
    // Runs as a change of its own after the transition is over. With the store closed, change
    // returns before calling it.
    if (after != nullptr) {
        change([node, after](System &s) {
            after(s, node);
            return 0;
        });
    }
}

// Answers the handler's result, or -1 with the errno in err. An injected errno wins over
// everything, then a completed driver swap, then the handler; a code with none of these gets
// ENOTTY.
int Engine::dispatch_locked(int fd, int node, uint32_t code, void *arg, int &err,
                            void (**after)(System &, int), bool &awaits) {
    refresh_locked();
    auto *bytes = static_cast<uint8_t *>(arg);
    const size_t length = real_length(code, bytes);
    Record rec(bytes, length);
    const HandlerEntry *handler = find_request(code);
    const Settings &current = settings_locked();
    // Only a request that may change the state takes the exclusive lock: one whose handler
    // writes (now), and any request while faults or a pending swap count calls.
    const bool handler_writes =
        handler && handler->access == Access::writes_state &&
        (handler->writes_when == nullptr || handler->writes_when(sys_, node, rec));

    // Needs all conditions at once, since faults, a swap and the log are dealt with only further
    // down.
    if (handler && !handler_writes && current.plain() && !log_on_) {
        // Almost every request: nothing injected, nothing logged, a handler that only reads.
        Request req{sys_, node, code, rec, pid_, fd};
        bool locked = false;
        const int e = run_handler_locked(*handler, req, locked, awaits, after);
        if (locked) {
            end_change_locked(req.dirty);
        } else if (req.dirty) {
            sys_.touched();
        }
        err = e;
        return e ? -1 : req.result;
    }

    // The record as the caller passed it, kept only for the log.
    std::vector<uint8_t> logged_in;
    // Copied now because handlers write their answer over the same bytes.
    if (log_on_ && rec.size() > 0) {
        logged_in.assign(rec.data(), rec.data() + rec.size());
    }
    const bool changing =
        handler_writes || !current.faults.empty() || current.swap == Swap::pending;
    // If the lock cannot be had, the request is still answered from the document in memory.
    bool locked = changing && begin_change_locked();
    bool dirty = false;

    // The lock may have brought another document: its settings decide from here on.
    FaultAnswer fault;
    if (!settings_.faults.empty()) {
        fault = take_fault(sys_, settings_.faults, node, code, dirty);
    }
    // Evaluated even when a fault has been hit, so a failing call counts towards a pending swap
    // too. The countdown is skipped once the swap is done.
    const bool swapped = settings_.swap == Swap::done ||
                         (settings_.swap == Swap::pending && count_down_swap_locked(dirty));

    int e = 0;
    int32_t result = 0;
    if (fault.hit && fault.err != 0) {
        // An injected failure can leave bytes in the record as well as an errno.
        rec.put_bytes(fault.offset, fault.bytes.data(), fault.bytes.size());
        e = fault.err;
    } else if (swapped) {
        // After the swap only the interface request is answered, with the other driver's version;
        // every other code fails.
        if (code == interface_request) {
            rec.put_u32(0, swapped_interface_major);
            rec.put_u32(4, swapped_interface_minor);
        } else {
            e = ENOTTY;
        }
    } else if (handler) {
        Request req{sys_, node, code, rec, pid_, fd};
        e = run_handler_locked(*handler, req, locked, awaits, after);
        result = req.result;
        dirty = dirty || req.dirty;
    } else if (!fault.hit) {
        e = ENOTTY;
    }
    // Put over the record after the handler has run, so its changes to the state stand while the
    // caller sees the injected bytes and result.
    if (e == 0 && fault.hit) {
        rec.put_bytes(fault.offset, fault.bytes.data(), fault.bytes.size());
        result = fault.result;
    }
    if (locked) {
        end_change_locked(dirty);
    } else if (dirty) {
        sys_.touched();  // not saved, but the decoded views must follow the document
    }

    if (log_on_) {
        LogRecord entry;
        entry.pid = pid_;
        entry.node = node;
        entry.code = code;
        entry.length = static_cast<uint32_t>(rec.size());
        entry.result = e ? -1 : result;
        entry.err = e;
        entry.in = std::move(logged_in);
        if (rec.size() > 0) {
            entry.out.assign(rec.data(), rec.data() + rec.size());
        }
        log_locked(std::move(entry));
    }
    err = e;
    return e ? -1 : result;
}

// Needs no descriptor. A closed store and an invalid node both answer false with open_errno at 0.
bool Engine::node_present(int node, int &open_errno) {
    std::lock_guard<std::mutex> lock(mutex_);
    open_errno = 0;
    if (!store_.is_open() || !System::valid_node(node)) {
        return false;
    }
    refresh_locked();
    const NodeView &view = open_view_locked(node);
    open_errno = view.open_errno;
    return view.present;
}

int Engine::path_fault(const char *path, bool writing) {
    // Lets file calls through without a lock while no path fault is configured.
    if (__atomic_load_n(&path_faults_, __ATOMIC_RELAXED) == 0) {
        return 0;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    // Taking a path fault may alter the document, hence the exclusive lock. If it cannot be had,
    // the path is treated as having no fault.
    if (!begin_change_locked()) {
        return 0;
    }
    bool dirty = false;
    FaultAnswer fault = take_path_fault(sys_, settings_.faults, path, writing, dirty);
    end_change_locked(dirty);
    return fault.hit ? fault.err : 0;
}

// Records an event handled outside dispatch; the one record serves as both input and output.
void Engine::log_event(uint32_t code, int node, const std::vector<uint8_t> &record, int result,
                       int err) {
    std::lock_guard<std::mutex> lock(mutex_);
    LogRecord rec;
    rec.pid = pid_;
    rec.node = node;
    rec.code = code;
    rec.length = static_cast<uint32_t>(record.size());
    rec.result = result;
    rec.err = err;
    rec.in = record;
    rec.out = record;
    log_locked(std::move(rec));
}

// Runs fn on the newest document under both locks and saves only if it answers 0. Its own error is
// returned ahead of one from saving. fn must not call engine methods that take mutex_.
int Engine::change(const std::function<int(System &)> &fn) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!store_.is_open()) {
        return ENXIO;
    }
    if (int err = store_.begin_change(sys_)) {
        return err;
    }
    const int answer = fn(sys_);
    const int err = store_.end_change(sys_, answer == 0);
    // Even a refused change may have touched the document in memory.
    sys_.touched();
    settings_locked();
    return answer ? answer : err;
}

// Gives fn a refreshed, read-only document without the exclusive lock. ENXIO means that the store
// is closed and fn was not called.
int Engine::inspect(const std::function<int(const System &)> &fn) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!store_.is_open()) {
        return ENXIO;
    }
    refresh_locked();
    return fn(sys_);
}

void Engine::log_clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    log_.clear();
}

size_t Engine::log_size() {
    std::lock_guard<std::mutex> lock(mutex_);
    return log_.size();
}

// Hands out a pointer into the kept log, which log_clear and attach invalidate.
bool Engine::log_get(size_t index, LogRecord const *&out) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (index >= log_.size()) {
        return false;
    }
    out = &log_[index];
    return true;
}

// In the order the lookup of a descriptor takes them inside the core: mutex_ first.
void Engine::before_fork() {
    // Both mutexes are held across the fork because the child has only the forking thread: one
    // locked by another thread would stay locked there for good.
    mutex_.lock();
    placeholders_mutex_.lock();
}
void Engine::after_fork_parent() {
    placeholders_mutex_.unlock();
    mutex_.unlock();
}
void Engine::after_fork_child() {
    placeholders_mutex_.unlock();
    mutex_.unlock();
    // Read anew because log records and channel locks carry the process id. With its own id, the
    // child closing an inherited descriptor does not release a lock its parent holds.
    pid_ = static_cast<int32_t>(::getpid());
    store_.reopen_after_fork();
}

}  // namespace zcdsim
