// State directory: locking, loading and writing back the state document.
#include "store.hpp"

#include "request.hpp"

#include <fcntl.h>
#include <json/reader.h>
#include <json/writer.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <sstream>

namespace zcdsim {

namespace {

// Loops because write may take only part of the buffer. Answers 0 once all N bytes are handed
// over, otherwise the errno of the failed write.
int write_all(int fd, const char *p, size_t n) {
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        p += w;
        n -= static_cast<size_t>(w);
    }
    return 0;
}

// Writes beside the target and renames over it, so a reader finds either the old text or the new
// one, never half. The temporary name is fixed, so two writers of one path must be kept apart by
// the exclusive lock.
int write_file(const std::string &path, const std::string &text) {
    const std::string tmp = path + ".tmp";
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        return errno;
    }
    int err = write_all(fd, text.data(), text.size());
    // A failed close counts as a failed write, but doesn't hide an earlier error. The rename below
    // needs err to be 0, so an incomplete file never replaces the good one.
    if (::close(fd) != 0 && err == 0) {
        err = errno;
    }
    if (err == 0 && ::rename(tmp.c_str(), path.c_str()) != 0) {
        err = errno;
    }
    return err;
}

// Makes a single level, so callers must create parents first. An existing entry is success, which
// lets create run over an old directory.
int make_dir(const std::string &path) {
    if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) {
        return errno;
    }
    return 0;
}

// The acquire load pairs with the increment in write_locked.
uint32_t read_generation(volatile uint32_t *g) {
    return __atomic_load_n(g, __ATOMIC_ACQUIRE);
}

}  // namespace

bool read_file(const std::string &path, std::string &out) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    // OUT keeps its old content when the open fails, but may hold part of the file when a later
    // read fails.
    out.clear();
    char buf[8192];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            ::close(fd);
            return n == 0;
        }
        out.append(buf, static_cast<size_t>(n));
    }
}

bool parse_json(const std::string &text, Json::Value &out, std::string *err) {
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    if (!reader->parse(text.data(), text.data() + text.size(), &out, &errors)) {
        if (err) {
            *err = errors;
        }
        return false;
    }
    return true;
}

std::string to_json_text(const Json::Value &v, bool pretty) {
    Json::StreamWriterBuilder builder;
    builder["indentation"] = pretty ? "  " : "";
    return Json::writeString(builder, v);
}

namespace {

// The node System::assign makes for a node the file leaves out.
bool is_default_node(const Json::Value &node) {
    // Exactly the two members "present" and "card" are allowed: a node with anything more, such as
    // its own "driver", carries state and must be written.
    if (!node.isObject() || node.size() != 2) {
        return false;
    }
    const Json::Value &present = node["present"];
    const Json::Value &card = node["card"];
    return present.isBool() && !present.asBool() && card.isObject() && card.empty();
}

}  // namespace

std::string state_text(const Json::Value &doc, bool pretty) {
    // Every process parses the file when it starts, and most of the 256 nodes of a system
    // are empty: leaving them out saves each process about a quarter of its parse.
    const Json::Value &nodes = doc["nodes"];
    if (!doc.isObject() || !nodes.isArray()) {
        return to_json_text(doc, pretty);
    }
    // Only the tail may be cut, because a node's number is its position in the list. With cards at
    // nodes 0 and 3 only, kept ends at 4 and the empty nodes 1 and 2 are still written.
    Json::ArrayIndex kept = nodes.size();
    while (kept > 0 && is_default_node(nodes[kept - 1])) {
        --kept;
    }
    if (kept == nodes.size()) {
        return to_json_text(doc, pretty);
    }
    if (pretty) {  // only a new state is written for people to read: a copy is cheap enough
        Json::Value copy = doc;
        copy["nodes"].resize(kept);
        return to_json_text(copy, true);
    }
    // Compact, as the writer would put it (members in its order), without copying the
    // document: states are written after every change.
    std::string text = "{";
    for (const std::string &key : doc.getMemberNames()) {
        // Longer than the opening brace means a member is already there and needs a comma after
        // it.
        if (text.size() > 1) {
            text += ',';
        }
        // Keys go through the writer as well, so that they are quoted and escaped like any string.
        text += to_json_text(Json::Value(key), false);
        text += ':';
        if (key != "nodes") {
            text += to_json_text(doc[key], false);
            continue;
        }
        text += '[';
        for (Json::ArrayIndex i = 0; i < kept; ++i) {
            if (i > 0) {
                text += ',';
            }
            text += to_json_text(nodes[i], false);
        }
        text += ']';
    }
    text += '}';
    return text;
}

Store::~Store() {
    close();
}

int Store::create(const std::string &dir, const Json::Value &doc) {
    // A real host always has /etc/modprobe.d; writers of the options file rely on it.
    for (const char *sub : {"", "/nodes", "/root", "/root/etc", "/root/etc/modprobe.d", "/mem"}) {
        if (int err = make_dir(dir + sub)) {
            return err;
        }
    }
    // Opened without O_TRUNC, so a placeholder that already exists is kept.
    for (int i = 0; i < node_count; ++i) {
        const std::string p = dir + "/nodes/zcd" + std::to_string(i);
        int fd = ::open(p.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0) {
            return errno;
        }
        ::close(fd);
    }
    int fd = ::open((dir + "/lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        return errno;
    }
    ::flock(fd, LOCK_EX);
    System sys;
    // assign fills in missing sections and nodes, so DOC may be partial.
    sys.assign(doc);
    sys.set_dir(dir);
    int err = run_state_init(sys);
    if (err == 0) {
        err = write_file(dir + "/state.json", state_text(sys.doc(), true) + "\n");
    }
    if (err == 0) {
        // A fresh generation word; processes still attached to a previous state see a change.
        int g = ::open((dir + "/generation").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (g < 0) {
            err = errno;
        } else {
            // A new file yields no bytes, so counting starts from 0 and the first state gets 1; a
            // directory that stood at 7 moves on to 8.
            uint32_t value = 0;
            if (::pread(g, &value, sizeof value, 0) != sizeof value) {
                value = 0;
            }
            ++value;
            if (::pwrite(g, &value, sizeof value, 0) != sizeof value) {
                err = EIO;
            }
            ::close(g);
        }
    }
    ::unlink((dir + "/requests.log").c_str());
    ::flock(fd, LOCK_UN);
    ::close(fd);
    return err;
}

int Store::open(const std::string &dir) {
    close();
    int fd = ::open((dir + "/lock").c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        return errno;
    }
    int g = ::open((dir + "/generation").c_str(), O_RDWR | O_CLOEXEC);
    if (g < 0) {
        int err = errno;
        ::close(fd);
        return err;
    }
    // The mapping outlives its descriptor, which is why g can be closed at once.
    void *p = ::mmap(nullptr, sizeof(uint32_t), PROT_READ | PROT_WRITE, MAP_SHARED, g, 0);
    ::close(g);
    if (p == MAP_FAILED) {
        int err = errno;
        ::close(fd);
        return err;
    }
    // Members are set only after every step has succeeded, so a failed open leaves the store
    // closed.
    dir_ = dir;
    lock_fd_ = fd;
    generation_ = static_cast<volatile uint32_t *>(p);
    // One less than the current word can't equal it, even at 0, where the unsigned value wraps to
    // 0xffffffff.
    loaded_generation_ = read_generation(generation_) - 1;  // stale: load on first use
    return 0;
}

// May be called repeatedly or on a store that never opened: each resource is checked and then
// reset.
void Store::close() {
    if (generation_) {
        ::munmap(const_cast<uint32_t *>(generation_), sizeof(uint32_t));
        generation_ = nullptr;
    }
    if (lock_fd_ >= 0) {
        ::close(lock_fd_);
        lock_fd_ = -1;
    }
    exclusive_ = false;
    dir_.clear();
}

// The caller must hold the lock, shared or exclusive. SYS is replaced only after the text has
// parsed, so a failure leaves it as it was.
int Store::read_locked(System &sys) {
    std::string text;
    if (!read_file(dir_ + "/state.json", text)) {
        return errno ? errno : EIO;
    }
    Json::Value doc;
    if (!parse_json(text, doc, nullptr)) {
        return EINVAL;
    }
    sys.assign(std::move(doc));
    sys.set_dir(dir_);
    // Writers raise the word under the exclusive lock, so while ours is held this number belongs
    // to the text just read.
    loaded_generation_ = read_generation(generation_);
    return 0;
}

int Store::load(System &sys) {
    if (!is_open()) {
        return ENXIO;
    }
    // flock on the same descriptor converts the lock: taking the shared one here would give up the
    // exclusive one in the middle of a change.
    if (exclusive_) {
        return read_locked(sys);
    }
    if (::flock(lock_fd_, LOCK_SH) != 0) {
        return errno;
    }
    int err = read_locked(sys);
    ::flock(lock_fd_, LOCK_UN);
    return err;
}

// On 0 the lock is held until end_change; on an error it is not, and end_change must not follow.
int Store::begin_change(System &sys) {
    if (!is_open()) {
        return ENXIO;
    }
    while (::flock(lock_fd_, LOCK_EX) != 0) {
        if (errno != EINTR) {
            return errno;
        }
    }
    exclusive_ = true;
    // Checked only once the lock is held, since another process may have written while this one
    // waited. Skipping the load would overwrite that change.
    if (stale()) {
        if (int err = read_locked(sys)) {
            ::flock(lock_fd_, LOCK_UN);
            exclusive_ = false;
            return err;
        }
    }
    return 0;
}

// Drops the lock even when the write fails, so the caller needs no cleanup of its own.
int Store::end_change(const System &sys, bool write) {
    int err = 0;
    if (write) {
        err = write_locked(sys);
    }
    ::flock(lock_fd_, LOCK_UN);
    exclusive_ = false;
    return err;
}

// Written compact: this runs on every state change, and `zcd-sim show` is for reading.
int Store::write_locked(const System &sys) {
    // The file goes first and the word second: a process that sees the new number then finds the
    // new text. After a failed write the word stays, and nobody reloads for nothing.
    int err = write_file(dir_ + "/state.json", state_text(sys.doc(), false) + "\n");
    if (err == 0) {
        uint32_t next = __atomic_add_fetch(generation_, 1u, __ATOMIC_ACQ_REL);
        // Taking over our own number keeps this process from reloading what it just wrote.
        loaded_generation_ = next;
    }
    return err;
}

// flock belongs to the open file description, which fork shares, so an unlock in the child would
// also release the parent's lock. The generation mapping is shared memory and stays usable.
void Store::reopen_after_fork() {
    if (lock_fd_ < 0) {
        return;
    }
    int fd = ::open((dir_ + "/lock").c_str(), O_RDWR | O_CLOEXEC);
    // The old descriptor is closed only once a new one exists; if the open fails, the inherited
    // one stays in use. Closing it doesn't unlock the parent, which still has the description
    // open.
    if (fd >= 0) {
        ::close(lock_fd_);
        lock_fd_ = fd;
    }
    // The child's new description holds no lock, whatever the parent was doing at the fork.
    exclusive_ = false;
}

}  // namespace zcdsim
