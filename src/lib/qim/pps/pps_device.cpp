// Device locator records: nested open and close through a control node or the PCI table,
// the PCI test, copying a locator, and the index in a control node's path.
#include <libgen.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "qim/pps/pps.hpp"

namespace {

// Kept atomic because any thread may set or read it. Relaxed order is enough, since the value
// stands alone and publishes no other data.
std::atomic<uint32_t> default_record_version{pps_own_version};

constexpr const char *node_name_prefix = "zcd";
constexpr size_t node_name_prefix_length = 3;
// Also the bound that keeps the decimal parse of a path from overflowing 32 bits.
constexpr uint32_t highest_node_index = 0xFFFF;

// Tests only the upper bound, so a version of 0 would count as old. Callers run pps_version_valid
// first.
bool is_old_scheme(const pps_device *device) {
    return device->version <= pps_last_old_version;
}

// Old scheme: the kind field becomes the open count, but only a record that holds a node
// counts as open, so that a caller's kind 3 or 4 is never taken for an open record.
pps_result open_old_scheme(pps_device *device) {
    // A held node decides, not the kind. Three opens take the kind through 2, 3 and 4, and each
    // close steps it back until 2, where the node is really closed.
    if (device->node != nullptr) {
        ++device->kind;
        return pps_ok;
    }
    uzcd_device *node = nullptr;
    if (device->kind == pps_kind_index) {
        node = uzcd_open_index(device->index);
    } else if (device->kind == pps_kind_path) {
        uint32_t index = 0;
        // Parsed before opening, because closing turns the record into an index locator that must
        // name the same node. A null or malformed path fails here and never reaches uzcd_open.
        if (pps_index_from_path(device->path, &index) != 0) {
            return pps_failed;
        }
        device->index = index;
        node = uzcd_open(device->path);
    } else {
        return pps_failed;
    }
    if (node == nullptr) {
        return pps_failed;
    }
    // Node and kind change only after success, so a failed open keeps the caller's locator kind
    // and can be tried again.
    device->node = node;
    device->kind = pps_kind_old_open;
    return pps_ok;
}

// First open of a current-scheme path or index locator. Unlike the old scheme, it leaves the kind
// alone and tells EACCES apart from other failures, using the error that the _r calls hand back
// instead of errno.
pps_result open_node(pps_device *device) {
    int error = 0;
    uzcd_device *node = nullptr;
    if (device->kind == pps_kind_index) {
        node = uzcd_open_index_r(device->index, &error);
    } else {
        uint32_t index = 0;
        if (pps_index_from_path(device->path, &index) != 0) {
            return pps_open_failed;
        }
        device->index = index;
        node = uzcd_open_r(device->path, &error);
    }
    if (node == nullptr) {
        return error == EACCES ? pps_permission_denied : pps_open_failed;
    }
    device->node = node;
    return pps_ok;
}

// A PCI locator opens from the PCI table, which only serves while the driver is away.
pps_result open_pci(pps_device *device) {
    if (uzcd_driver_loaded()) {
        return pps_driver_state;
    }
    if (device->kind == pps_kind_pci_text) {
        // The parser returns null on success and otherwise a message, which is dropped. The parsed
        // numbers go into the record itself, so the lookup below is the same for both PCI kinds.
        if (device->pci_address == nullptr ||
            pcidev_parse_id(device->pci_address, &device->pci_domain, &device->pci_bus,
                            &device->pci_device, &device->pci_function) != nullptr) {
            return pps_open_failed;
        }
    }
    pcidev_entry *entry =
        pcidev_find(device->pci_domain, device->pci_bus, device->pci_device, device->pci_function);
    if (entry == nullptr) {
        return pps_open_failed;
    }
    // The entry stays the table's property. The record only borrows it, and closing just clears
    // the pointer.
    device->pci_entry = entry;
    return pps_ok;
}

// Nested opens only raise the count and look at neither the kind nor the driver again. The record
// keeps the node or entry that its first open found.
pps_result open_current_scheme(pps_device *device) {
    if (device->open_count > 0) {
        ++device->open_count;
        return pps_ok;
    }
    pps_result result;
    switch (device->kind) {
        case pps_kind_path:
        case pps_kind_index:
            result = open_node(device);
            break;
        case pps_kind_pci_numbers:
        case pps_kind_pci_text:
            result = open_pci(device);
            break;
        // Kind 2 also lands here, as it has a meaning only in the old scheme.
        default:
            return pps_invalid_argument;
    }
    // The count leaves 0 only on success, so a failed open needs no matching close.
    if (result == pps_ok) {
        device->open_count = 1;
    }
    return result;
}

}  // namespace

uint32_t pps_default_record_version() {
    return default_record_version.load(std::memory_order_relaxed);
}

// Stores the value unchecked and always answers 0. With a version outside 1..2047,
// pps_enum_devices_all fails its first step and answers 0 devices.
int pps_set_record_version(uint32_t version) {
    default_record_version.store(version, std::memory_order_relaxed);
    return 0;
}

pps_result pps_device_open(pps_device *device) {
    if (!pps_version_valid(device)) {
        return pps_invalid_argument;
    }
    return is_old_scheme(device) ? open_old_scheme(device) : open_current_scheme(device);
}

// Undoes one open, and only the last one releases the node. Closing a record that is not open
// succeeds and changes nothing.
pps_result pps_device_close(pps_device *device) {
    if (!pps_version_valid(device)) {
        return pps_invalid_argument;
    }
    if (is_old_scheme(device)) {
        if (device->node == nullptr) {
            return pps_ok;
        }
        if (device->kind > pps_kind_old_open) {
            --device->kind;
            return pps_ok;
        }
        // A failed system close still released the node (the record is freed with it).
        const bool closed = uzcd_close(device->node) == 0;
        device->node = nullptr;
        device->kind = pps_kind_index;  // reopened by the index, even when first named by path
        return closed ? pps_ok : pps_failed;
    }
    if (device->open_count == 0) {
        return pps_ok;
    }
    if (device->open_count > 1) {
        --device->open_count;
        return pps_ok;
    }
    bool closed = true;
    if (device->node != nullptr) {
        closed = uzcd_close_r(device->node, nullptr) == 0;  // the node is gone either way
        device->node = nullptr;
    }
    // Reached for node and PCI locators alike. A PCI open holds nothing that must be released.
    device->pci_entry = nullptr;
    device->open_count = 0;
    return closed ? pps_ok : pps_failed;
}

// While the record is open, the entry it holds answers rather than the kind. Old-scheme records
// are never PCI, even when their kind has counted up to 3 or 4.
bool pps_device_is_pci(const pps_device *device) {
    if (!pps_version_valid(device) || is_old_scheme(device)) {
        return false;
    }
    if (device->open_count > 0) {
        return device->pci_entry != nullptr;
    }
    return device->kind == pps_kind_pci_numbers || device->kind == pps_kind_pci_text;
}

// Builds the copy aside and assigns it only when the kind is usable, so a refused source leaves
// the destination untouched. Path and PCI address are copied as pointers, so the caller's strings
// must outlive both records. An old-scheme record that is open fails, as its kind then holds a
// count.
pps_result pps_device_copy(pps_device *destination, const pps_device *source) {
    if (!pps_version_valid(destination) || !pps_version_valid(source)) {
        return pps_invalid_argument;
    }
    pps_device copy{};
    copy.version = pps_own_version;
    copy.kind = source->kind;
    switch (source->kind) {
        case pps_kind_path:
            copy.path = source->path;
            break;
        case pps_kind_index:
            copy.index = source->index;
            break;
        case pps_kind_pci_numbers:
        case pps_kind_pci_text:
            // In the old scheme these numbers are open counts, not PCI locators.
            if (is_old_scheme(source)) {
                return pps_failed;
            }
            if (source->kind == pps_kind_pci_text) {
                copy.pci_address = source->pci_address;
            } else {
                copy.pci_domain = source->pci_domain;
                copy.pci_bus = source->pci_bus;
                copy.pci_device = source->pci_device;
                copy.pci_function = source->pci_function;
            }
            break;
        default:
            return pps_failed;
    }
    *destination = copy;
    return pps_ok;
}

// The index is written only on success. "/dev/zcd12" gives 1, then 12; "zcd" fails for want of a
// digit, "zcdx" at the letter, and "zcd65536" when the value passes 65535.
int pps_index_from_path(const char *path, uint32_t *index) {
    if (path == nullptr || index == nullptr) {
        errno = EINVAL;
        return pps_failed;
    }
    char *copy = strdup(path);  // basename may write into its argument
    if (copy == nullptr) {
        errno = ENOMEM;
        return pps_failed;
    }
    const char *base = basename(copy);
    // Asking for more than three characters ensures at least one digit and keeps the loop's start
    // inside the string.
    bool valid = base[0] != '.' && base[0] != '/' && std::strlen(base) > node_name_prefix_length &&
                 std::strncmp(base, node_name_prefix, node_name_prefix_length) == 0;
    uint32_t value = 0;
    for (const char *p = base + node_name_prefix_length; valid && *p != '\0'; ++p) {
        valid = *p >= '0' && *p <= '9';
        value = value * 10 + static_cast<uint32_t>(*p - '0');
        // Checked at every digit, so the value is at most 65535 before the next multiplication and
        // cannot wrap back into range.
        valid = valid && value <= highest_node_index;
    }
    // Freed only after the loop, because the base name may point into the copy.
    std::free(copy);
    if (!valid) {
        errno = EINVAL;
        return pps_failed;
    }
    *index = value;
    return pps_ok;
}
