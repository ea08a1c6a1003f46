// Creation of device handles by path, index, copy and VSU, the iteration over the control
// device nodes, and the small lookups of the device kind (see kiv_handle.hpp).
#include <zarn/handle_types.h>

#include <new>

#include "zarn/core/error.hpp"
#include "zarn/handles/kiv_handle.hpp"

namespace zarn {

namespace {

// Node numbers are 16-bit: a larger index would open another card's node.
constexpr std::uint32_t largest_node_index = 65535;

// Applies to the whole process, not to one handle, and stays on until
// kiv_set_gather_os_storage_fields changes it.
bool gather_os_storage_fields = true;
// While this is null, kiv_create_by_vsu answers invalid_handle for every VSU.
kiv_vsu_parent_lookup vsu_parent_lookup = nullptr;

// Every creation probes the new handle with one open and close, so a handle that comes
// out of a creation is known to open.
qim_error_code_t probe_new_handle(kiv_handle *handle, kiv_handle **out, qim_error_t *err) {
    *out = handle;
    // The callers allocate with nothrow new, so the pointer may be null here and has to be checked
    // before open is called on it.
    const qim_error_code_t missing = check_new_handle(handle, err);
    if (missing != 0) {
        *out = nullptr;
        return missing;
    }
    const qim_error_code_t opened = handle->open(err);
    if (opened != 0) {
        // Until the probe succeeds the handle belongs to this function. It is deleted here and
        // *out is cleared, so the caller is never left with a dangling pointer.
        delete handle;
        *out = nullptr;
        return opened;
    }
    handle->close(nullptr);
    return 0;
}

}  // namespace

qim_error_code_t kiv_create_by_name(kiv_handle **out, qim_error_t *err, const char *path) {
    if (path == nullptr) {
        *out = nullptr;
        return set_error_plain(err::invalid_input, err);
    }
    if (uzcd_check_node_kind(path, uzcd_node_kind_control) == 1) {
        *out = nullptr;
        return set_error_formatted(err::not_control_device, err, path);
    }
    return probe_new_handle(new (std::nothrow) kiv_handle(path), out, err);
}

qim_error_code_t kiv_create_by_index(kiv_handle **out, qim_error_t *err, std::uint32_t index) {
    // Index 65535 still passes; 65536 would become 0 if cut to 16 bits, so it is refused before a
    // handle is made.
    if (index > largest_node_index) {
        *out = nullptr;
        return set_error_plain(err::device_not_found, err);
    }
    return probe_new_handle(new (std::nothrow) kiv_handle(index), out, err);
}

// Repeats the way the source was made, by path or by index, instead of duplicating its state. The
// copy goes through the same checks and probe as a new handle, so copying fails when the device no
// longer opens.
qim_error_code_t kiv_create_by_copy(kiv_handle **out, qim_error_t *err, handle_base *source) {
    kiv_handle *device = as_kiv_handle(source);
    if (device == nullptr) {
        *out = nullptr;
        return err::invalid_handle;
    }
    if (device->made_by_name()) {
        return kiv_create_by_name(out, err, device->path().c_str());
    }
    return kiv_create_by_index(out, err, device->index());
}

qim_error_code_t kiv_create_by_vsu(kiv_handle **out, qim_error_t *err, handle_base *vsu) {
    kiv_handle *parent = nullptr;
    // The order of the tests matters: the type is read only from a non-null handle, and the lookup
    // is called only when it is set and the handle is a VSU.
    if (vsu != nullptr && vsu->type_id() == ZARN_HANDLE_TYPE_VSU && vsu_parent_lookup != nullptr) {
        parent = vsu_parent_lookup(vsu);
    }
    if (parent == nullptr) {
        *out = nullptr;
        return err::invalid_handle;
    }
    return kiv_create_by_copy(out, err, parent);
}

// Start with *cursor null; each true result leaves a new handle in *cursor, which the caller
// passes back to get the next one. With release_previous false the old handle stays with the
// caller, who must delete it.
bool kiv_iterate(handle_base **cursor, bool release_previous, qim_error_t * /*err*/) {
    std::int32_t next = 0;
    if (kiv_handle *previous = as_kiv_handle(*cursor)) {
        // Must be read before the delete below. A previous index of 2 resumes the search at 3.
        next = previous->iteration_index() + 1;
        if (release_previous) {
            delete previous;
        }
    }
    *cursor = nullptr;
    for (std::int32_t index = next; index <= kiv_last_index; ++index) {
        kiv_handle *found = nullptr;
        // An index that cannot be created is skipped, so gaps in the numbering do not end the
        // iteration. The null error argument means that such failures go unreported.
        if (kiv_create_by_index(&found, nullptr, static_cast<std::uint32_t>(index)) == 0) {
            found->set_iteration_index(index);
            *cursor = found;
            return true;
        }
    }
    return false;
}

kiv_handle *as_kiv_handle(handle_base *handle) {
    // Gives null both for a null handle and for a handle of another kind, so callers need only one
    // test.
    return dynamic_cast<kiv_handle *>(handle);
}

qim_error_code_t kiv_get_raw_handle(kiv_handle *handle, std::int32_t *out_fd) {
    if (handle == nullptr || !handle->is_open(nullptr)) {
        return err::invalid_handle;
    }
    *out_fd = handle->device_fd();
    return 0;
}

qim_error_code_t kiv_set_gather_os_storage_fields(bool gather) {
    gather_os_storage_fields = gather;
    return 0;
}

bool kiv_gather_os_storage_fields() {
    return gather_os_storage_fields;
}

void set_kiv_vsu_parent_lookup(kiv_vsu_parent_lookup lookup) {
    vsu_parent_lookup = lookup;
}

}  // namespace zarn
