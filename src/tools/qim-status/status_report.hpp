// The report model of qim-status: everything a run reports, gathered before anything is
// written. The host's and the cluster's values, then every device grouped under the adapter
// (the physical card) it sits on, each device with its VSUs. Every record carries the value
// texts of its kind's fields (field_tables.hpp): one heap text per field, or null when the
// field is absent. The writers only read the model.
//
// Records are zero-filled heap objects owned by their parent; child arrays are arrays of
// pointers that grow by one entry per added child, so children keep the order in which they
// were added. Handles in the model stay open from the walk to the free, so writers may still
// ask the library about them.
#pragma once

#include <cstdint>

#include <zarn/error.h>
#include <zarn/handle.h>

#include "field_tables.hpp"

namespace qim {

// Bound of an adapter serial number in its record. A serial of this length or more is
// stored without a terminator and compared over this many characters only.
inline constexpr std::size_t adapter_serial_size = 129;

struct vsu_record {
    zarn_handle_t *handle;          // the VSU handle (owned)
    char *values[vsu_field_count];  // VSU field order
};

struct kiv_record {
    zarn_handle_t *handle;          // the device handle, opened (owned)
    char *values[kiv_field_count];  // device field order
    std::uint16_t vsu_count;
    vsu_record **vsus;  // vsu_count pointers
};

struct adapter_record {
    char serial[adapter_serial_size];   // grouping key; all zero in a no-adapter record
    zarn_handle_t *handle;              // the adapter handle (owned; may be null when no_adapter)
    char *values[adapter_field_count];  // adapter field order (all null when no_adapter)
    bool no_adapter;                    // the device's adapter could not be created, opened,
                                        // or reported no (or an empty) serial number; such
                                        // a record holds exactly one device
    std::uint16_t kiv_count;
    kiv_record **kivs;  // kiv_count pointers
};

struct status_report {
    char *host_values[host_field_count];        // host field order
    char *cluster_values[cluster_field_count];  // cluster field order
    std::uint16_t adapter_count;
    adapter_record **adapters;     // adapter_count pointers
    std::uint16_t devices_found;   // devices that opened and are in the report
    std::uint16_t devices_locked;  // devices refused because another process holds their lock
    // One count per adapter record with a serial number, by board kind:
    std::uint16_t other_boards;    // kinds 0, 5 to 11, 14 and 15 (never printed)
    std::uint16_t tamrel_boards;   // kind 2
    std::uint16_t dual_boards;     // kinds 1 and 13
    std::uint16_t pelgrin_boards;  // kinds 3 and 4
    std::uint16_t unknown_boards;  // kind 12, kinds above 15, and no board kind
};

// The seven library entry points the walk and the frees use. Tests put their own in to
// reach answers that the library cannot give (a device locked by another process).
struct sdk_entry_table {
    qim_error_code_t (*create_device_by_name)(const char *path, zarn_handle_t **out,
                                              qim_error_t *err);
    qim_error_code_t (*open_device)(zarn_handle_t *device, qim_error_t *err);
    bool (*iterate_devices)(zarn_handle_t **cursor, bool release_previous, qim_error_t *err);
    qim_error_code_t (*destroy_device)(zarn_handle_t **device, qim_error_t *err);
    qim_error_code_t (*create_adapter)(zarn_handle_t *device, zarn_handle_t **out,
                                       qim_error_t *err);
    qim_error_code_t (*open_adapter)(zarn_handle_t *adapter, qim_error_t *err);
    qim_error_code_t (*destroy_adapter)(zarn_handle_t **adapter, qim_error_t *err);
};

// Fills `table` with the driver's entry points (driver_loaded) or the register-access ones.
void select_sdk_entries(bool driver_loaded, sdk_entry_table *table);

// Builds the whole model into *report: host, cluster, then the named device (device_path
// not null) or every device. On failure the model is freed, *report is null and the answer
// is false. Messages of the walk go to standard output / standard error as the utility
// prints them; running out of memory writes "Out of memory." and fails.
bool build_status_report(const char *device_path, status_report **report, bool show_unavailable,
                         bool unavailable_detail, bool driver_loaded);

// Frees the whole model and sets *report to null; `driver_loaded` picks the entry set whose
// destroy entries release the handles. A null model is left alone.
void free_status_report(status_report **report, bool driver_loaded);

// The two walks, with the entry table given. True when the walk could run; the records and
// counters land in `report`.
bool collect_all_devices(status_report *report, const sdk_entry_table &table, bool show_unavailable,
                         bool unavailable_detail);
bool collect_one_device(const char *device_path, status_report *report,
                        const sdk_entry_table &table, bool show_unavailable,
                        bool unavailable_detail);

// Adds the device's VSU records (in the library's order) and fills their values, then fills
// the device's own values.
void collect_vsus(zarn_handle_t *device, kiv_record *record, bool show_unavailable,
                  bool unavailable_detail);

// Adds one to the board counter of the adapter's kind (unknown_boards without a kind).
void count_board_kind(zarn_handle_t *adapter, status_report *report);

// Append a new zero-filled child record holding `handle` (which may be null) to its parent
// and answer it; the parent's count grows by one. Throws std::bad_alloc without memory (the
// parent is left as it was and does not own the handle then).
adapter_record *add_adapter_record(status_report *report, zarn_handle_t *adapter);
kiv_record *add_kiv_record(adapter_record *adapter, zarn_handle_t *device);
vsu_record *add_vsu_record(kiv_record *device, zarn_handle_t *vsu);

// The first adapter record whose serial equals `serial` over at most adapter_serial_size
// characters, or null.
adapter_record *find_adapter_record(const status_report *report, const char *serial);

// Free one record, its values and everything under it, destroy its handle (the device and
// adapter handles through the table's destroy entries, a VSU handle with zarn_destroy) and
// set the pointer to null. A null record is left alone.
void free_vsu_record(vsu_record **record);
void free_kiv_record(kiv_record **record, const sdk_entry_table &table);
void free_adapter_record(adapter_record **record, const sdk_entry_table &table);

}  // namespace qim
