// zarn::vsu_handle: construction, the open frame over the parent copy, the refresh after an
// attach, and the kind's operations (walk, creation, erase, delete, the gather switch).
// The group loaders are in vsu_handle_groups.cpp.
#include "zarn/handles/vsu_handle.hpp"

#include <zarn/fields.h>
#include <zarn/handle_types.h>
#include <zarn/lifecycle.h>

#include <unistd.h>

#include <cerrno>
#include <new>

#include "qim/driver/uzcd_requests.hpp"
#include "zarn/core/error.hpp"
#include "zarn/handles/kind_blocks.hpp"
#include "zarn/handles/kind_groups.hpp"
#include "zarn/handles/kiv_handle.hpp"

namespace zarn {

namespace {

// While off, no VSU handle of the process forms a block-device path.
std::uint8_t gather_os_storage_fields = 1;

// How long the system gets to show a refreshed VSU's block device.
constexpr useconds_t refresh_settle_us = 300000;

// The device kind asks the VSU kind for the device behind a VSU handle.
[[maybe_unused]] const bool parent_lookup_registered = [] {
    set_kiv_vsu_parent_lookup([](handle_base *vsu) -> kiv_handle * {
        const vsu_handle *handle = as_vsu_handle(vsu);
        return handle != nullptr ? handle->parent_device() : nullptr;
    });
    return true;
}();

}  // namespace

vsu_handle::vsu_handle(handle_base *parent, std::uint64_t id, bool vsu_aware)
    : numeric_id_(id), vsu_aware_(vsu_aware ? 1 : 0) {
    kiv_handle *copy = nullptr;
    if (parent != nullptr && kiv_create_by_copy(&copy, nullptr, parent) == 0) {
        parent_ = to_opaque(copy);
    }
    write_u64_value(ZARN_FIELD_NUMERIC_ID, id);
    set_group_loaded(vsu_group_numeric_id, true);
}

vsu_handle::~vsu_handle() {
    if (parent_ != nullptr) {
        zarn_destroy(&parent_, nullptr);
    }
}

qim_error_code_t vsu_handle::open(qim_error_t *err) {
    if (zarn_is_handle_open(parent_, nullptr)) {
        return 0;
    }
    return zarn_open(parent_, err);
}

qim_error_code_t vsu_handle::close(qim_error_t *err) {
    return zarn_close(parent_, err);
}

bool vsu_handle::is_open(qim_error_t *err) {
    return zarn_is_handle_open(parent_, err);
}

kiv_handle *vsu_handle::parent_device() const {
    return as_kiv_handle(handle_from_opaque(parent_));
}

qim_error_code_t vsu_handle::load_attribute_group(std::uint16_t group, qim_error_t *err) {
    bool opened_here = false;
    if (!is_open(nullptr)) {
        const qim_error_code_t opened = open(err);
        if (opened != 0) {
            return opened;
        }
        opened_here = true;
    }
    const qim_error_code_t code = load_group(group, err);
    if (opened_here) {
        close(nullptr);
    }
    return code;
}

void vsu_handle::refresh_after_attach() {
    std::uint16_t path_group = 0, name_group = 0;
    if (attribute_group_of(ZARN_FIELD_DEVICE_PATH, &path_group, nullptr) != 0 ||
        attribute_group_of(ZARN_FIELD_DEVICE_NAME, &name_group, nullptr) != 0 ||
        ensure_attribute_loaded(ZARN_FIELD_VSU_TYPE, nullptr) != 0) {
        return;
    }
    std::uint64_t type = 0;
    if (!read_u64_value(ZARN_FIELD_VSU_TYPE, &type) || type == 1) {
        return;
    }
    forget_group(name_group);
    forget_group(path_group);
    if (load_attribute_group(path_group, nullptr) == 0) {
        usleep(refresh_settle_us);
    }
}

vsu_handle *as_vsu_handle(handle_base *handle) {
    return dynamic_cast<vsu_handle *>(handle);
}

namespace {

// Ends a step: the parent is closed on every path after its open.
bool end_step(handle_base *parent, bool answer) {
    zarn_close(to_opaque(parent), nullptr);
    return answer;
}

void release(vsu_handle *handle) {
    zarn_handle_t *opaque = to_opaque(handle);
    zarn_destroy(&opaque, nullptr);
}

}  // namespace

bool vsu_iterate(vsu_handle **previous, handle_base *parent, bool release_previous,
                 qim_error_t *err) {
    vsu_handle *last = *previous;
    *previous = nullptr;
    // A step that ends before it reaches the previous handle destroys it all the same when
    // asked to: the caller's variable no longer holds it.
    auto end_early = [&] {
        if (release_previous && last != nullptr) {
            release(last);
        }
        return false;
    };
    if (parent == nullptr || zarn_open(to_opaque(parent), err) != 0) {
        return end_early();
    }
    kiv_handle *device = as_kiv_handle(parent);
    std::int32_t fd = -1;
    if (device == nullptr || device->require_state(kiv_state_attached, nullptr) != 0 ||
        kiv_get_raw_handle(device, &fd) != 0) {
        return end_step(parent, end_early());
    }

    std::unique_ptr<vsu_cursor_record> cursor;
    if (last != nullptr) {
        // Only the step that produced `last` knows where the walk stands; a handle without
        // a cursor (the legacy VSU, one made by id or by copy) ends the walk.
        if (last->vsu_aware()) {
            cursor = last->take_cursor();
        }
        if (release_previous) {
            release(last);
        }
        if (cursor == nullptr) {
            return end_step(parent, false);
        }
        cursor->first_step = 0;
    } else {
        cursor.reset(new (std::nothrow) vsu_cursor_record{});
        if (cursor == nullptr) {
            set_error_plain(err::out_of_memory, err);
            return end_step(parent, false);
        }
        cursor->first_step = 1;
    }

    if (uzcd_succeeded(uzcd_vsu_next(fd, cursor.get()))) {
        auto *next = new (std::nothrow) vsu_handle(parent, cursor->id);
        if (check_new_handle(next, err) != 0) {
            return end_step(parent, false);
        }
        next->give_cursor(std::move(cursor));
        *previous = next;
        return end_step(parent, true);
    }
    const int error = errno < 0 ? -errno : errno;
    if (error == EIO || error == ENXIO) {
        // A driver without VSUs: the device is one legacy VSU.
        auto *legacy = new (std::nothrow) vsu_handle(parent, 0, false);
        if (check_new_handle(legacy, err) != 0) {
            return end_step(parent, false);
        }
        *previous = legacy;
        return end_step(parent, true);
    }
    // ENOENT ends the list; any other failure ends the walk as well, without a code.
    return end_step(parent, false);
}

qim_error_code_t vsu_create_by_numeric_id(handle_base *parent, std::uint64_t id, vsu_handle **out,
                                          qim_error_t *err) {
    *out = new (std::nothrow) vsu_handle(parent, id);
    return check_new_handle(*out, err);
}

qim_error_code_t vsu_create_by_copy(handle_base *source, vsu_handle **out, qim_error_t *err) {
    const vsu_handle *original = as_vsu_handle(source);
    if (original == nullptr) {
        *out = nullptr;
        return set_error_plain(err::invalid_handle, err);
    }
    *out = new (std::nothrow)
        vsu_handle(handle_from_opaque(original->parent()), original->numeric_id());
    return check_new_handle(*out, err);
}

namespace {

// The frame of erase and delete: the parent open and attached around one request.
template <typename Request, typename Failure>
qim_error_code_t vsu_request(vsu_handle &vsu, qim_error_t *err, Request request, Failure failure) {
    const qim_error_code_t opened = zarn_open(vsu.parent(), err);
    if (opened != 0) {
        return opened;
    }
    qim_error_code_t code = vsu.parent_device()->require_state(kiv_state_attached, err);
    if (code == 0) {
        vsu_id_record record{static_cast<std::uint32_t>(vsu.numeric_id()), 0};
        if (!uzcd_succeeded(request(vsu.parent_device()->device_fd(), &record))) {
            code = failure(err);
        }
    }
    zarn_close(vsu.parent(), nullptr);
    return code;
}

}  // namespace

qim_error_code_t vsu_erase(vsu_handle &vsu, qim_error_t *err) {
    return vsu_request(
        vsu, err, [](int fd, vsu_id_record *r) { return uzcd_vsu_erase(fd, r); },
        [](qim_error_t *e) { return error_from_errno(errno, e); });
}

qim_error_code_t vsu_delete(vsu_handle &vsu, qim_error_t *err) {
    return vsu_request(
        vsu, err, [](int fd, vsu_id_record *r) { return uzcd_vsu_delete(fd, r); },
        [](qim_error_t *e) { return set_error_plain(err::internal_failure, e); });
}

qim_error_code_t vsu_set_gather_os_storage_fields(bool on) {
    gather_os_storage_fields = on ? 1 : 0;
    return 0;
}

bool vsu_gather_os_storage_fields() {
    return gather_os_storage_fields != 0;
}

}  // namespace zarn
