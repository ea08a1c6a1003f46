// Enumeration of the devices the store can be reached on: control nodes while the driver is
// loaded, the PCI table's own cards while it is not.
#include <cstdlib>

#include "qim/driver/uzcd.hpp"
#include "qim/pps/pps.hpp"

namespace {

// The cursor is a locator record: its kind says what it walks, its index is the next node
// to try, and its PCI entry the table entry reported last.
constexpr uint32_t cursor_finished = 0xFFFFFFFFu;

// Finds the next node by really opening each candidate, so numbers that do not open, for whatever
// reason, are skipped. The cursor itself is never opened.
pps_result next_node(pps_device *cursor, pps_device *out) {
    for (uint32_t index = cursor->index; index < uzcd_probe_node_count; ++index) {
        pps_device probe{};
        probe.version = pps_default_record_version();
        probe.kind = pps_kind_index;
        probe.index = index;
        if (pps_device_open(&probe) != pps_ok) {
            continue;
        }
        // Only the index is reported; the caller opens the device for itself.
        pps_device_close(&probe);
        // Set past the reported node, so the next step does not find it again.
        cursor->index = index + 1;
        out->kind = pps_kind_index;
        out->index = index;
        return pps_ok;
    }
    cursor->index = cursor_finished;
    return pps_open_failed;
}

// Resumes after the entry reported last, or at the head of the table when there is none yet.
// Entries that are not the driver's own cards are passed over.
pps_result next_pci(pps_device *cursor, pps_device *out) {
    pcidev_entry *entry =
        cursor->pci_entry == nullptr ? pcidev_first() : pcidev_next(cursor->pci_entry);
    for (; entry != nullptr; entry = pcidev_next(entry)) {
        if (pcidev_is_own(entry)) {
            cursor->pci_entry = entry;
            out->kind = pps_kind_pci_numbers;
            out->pci_domain = entry->domain;
            out->pci_bus = entry->bus;
            out->pci_device = entry->device;
            out->pci_function = entry->function;
            return pps_ok;
        }
    }
    // The index serves as the end mark for the PCI walk too. Without it the next step would resume
    // from the last entry.
    cursor->index = cursor_finished;
    return pps_open_failed;
}

}  // namespace

// Resets the cursor and picks the walk once. Later steps follow the cursor's kind, even if the
// driver is loaded or unloaded meanwhile.
pps_result pps_enum_devices_start(pps_device *cursor, pps_device *out) {
    if (!pps_version_valid(cursor) || !pps_version_valid(out)) {
        return pps_invalid_argument;
    }
    cursor->index = 0;
    cursor->pci_entry = nullptr;
    cursor->kind = uzcd_driver_loaded() ? pps_kind_index : pps_kind_pci_numbers;
    return pps_enum_devices_next(cursor, out);
}

pps_result pps_enum_devices_next(pps_device *cursor, pps_device *out) {
    if (!pps_version_valid(cursor) || !pps_version_valid(out)) {
        return pps_invalid_argument;
    }
    if (cursor->kind != pps_kind_index && cursor->kind != pps_kind_pci_numbers) {
        return pps_failed;
    }
    // A finished walk keeps answering the end until the cursor is started again.
    if (cursor->index == cursor_finished) {
        return pps_open_failed;
    }
    return cursor->kind == pps_kind_index ? next_node(cursor, out) : next_pci(cursor, out);
}

// With a capacity of 2 and three devices, two records are stored and the answer is 3. A null array
// only counts.
uint32_t pps_enum_devices_all(pps_device **array, uint32_t capacity) {
    pps_device cursor{};
    pps_device found{};
    cursor.version = pps_default_record_version();
    found.version = cursor.version;
    uint32_t count = 0;
    for (pps_result step = pps_enum_devices_start(&cursor, &found); step == pps_ok;
         step = pps_enum_devices_next(&cursor, &found)) {
        if (array != nullptr && count < capacity) {
            auto *record = static_cast<pps_device *>(std::calloc(1, sizeof(pps_device)));
            if (record == nullptr) {
                // Stops before counting this device, so the answer still equals the number of
                // records stored.
                break;
            }
            record->version = pps_default_record_version();
            record->kind = found.kind;
            if (found.kind == pps_kind_index) {
                record->index = found.index;
            } else {
                record->pci_domain = found.pci_domain;
                record->pci_bus = found.pci_bus;
                record->pci_device = found.pci_device;
                record->pci_function = found.pci_function;
            }
            array[count] = record;
        }
        // Counts devices beyond the capacity as well, which lets a caller size a larger array.
        ++count;
    }
    return count;
}

// Releases only the records' memory and closes nothing, so a record the caller opened must be
// closed first. Empty slots are harmless.
void pps_free_devices(pps_device **array, uint16_t count) {
    if (array == nullptr) {
        return;
    }
    for (uint16_t i = 0; i < count; ++i) {
        std::free(array[i]);
        array[i] = nullptr;
    }
}
