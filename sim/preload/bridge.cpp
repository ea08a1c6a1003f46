// The C++ side of the calls between the interposers and the simulator core.
#include "bridge.h"

#include <cerrno>
#include <exception>
#include <string>

#include "engine.hpp"
#include "request.hpp"

using zcdsim::Engine;

static_assert(ZCDSIM_FD_TABLE_SIZE == zcdsim::fd_table_size);
static_assert(ZCDSIM_DEVMEM_ENTRY == zcdsim::devmem_entry);

// Nothing may throw into C code: a failure inside the core becomes an errno.
template <class F>
static int guarded(F &&f, int *err) {
    try {
        return f();
    } catch (const std::bad_alloc &) {
        *err = ENOMEM;
    } catch (const std::exception &) {
        *err = EIO;
    }
    return -1;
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
    int present = 0;
    Engine::get().inspect([&](const zcdsim::System &sys) {
        present = sys.present(node) ? 1 : 0;
        *open_errno = present ? sys.open_errno(node) : 0;
        return 0;
    });
    return present;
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
    if (Engine *e = Engine::existing()) {
        e->after_fork_child();
    }
}

}  // extern "C"
