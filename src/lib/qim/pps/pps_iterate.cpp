// Iteration over the store's entries. The iterator keeps the enumeration block between
// steps, so the driver finds its own walk position in it, and opens its device only for the
// time of each step.
#include <cstdlib>

#include "qim/driver/uzcd_requests.hpp"
#include "qim/pps/pps_store.hpp"

namespace {

// A type of 0 asks for the whole store. The first-id filter is then not looked at, so type 0 with
// first_id 5 still walks every type.
constexpr uint16_t any_type = 0;
constexpr uint16_t any_first_id = 0;

// Starts from a blank record, so fields not set here come out zero, and takes the key and length
// from the block the driver has just filled.
void report(const pps_enum_block &block, pps_entry_info *info) {
    *info = pps_entry_info{};
    info->version = pps_own_version;
    info->type = block.found.type;
    info->first_id = block.found.first_id;
    info->second_id = block.found.second_id;
    info->length = block.length;
}

// One step: 'h'229 or 'h'230 with the iterator's block, reported on success.
template <typename Request>
pps_result step(pps_iterator *iterator, pps_entry_info *info, Request request) {
    // The request gets the address of the iterator's own block, not of a copy, so the cursor the
    // driver writes in one step is there for the next, although the descriptor differs.
    return pps_on_open_device(iterator->device, [&](int fd) {
        const pps_result sent = pps_result_from_errno(request(fd, &iterator->block));
        if (sent == pps_ok) {
            report(iterator->block, info);
        }
        return sent;
    });
}

}  // namespace

pps_result pps_iterate_first(pps_device *device, uint16_t type, uint16_t first_id,
                             pps_iterator **iterator, pps_entry_info *info) {
    if (!uzcd_driver_loaded()) {
        return pps_driver_state;
    }
    // Checked apart from the other arguments because *iterator is cleared next. From there on a
    // refusal leaves a null handle, which pps_iterator_free accepts.
    if (iterator == nullptr) {
        return pps_invalid_argument;
    }
    *iterator = nullptr;
    if (!pps_version_valid(device) || info == nullptr) {
        return pps_invalid_argument;
    }
    // The step would refuse a PCI locator as well, but by then the iterator would have been
    // allocated.
    if (pps_device_is_pci(device)) {
        return pps_pci_locator;
    }
    // Zeroed memory gives the driver an empty cursor and zero filters for whatever the mode leaves
    // out.
    auto *walk = static_cast<pps_iterator *>(std::calloc(1, sizeof(pps_iterator)));
    if (walk == nullptr) {
        return pps_no_memory;
    }
    *iterator = walk;
    // The device is borrowed: later steps reopen it through this pointer, so it must outlive the
    // iterator.
    walk->device = device;
    if (type == any_type) {
        walk->block.mode = pps_enum_all;
    } else {
        walk->block.type = type;
        walk->block.mode = pps_enum_type;
        if (first_id != any_first_id) {
            walk->block.first_id = first_id;
            walk->block.mode = pps_enum_type_and_first_id;
        }
    }
    // The handle is already stored, so when this first step fails the caller still has an iterator
    // to release with pps_iterator_free.
    return step(walk, info,
                [](int fd, pps_enum_block *block) { return uzcd_pps_enum_first(fd, block); });
}

pps_result pps_iterate_next(pps_iterator *iterator, pps_entry_info *info) {
    if (!uzcd_driver_loaded()) {
        return pps_driver_state;
    }
    // A null iterator gives the same result as ENOENT from the driver, so a loop that runs until
    // pps_not_found simply ends.
    if (iterator == nullptr) {
        return pps_not_found;
    }
    if (!pps_version_valid(iterator->device) || info == nullptr) {
        return pps_invalid_argument;
    }
    return step(iterator, info,
                [](int fd, pps_enum_block *block) { return uzcd_pps_enum_next(fd, block); });
}

void pps_iterator_free(pps_iterator **iterator) {
    if (iterator != nullptr) {
        // Frees the iterator alone, not its device; std::free accepts null, so a second call on
        // the same handle does nothing.
        std::free(*iterator);
        *iterator = nullptr;
    }
}
