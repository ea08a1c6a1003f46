// The in-process control API (include/zcdsim/control.h) over the simulator core.
#include "zcdsim/control.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "bridge.h"
#include "engine.hpp"
#include "json_path.hpp"
#include "profile.hpp"
#include "store.hpp"

using zcdsim::Engine;
using zcdsim::System;

namespace {

// Runs FN with the interposers passing through and errno kept as the caller had it.
template <class F>
int quietly(F &&fn) {
    // These calls report failure through their return value, so the caller's errno must come back
    // unchanged even when file work inside FN sets it.
    const int saved = errno;
    // Raises this thread's depth counter, so file and clock calls made by the core reach the C
    // library instead of being simulated again. Each enter needs its matching leave, or the thread
    // would bypass the simulation from then on.
    zcdsim_shim_enter();
    int r;
    try {
        r = fn();
    } catch (const std::bad_alloc &) {
        // bad_alloc derives from std::exception, so its handler has to come first. Turning
        // exceptions into codes also stops them from crossing the extern "C" boundary.
        r = ENOMEM;
    } catch (const std::exception &) {
        r = EIO;
    }
    zcdsim_shim_leave();
    errno = saved;
    return r;
}

// Changes node NODE, or every node (and the driver-wide value) for ZCDSIM_ALL_NODES.
template <class F>
int change_node(int node, F &&fn) {
    // ZCDSIM_ALL_NODES passes this check but is not expanded into a loop here. FN has to handle
    // it, and setters that index a single node refuse it before calling.
    if (node != ZCDSIM_ALL_NODES && !System::valid_node(node)) {
        return EINVAL;
    }
    return quietly([&] { return Engine::get().change([&](System &sys) { return fn(sys); }); });
}

Json::Value words(std::initializer_list<uint32_t> list) {
    Json::Value a(Json::arrayValue);
    for (uint32_t w : list) {
        a.append(w);
    }
    return a;
}

// Sets driver KEY for NODE (its own override) or driver-wide (dropping node overrides).
int set_driver_key(int node, const char *key, const Json::Value &value) {
    return change_node(node, [&](System &sys) {
        if (node == ZCDSIM_ALL_NODES) {
            sys.driver()[key] = value;
            for (int i = 0; i < zcdsim::node_count; ++i) {
                // The non-const lookup can yield a null value for a node with no overrides, hence
                // the isObject test before removing anything.
                Json::Value &own = sys.node(i)["driver"];
                if (own.isObject()) {
                    // Without this, a node given its own "version" earlier would keep an entry
                    // that competes with the new driver-wide one.
                    own.removeMember(key);
                }
            }
        } else {
            sys.node(node)["driver"][key] = value;
        }
        return 0;
    });
}

}  // namespace

extern "C" {

int zcdsim_init_state(const char *dir, const char *profile_file, int cards) {
    if (!dir || !dir[0]) {
        return EINVAL;
    }
    return quietly([&] {
        Json::Value profile;
        std::string err;
        if (!zcdsim::load_profile(profile_file ? profile_file : "", profile, err)) {
            return EINVAL;
        }
        return zcdsim::Store::create(dir, zcdsim::state_from_profile(profile, cards));
    });
}

int zcdsim_attach(const char *dir) {
    if (!dir || !dir[0]) {
        return EINVAL;
    }
    const int saved = errno;
    // Called without quietly, so the depth counter is not raised here. The start-up constructor in
    // interpose.c makes the same call the same way.
    const int r = zcdsim_b_attach(dir);
    errno = saved;
    return r;
}

void zcdsim_detach(void) {
    const int saved = errno;
    zcdsim_b_detach();
    errno = saved;
}

int zcdsim_is_attached(void) {
    return zcdsim_b_attached();
}

int zcdsim_set_node_present(int node, int present) {
    if (node == ZCDSIM_ALL_NODES) {
        return EINVAL;
    }
    // Any nonzero PRESENT is stored as true, so 5 and 1 leave the same state.
    return change_node(node, [&](System &sys) {
        sys.node(node)["present"] = present != 0;
        return 0;
    });
}

// Zero is accepted. EACCES affects more than open: node_access then also denies R_OK and W_OK
// checks on the node.
int zcdsim_set_node_open_errno(int node, int err) {
    if (node == ZCDSIM_ALL_NODES || err < 0) {
        return EINVAL;
    }
    return change_node(node, [&](System &sys) {
        sys.node(node)["open_errno"] = err;
        return 0;
    });
}

int zcdsim_set_node_kind(int node, uint32_t kind) {
    if (node == ZCDSIM_ALL_NODES) {
        return EINVAL;
    }
    return change_node(node, [&](System &sys) {
        sys.node(node)["kind"] = kind;
        return 0;
    });
}

int zcdsim_set_interface_version(int node, uint32_t major, uint32_t minor) {
    return set_driver_key(node, "interface", words({major, minor}));
}

int zcdsim_set_driver_version(int node, uint32_t major, uint32_t minor, uint32_t micro,
                              uint32_t build) {
    return set_driver_key(node, "version", words({major, minor, micro, build}));
}

int zcdsim_set_version_text(int node, const char *text) {
    if (!text) {
        return EINVAL;
    }
    return set_driver_key(node, "version_text", Json::Value(text));
}

int zcdsim_swap_driver(uint32_t after_calls) {
    return quietly([&] {
        return Engine::get().change([&](System &sys) {
            // Builds a fresh object, so a swap set earlier is replaced as a whole rather than
            // merged.
            Json::Value swap(Json::objectValue);
            swap["after"] = after_calls;
            sys.doc()["swap"] = swap;
            return 0;
        });
    });
}

int zcdsim_set_json(const char *path, const char *json) {
    if (!path || !json) {
        return EINVAL;
    }
    return quietly([&] {
        Json::Value value;
        // Parsing comes before the change starts, so malformed text returns EINVAL with the state
        // untouched.
        if (!zcdsim::parse_json(json, value, nullptr)) {
            return EINVAL;
        }
        return Engine::get().change([&](System &sys) {
            Json::Value *v = zcdsim::json_at(sys.doc(), path, true);
            if (!v) {
                return ENOENT;
            }
            *v = value;
            return 0;
        });
    });
}

int zcdsim_get_json(const char *path, char *buf, size_t size) {
    if (!path || !buf || size == 0) {
        return EINVAL;
    }
    return quietly([&] {
        return Engine::get().inspect([&](const System &sys) {
            // Works on a copy, so the lookup cannot alter the engine's document. The pointer found
            // below points into this copy and is valid only inside the lambda.
            Json::Value doc = sys.doc();
            const Json::Value *v = zcdsim::json_at(doc, path, false);
            if (!v) {
                return ENOENT;
            }
            const std::string text = zcdsim::to_json_text(*v, false);
            // Keeps one byte for the terminator. With SIZE 8, a 10-character text is cut to 7
            // characters plus the zero, and the call still returns 0.
            const size_t n = text.size() < size ? text.size() : size - 1;
            std::memcpy(buf, text.data(), n);
            buf[n] = 0;
            return 0;
        });
    });
}

int zcdsim_set_dev_mem(int mode) {
    // Indexed by mode, in the order that zcdsim_b_dev_mem_mode reports. The inner quotes are
    // needed because zcdsim_set_json parses these as JSON text.
    static const char *const values[] = {"\"absent\"", "\"read_only\"", "\"window\""};
    if (mode < 0 || mode > 2) {
        return EINVAL;
    }
    return zcdsim_set_json("dev_mem", values[mode]);
}

zcdsim_fault zcdsim_fault_errno(int node, uint32_t code, int err) {
    zcdsim_fault f;
    // Zeroing leaves no skip, a zero result and no answer bytes, so callers can adjust single
    // fields before passing the record to zcdsim_add_fault.
    std::memset(&f, 0, sizeof f);
    f.node = node;
    f.code = code;
    f.count = 1;
    f.err = err;
    return f;
}

int zcdsim_add_fault(const zcdsim_fault *f) {
    // ANSWER may be null only while answer_len is zero.
    if (!f || (f->node != ZCDSIM_ANY_NODE && !System::valid_node(f->node)) || f->err < 0 ||
        (f->answer_len > 0 && !f->answer)) {
        return EINVAL;
    }
    return quietly([&] {
        return Engine::get().change([&](System &sys) {
            sys.doc()["faults"].append(zcdsim::fault_json(f->node, f->code, f->skip, f->count,
                                                          f->err, f->result, f->answer_offset,
                                                          f->answer, f->answer_len));
            return 0;
        });
    });
}

int zcdsim_add_path_fault(const char *prefix, int err, int32_t count, uint32_t skip) {
    // Zero is refused here, unlike in zcdsim_add_fault, because path_fault_open reads 0 as no
    // fault. ENOSPC is special there: the open yields a /dev/full descriptor instead of failing.
    // Only opens of redirected system paths consult these faults.
    if (!prefix || prefix[0] != '/' || err <= 0) {
        return EINVAL;
    }
    return quietly([&] {
        return Engine::get().change([&](System &sys) {
            sys.doc()["faults"].append(zcdsim::path_fault_json(prefix, err, count, skip));
            return 0;
        });
    });
}

int zcdsim_clear_faults(void) {
    return quietly([&] {
        return Engine::get().change([&](System &sys) {
            // Path faults share this array with ioctl faults, so both kinds are dropped together.
            sys.doc()["faults"] = Json::Value(Json::arrayValue);
            return 0;
        });
    });
}

int zcdsim_log_enable(int on) {
    return zcdsim_set_json("log", on ? "true" : "false");
}

int zcdsim_log_clear(void) {
    return quietly([&] {
        Engine::get().log_clear();
        return 0;
    });
}

size_t zcdsim_log_size(void) {
    size_t n = 0;
    // The status code is discarded because the return type has no room for it; if the engine
    // throws, the size stays 0.
    quietly([&] {
        n = Engine::get().log_size();
        return 0;
    });
    return n;
}

int zcdsim_log_get(size_t index, zcdsim_log_entry *out) {
    if (!out) {
        return EINVAL;
    }
    return quietly([&] {
        const zcdsim::LogRecord *rec = nullptr;
        // An index out of range leaves *OUT unwritten.
        if (!Engine::get().log_get(index, rec)) {
            return ERANGE;
        }
        out->pid = rec->pid;
        out->node = rec->node;
        out->code = rec->code;
        out->length = rec->length;
        out->result = rec->result;
        out->err = rec->err;
        // The data pointers refer to the engine's own record, not to copies, so use them before
        // the log is cleared or changed. Empty buffers are given as null.
        out->data_in = rec->in.empty() ? nullptr : rec->in.data();
        out->data_out = rec->out.empty() ? nullptr : rec->out.data();
        return 0;
    });
}

int zcdsim_clock_set_virtual(int on) {
    return zcdsim_set_json("clock", on ? "\"virtual\"" : "\"real\"");
}

// Counts clock reads as well as sleeps: each virtual read adds 1000 ns, so three reads and a 1 ms
// sleep give 1,003,000.
uint64_t zcdsim_clock_elapsed_ns(void) {
    return zcdsim_shim_clock_elapsed();
}

int zcdsim_sleep_log(int64_t *out, size_t max, size_t *count) {
    // A null OUT is allowed with MAX 0, but *COUNT is then 0, not the number stored. When MAX is
    // smaller than the log, the newest MAX sleeps are returned, oldest of those first.
    if ((out == nullptr && max > 0) || count == nullptr) {
        return EINVAL;
    }
    *count = zcdsim_shim_sleep_log(out, max);
    return 0;
}

void zcdsim_sleep_log_clear(void) {
    // Resets only the sleep counter; the elapsed virtual time stays as it is.
    zcdsim_shim_sleep_log_clear();
}

}  // extern "C"
