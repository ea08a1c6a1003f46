// Dispatch of the simulated system calls: node open and close, requests, faults, the log.
#include "engine.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "record.hpp"
#include "request.hpp"

extern "C" {
int16_t zcdsim_fd_table[zcdsim::fd_table_size];
}

namespace zcdsim {

namespace {

std::vector<uint8_t> parse_hex(const std::string &hex) {
    std::vector<uint8_t> out;
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') {
            return c - '0';
        }
        if (c >= 'a' && c <= 'f') {
            return c - 'a' + 10;
        }
        if (c >= 'A' && c <= 'F') {
            return c - 'A' + 10;
        }
        return -1;
    };
    int high = -1;
    for (char c : hex) {
        int d = digit(c);
        if (d < 0) {
            continue;  // separators are allowed
        }
        if (high < 0) {
            high = d;
        } else {
            out.push_back(static_cast<uint8_t>(high << 4 | d));
            high = -1;
        }
    }
    return out;
}

void append_hex(std::string &s, const std::vector<uint8_t> &bytes) {
    static const char digits[] = "0123456789abcdef";
    for (uint8_t b : bytes) {
        s += digits[b >> 4];
        s += digits[b & 15];
    }
}

void table_set(int fd, int16_t v) {
    if (fd >= 0 && fd < fd_table_size) {
        __atomic_store_n(&zcdsim_fd_table[fd], v, __ATOMIC_RELEASE);
    }
}

}  // namespace

Json::Value fault_json(int node, uint32_t code, uint32_t skip, int32_t count, int err,
                       int32_t result, uint32_t answer_offset, const uint8_t *answer,
                       size_t answer_len) {
    Json::Value f(Json::objectValue);
    f["node"] = node < 0 ? -1 : node;
    f["code"] = code;
    f["skip"] = skip;
    f["count"] = count < 0 ? -1 : count;
    f["errno"] = err;
    f["result"] = result;
    f["answer_offset"] = answer_offset;
    std::string hex;
    if (answer && answer_len > 0) {
        append_hex(hex, std::vector<uint8_t>(answer, answer + answer_len));
    }
    f["answer"] = hex;
    return f;
}

Json::Value path_fault_json(const std::string &prefix, int err, int32_t count, uint32_t skip) {
    Json::Value f(Json::objectValue);
    f["path"] = prefix;
    f["code"] = op_open;
    f["skip"] = skip;
    f["count"] = count < 0 ? -1 : count;
    f["errno"] = err;
    return f;
}

namespace {

// Walks the faults, counting down the ones that MATCH, and answers the first that hits.
template <class Match>
FaultAnswer take_matching(System &sys, bool &dirty, Match &&match) {
    FaultAnswer answer;
    Json::Value &faults = sys.doc()["faults"];
    if (!faults.isArray() || faults.empty()) {
        return answer;
    }
    Json::Value kept(Json::arrayValue);
    for (Json::ArrayIndex i = 0; i < faults.size(); ++i) {
        Json::Value &f = faults[i];
        if (!answer.hit && match(f)) {
            const uint32_t skip = f.get("skip", 0).asUInt();
            const int32_t count = f.get("count", 1).asInt();
            if (skip > 0) {
                f["skip"] = skip - 1;
                dirty = true;
            } else if (count != 0) {
                answer.hit = true;
                answer.err = f.get("errno", 0).asInt();
                answer.result = f.get("result", 0).asInt();
                answer.offset = f.get("answer_offset", 0).asUInt();
                answer.bytes = parse_hex(f.get("answer", "").asString());
                if (count > 0) {
                    f["count"] = count - 1;
                    dirty = true;
                }
            }
        }
        if (f.get("count", 1).asInt() != 0) {
            kept.append(f);
        } else {
            dirty = true;  // used up
        }
    }
    if (dirty) {
        faults = kept;
    }
    return answer;
}

}  // namespace

FaultAnswer take_path_fault(System &sys, const std::string &path, bool writing, bool &dirty) {
    return take_matching(sys, dirty, [&](const Json::Value &f) {
        if (!f.isMember("path")) {
            return false;
        }
        const std::string prefix = f["path"].asString();
        const bool full = f.get("errno", 0).asInt() == ENOSPC;
        return path.compare(0, prefix.size(), prefix) == 0 && (writing || !full);
    });
}

FaultAnswer take_fault(System &sys, int node, uint32_t code, bool &dirty) {
    const bool pseudo = code == op_open || code == op_close;
    return take_matching(sys, dirty, [&](const Json::Value &f) {
        const int fnode = f.get("node", -1).asInt();
        const uint32_t fcode = f.get("code", 0).asUInt();
        return !f.isMember("path") && (fnode < 0 || fnode == node) &&
               (fcode == code || (fcode == 0 && !pseudo));
    });
}

namespace {
Engine *instance;
}

Engine &Engine::get() {
    // Never destroyed: interposed calls may arrive during and after static destruction.
    static Engine *engine = [] {
        auto *e = new Engine;
        __atomic_store_n(&instance, e, __ATOMIC_RELEASE);
        return e;
    }();
    return *engine;
}

Engine *Engine::existing() {
    return __atomic_load_n(&instance, __ATOMIC_ACQUIRE);
}

int Engine::attach(const std::string &dir) {
    std::lock_guard<std::mutex> lock(mutex_);
    __atomic_store_n(&attached_, 0, __ATOMIC_RELEASE);
    if (log_fd_ >= 0) {
        ::close(log_fd_);
        log_fd_ = -1;
    }
    if (int err = store_.open(dir)) {
        return err;
    }
    if (int err = store_.load(sys_)) {
        store_.close();
        return err;
    }
    placeholder_inodes_.clear();
    struct stat st {};
    for (int i = 0; i < node_count; ++i) {
        const std::string p = dir + "/nodes/zcd" + std::to_string(i);
        if (::stat(p.c_str(), &st) == 0) {
            placeholder_inodes_.emplace_back(static_cast<uint64_t>(st.st_ino), i);
            placeholder_dev_ = static_cast<uint64_t>(st.st_dev);
        }
    }
    std::sort(placeholder_inodes_.begin(), placeholder_inodes_.end());
    log_.clear();
    apply_settings_locked();
    __atomic_store_n(&attached_, 1, __ATOMIC_RELEASE);
    return 0;
}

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
std::string Engine::root() const {
    return store_.dir().empty() ? std::string() : store_.dir() + "/root";
}

void Engine::apply_settings_locked() {
    const Json::Value &doc = sys_.doc();
    __atomic_store_n(&clock_virtual_, doc.get("clock", "virtual").asString() != "real",
                     __ATOMIC_RELAXED);
    const std::string mem = doc.get("dev_mem", "absent").asString();
    const int mode = mem == "window" ? 2 : mem == "read_only" ? 1 : 0;
    __atomic_store_n(&dev_mem_, mode, __ATOMIC_RELAXED);
    log_on_ = doc.get("log", false).asBool();
    int path_faults = 0;
    for (const Json::Value &f : doc["faults"]) {
        path_faults += f.isMember("path") ? 1 : 0;
    }
    __atomic_store_n(&path_faults_, path_faults, __ATOMIC_RELAXED);
    if (log_on_ && log_fd_ < 0) {
        log_fd_ = ::open((store_.dir() + "/requests.log").c_str(),
                         O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    }
}

void Engine::refresh_locked() {
    if (store_.stale() && store_.load(sys_) == 0) {
        apply_settings_locked();
    }
}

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
    if (placeholder_inodes_.empty() || ::fstat(fd, &st) != 0 ||
        static_cast<uint64_t>(st.st_dev) != placeholder_dev_ || !S_ISREG(st.st_mode)) {
        return -1;
    }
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

void Engine::forget_fd(int fd) {
    table_set(fd, 0);
}

void Engine::log_locked(LogRecord &&rec) {
    if (!log_on_) {
        return;
    }
    if (log_fd_ >= 0) {
        char head[128];
        std::snprintf(head, sizeof head, "%d %d 0x%08x %u %d %d in=", rec.pid, rec.node, rec.code,
                      rec.length, rec.result, rec.err);
        std::string line = head;
        append_hex(line, rec.in);
        line += " out=";
        append_hex(line, rec.out);
        line += '\n';
        ssize_t w = ::write(log_fd_, line.data(), line.size());
        (void)w;  // the log is best effort; a full disk must not change an answer
    }
    log_.push_back(std::move(rec));
}

int Engine::open_node(int node, int flags, int &err) {
    std::lock_guard<std::mutex> lock(mutex_);
    refresh_locked();
    LogRecord rec;
    rec.pid = static_cast<int32_t>(::getpid());
    rec.node = node;
    rec.code = op_open;
    int fd = -1;
    err = 0;
    bool changing = System::valid_node(node) && !sys_.doc()["faults"].empty();
    if (changing && store_.begin_change(sys_) != 0) {
        changing = false;
    }
    bool dirty = false;
    FaultAnswer fault;
    if (System::valid_node(node)) {
        fault = take_fault(sys_, node, op_open, dirty);
    }
    if (fault.hit && fault.err != 0) {
        err = fault.err;
    } else if (!sys_.present(node)) {
        err = ENOENT;
    } else if (int e = sys_.open_errno(node)) {
        err = e;
    } else {
        const std::string p = store_.dir() + "/nodes/zcd" + std::to_string(node);
        fd = ::open(p.c_str(), O_RDWR | (flags & (O_CLOEXEC | O_NONBLOCK)));
        if (fd < 0) {
            err = errno;
        } else if (fd >= fd_table_size) {
            ::close(fd);
            fd = -1;
            err = EMFILE;
        } else {
            table_set(fd, static_cast<int16_t>(node + 1));
        }
    }
    if (changing) {
        store_.end_change(sys_, dirty);
    }
    rec.result = fd;
    rec.err = fd < 0 ? err : 0;
    log_locked(std::move(rec));
    return fd;
}

void Engine::release_locks_of_fd_locked(int node, int fd, int32_t pid) {
    const Json::Value &holder = sys_.node(node)["channel_lock"];
    if (!holder.isObject() || holder.get("pid", 0).asInt() != pid ||
        holder.get("fd", -1).asInt() != fd) {
        return;
    }
    if (store_.begin_change(sys_) != 0) {
        return;
    }
    Json::Value &fresh = sys_.node(node)["channel_lock"];
    bool dirty = false;
    if (fresh.isObject() && fresh.get("pid", 0).asInt() == pid &&
        fresh.get("fd", -1).asInt() == fd) {
        fresh = Json::Value(Json::nullValue);
        dirty = true;
    }
    store_.end_change(sys_, dirty);
}

int Engine::close_fd(int fd, int &err) {
    std::lock_guard<std::mutex> lock(mutex_);
    refresh_locked();
    const int16_t v = (fd >= 0 && fd < fd_table_size) ? zcdsim_fd_table[fd] : 0;
    const int node = v > 0 && v != devmem_entry ? v - 1 : -1;
    const int32_t pid = static_cast<int32_t>(::getpid());
    err = 0;
    if (node >= 0 && !sys_.doc()["faults"].empty() && store_.begin_change(sys_) == 0) {
        bool dirty = false;
        FaultAnswer fault = take_fault(sys_, node, op_close, dirty);
        store_.end_change(sys_, dirty);
        if (fault.hit && fault.err != 0) {
            err = fault.err;
        }
    }
    // As in Linux, a close that reports a failure has released the descriptor all the same.
    const int injected = err;
    int result = ::close(fd);
    if (result != 0) {
        err = errno;
    } else if (injected != 0) {
        result = -1;
    }
    table_set(fd, 0);
    if (node >= 0) {
        release_locks_of_fd_locked(node, fd, pid);
    }
    if (node >= 0) {
        LogRecord rec;
        rec.pid = pid;
        rec.node = node;
        rec.code = op_close;
        rec.result = result;
        rec.err = result == 0 ? 0 : err;
        log_locked(std::move(rec));
    }
    return result;
}

int Engine::request(int fd, int node, uint32_t code, void *arg, int &err) {
    std::lock_guard<std::mutex> lock(mutex_);
    refresh_locked();
    auto *bytes = static_cast<uint8_t *>(arg);
    const size_t length = real_length(code, bytes);
    Record rec(bytes, length);
    LogRecord entry;
    entry.pid = static_cast<int32_t>(::getpid());
    entry.node = node;
    entry.code = code;
    entry.length = static_cast<uint32_t>(rec.size());
    if (log_on_ && rec.size() > 0) {
        entry.in.assign(rec.data(), rec.data() + rec.size());
    }

    const HandlerEntry *handler = find_request(code);
    const Json::Value &doc = sys_.doc();
    const Json::Value *swap = doc.find("swap", "swap" + 4);
    const bool changing = (handler && handler->access == Access::writes_state) ||
                          !doc["faults"].empty() ||
                          (swap && swap->isObject() && !swap->get("done", false).asBool());
    bool locked = changing && store_.begin_change(sys_) == 0;
    bool dirty = false;

    FaultAnswer fault = take_fault(sys_, node, code, dirty);
    bool swapped = false;
    if (sys_.doc().isMember("swap") && sys_.doc()["swap"].isObject()) {
        Json::Value &sw = sys_.doc()["swap"];
        if (sw.get("done", false).asBool()) {
            swapped = true;
        } else if (sw.get("after", 0).asUInt() == 0) {
            sw = Json::Value(Json::objectValue);
            sw["done"] = true;
            swapped = true;
            dirty = true;
        } else {
            sw["after"] = sw["after"].asUInt() - 1;
            dirty = true;
        }
    }

    int e = 0;
    int32_t result = 0;
    if (fault.hit && fault.err != 0) {
        rec.put_bytes(fault.offset, fault.bytes.data(), fault.bytes.size());
        e = fault.err;
    } else if (swapped) {
        if (code == interface_request) {
            rec.put_u32(0, swapped_interface_major);
            rec.put_u32(4, swapped_interface_minor);
        } else {
            e = ENOTTY;
        }
    } else if (handler) {
        Request req{sys_, node, code, rec, entry.pid, fd};
        e = handler->handler(req);
        result = req.result;
        dirty = dirty || req.dirty;
        if (req.dirty && !locked) {
            // A handler registered as read-only changed state: write it back all the same.
            locked = store_.begin_change(sys_) == 0;
        }
    } else if (!fault.hit) {
        e = ENOTTY;
    }
    if (e == 0 && fault.hit) {
        rec.put_bytes(fault.offset, fault.bytes.data(), fault.bytes.size());
        result = fault.result;
    }
    if (locked) {
        store_.end_change(sys_, dirty);
        apply_settings_locked();
    }

    entry.result = e ? -1 : result;
    entry.err = e;
    if (log_on_ && rec.size() > 0) {
        entry.out.assign(rec.data(), rec.data() + rec.size());
    }
    log_locked(std::move(entry));
    err = e;
    return e ? -1 : result;
}

int Engine::path_fault(const char *path, bool writing) {
    if (__atomic_load_n(&path_faults_, __ATOMIC_RELAXED) == 0) {
        return 0;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    if (store_.begin_change(sys_) != 0) {
        return 0;
    }
    bool dirty = false;
    FaultAnswer fault = take_path_fault(sys_, path, writing, dirty);
    store_.end_change(sys_, dirty);
    apply_settings_locked();
    return fault.hit ? fault.err : 0;
}

void Engine::log_event(uint32_t code, int node, const std::vector<uint8_t> &record, int result,
                       int err) {
    std::lock_guard<std::mutex> lock(mutex_);
    LogRecord rec;
    rec.pid = static_cast<int32_t>(::getpid());
    rec.node = node;
    rec.code = code;
    rec.length = static_cast<uint32_t>(record.size());
    rec.result = result;
    rec.err = err;
    rec.in = record;
    rec.out = record;
    log_locked(std::move(rec));
}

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
    apply_settings_locked();
    return answer ? answer : err;
}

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

bool Engine::log_get(size_t index, LogRecord const *&out) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (index >= log_.size()) {
        return false;
    }
    out = &log_[index];
    return true;
}

void Engine::before_fork() {
    mutex_.lock();
}
void Engine::after_fork_parent() {
    mutex_.unlock();
}
void Engine::after_fork_child() {
    mutex_.unlock();
    store_.reopen_after_fork();
}

}  // namespace zcdsim
