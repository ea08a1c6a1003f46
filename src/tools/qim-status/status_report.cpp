// The records of the report model: adding children, finding an adapter by serial number,
// freeing records and the two sets of library entry points.
#include "status_report.hpp"

#include <cstdlib>
#include <cstring>
#include <new>

#include <zarn/adapter.h>
#include <zarn/csr_kinds.h>
#include <zarn/kiv.h>
#include <zarn/lifecycle.h>

#include "value_text.hpp"

namespace qim {
namespace {

// Appends a new zero-filled child to a parent's array, which grows by exactly one entry.
template <class Record>
Record *append_child(Record **&children, std::uint16_t &count) {
    // The record is allocated before the array is touched, so a failure here leaves the parent
    // unchanged.
    auto *record = static_cast<Record *>(std::calloc(1, sizeof(Record)));
    if (record == nullptr)
        throw std::bad_alloc();
    // With no children yet the pointer is null and realloc acts as malloc. The result goes into a
    // separate variable because a failed realloc keeps the old block, which the parent must still
    // be able to reach.
    auto *grown = static_cast<Record **>(
        std::realloc(static_cast<void *>(children), (std::size_t{count} + 1) * sizeof(Record *)));
    if (grown == nullptr) {
        // No parent points to the new record yet, so it would leak if it were not freed before the
        // throw.
        std::free(record);
        throw std::bad_alloc();
    }
    // The old array may have moved, so pointers into it are stale from here on. The records
    // themselves stay where they are.
    children = grown;
    children[count++] = record;
    return record;
}

}  // namespace

// Both lists are positional and must follow the member order of sdk_entry_table. They differ in
// how devices and adapters are created and iterated; the open and destroy entries are the same.
void select_sdk_entries(bool driver_loaded, sdk_entry_table *table) {
    if (driver_loaded) {
        *table = sdk_entry_table{zarn_kiv_create_by_name, zarn_open, zarn_kiv_iterate, zarn_destroy,
                                 zarn_adapter_create,     zarn_open, zarn_destroy};
    } else {
        *table = sdk_entry_table{zarn_csr_kiv_create_by_pci_addr_str,
                                 zarn_open,
                                 zarn_csr_kiv_iterate,
                                 zarn_destroy,
                                 zarn_csr_adapter_create,
                                 zarn_open,
                                 zarn_destroy};
    }
}

adapter_record *add_adapter_record(status_report *report, zarn_handle_t *adapter) {
    adapter_record *record = append_child(report->adapters, report->adapter_count);
    record->handle = adapter;
    return record;
}

kiv_record *add_kiv_record(adapter_record *adapter, zarn_handle_t *device) {
    kiv_record *record = append_child(adapter->kivs, adapter->kiv_count);
    record->handle = device;
    return record;
}

vsu_record *add_vsu_record(kiv_record *device, zarn_handle_t *vsu) {
    vsu_record *record = append_child(device->vsus, device->vsu_count);
    record->handle = vsu;
    return record;
}

adapter_record *find_adapter_record(const status_report *report, const char *serial) {
    for (std::uint16_t i = 0; i < report->adapter_count; ++i) {
        adapter_record *record = report->adapters[i];
        // The bound is needed because a stored serial may fill its array without a terminator.
        if (std::strncmp(record->serial, serial, adapter_serial_size) == 0)
            return record;
    }
    return nullptr;
}

void free_vsu_record(vsu_record **record) {
    if (record == nullptr || *record == nullptr)
        return;
    vsu_record *vsu = *record;
    // The value texts are separate heap blocks, so they must go before the record that holds their
    // pointers.
    free_field_values(vsu->values, vsu_field_count);
    if (vsu->handle != nullptr)
        zarn_destroy(&vsu->handle, nullptr);
    std::free(vsu);
    *record = nullptr;
}

void free_kiv_record(kiv_record **record, const sdk_entry_table &table) {
    if (record == nullptr || *record == nullptr)
        return;
    kiv_record *kiv = *record;
    // Each call also nulls its slot in the array, so the array has to outlive this loop.
    for (std::uint16_t i = 0; i < kiv->vsu_count; ++i)
        free_vsu_record(&kiv->vsus[i]);
    std::free(static_cast<void *>(kiv->vsus));
    free_field_values(kiv->values, kiv_field_count);
    // Comes after the loop, so the VSU handles are destroyed before the handle of their device.
    if (kiv->handle != nullptr)
        table.destroy_device(&kiv->handle, nullptr);
    std::free(kiv);
    *record = nullptr;
}

void free_adapter_record(adapter_record **record, const sdk_entry_table &table) {
    if (record == nullptr || *record == nullptr)
        return;
    adapter_record *adapter = *record;
    // Devices go first, each with its VSUs, so the adapter handle is the last one destroyed in its
    // subtree.
    for (std::uint16_t i = 0; i < adapter->kiv_count; ++i)
        free_kiv_record(&adapter->kivs[i], table);
    free_field_values(adapter->values, adapter_field_count);
    std::free(static_cast<void *>(adapter->kivs));
    if (adapter->handle != nullptr)
        table.destroy_adapter(&adapter->handle, nullptr);
    std::free(adapter);
    *record = nullptr;
}

void free_status_report(status_report **report, bool driver_loaded) {
    if (report == nullptr || *report == nullptr)
        return;
    // The table is not kept in the model, so it is chosen again here from driver_loaded.
    sdk_entry_table table{};
    select_sdk_entries(driver_loaded, &table);
    status_report *model = *report;
    for (std::uint16_t i = 0; i < model->adapter_count; ++i) {
        free_adapter_record(&model->adapters[i], table);
    }
    // A report without adapters has a null array here, which free accepts.
    std::free(static_cast<void *>(model->adapters));
    free_field_values(model->cluster_values, cluster_field_count);
    free_field_values(model->host_values, host_field_count);
    std::free(model);
    *report = nullptr;
}

}  // namespace qim
