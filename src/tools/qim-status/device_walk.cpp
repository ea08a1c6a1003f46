// Building the report model: the host and cluster values, then the walk over the devices,
// which groups them under adapter records by the adapter's serial number, counts the boards
// and the devices held locked by other processes, and collects every device's VSUs.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include <zarn/accessors.h>
#include <zarn/cluster.h>
#include <zarn/host.h>
#include <zarn/lifecycle.h>
#include <zarn/vsu.h>

#include "field_fill.hpp"
#include "status_report.hpp"

namespace qim {
namespace {

struct walk_options {
    bool show_unavailable;
    bool detail;
};

// The device's adapter, created, opened and asked for its serial number; all three steps run
// whatever the earlier ones answered.
struct adapter_probe {
    zarn_handle_t *handle = nullptr;
    bool identified = false;  // created, opened, and a non-empty serial number
    const char *serial = "";
};

adapter_probe probe_adapter(zarn_handle_t *device, const sdk_entry_table &table) {
    adapter_probe probe;
    qim_error_t err{};
    const qim_error_code_t created = table.create_adapter(device, &probe.handle, &err);
    const qim_error_code_t opened = table.open_adapter(probe.handle, &err);
    const bool has_serial = zarn_has_serial_number(probe.handle, &err);
    if (created == 0 && opened == 0 && has_serial) {
        const char *serial = zarn_serial_number(probe.handle, &err);
        // An empty serial identifies nothing: grouping on it would put unrelated cards under
        // one adapter record.
        if (serial != nullptr && serial[0] != '\0') {
            probe.serial = serial;
            probe.identified = true;
        }
    }
    return probe;
}

// Places an opened device under its adapter record (joining an existing one when `group` is
// set and the serial matches) and collects its VSUs and values. Takes over both handles: on
// failure they are destroyed unless a record already owns them.
void place_device(status_report *report, const sdk_entry_table &table, zarn_handle_t *device,
                  bool group, const walk_options &options) {
    adapter_probe probe = probe_adapter(device, table);
    adapter_record *adapter = nullptr;
    try {
        if (probe.identified) {
            adapter = group ? find_adapter_record(report, probe.serial) : nullptr;
            if (adapter != nullptr) {
                table.destroy_adapter(&probe.handle, nullptr);
            } else {
                adapter = add_adapter_record(report, probe.handle);
                probe.handle = nullptr;  // owned by the record from here on
                std::memcpy(adapter->serial, probe.serial,
                            strnlen(probe.serial, adapter_serial_size));
                fill_adapter_fields(adapter->handle, adapter->values, options.show_unavailable,
                                    options.detail, nullptr);
                count_board_kind(adapter->handle, report);
            }
        } else {
            adapter = add_adapter_record(report, probe.handle);
            probe.handle = nullptr;
            adapter->no_adapter = true;
        }
    } catch (...) {
        if (probe.handle != nullptr)
            table.destroy_adapter(&probe.handle, nullptr);
        table.destroy_device(&device, nullptr);
        throw;
    }
    kiv_record *record = nullptr;
    try {
        record = add_kiv_record(adapter, device);
    } catch (...) {
        table.destroy_device(&device, nullptr);
        throw;
    }
    collect_vsus(device, record, options.show_unavailable, options.detail);
}

}  // namespace

void count_board_kind(zarn_handle_t *adapter, status_report *report) {
    qim_error_t err{};
    if (!zarn_has_board_kind(adapter, &err)) {
        ++report->unknown_boards;
        return;
    }
    switch (static_cast<std::uint32_t>(zarn_board_kind(adapter, &err))) {
        case ZARN_BOARD_KIND_TAMREL_ADAPTER:
            ++report->tamrel_boards;
            break;
        case ZARN_BOARD_KIND_DUAL_ADAPTER:
        case ZARN_BOARD_KIND_DUAL_CONTROLLER_ADAPTER:
            ++report->dual_boards;
            break;
        case ZARN_BOARD_KIND_PELGRIN_BASE_ADAPTER:
        case ZARN_BOARD_KIND_PELGRIN_MEZZ_ADAPTER:
            ++report->pelgrin_boards;
            break;
        case ZARN_BOARD_KIND_SINGLE_ADAPTER:
        case ZARN_BOARD_KIND_STAVIK:
        case ZARN_BOARD_KIND_RUNDEL:
        case ZARN_BOARD_KIND_FARROX:
        case ZARN_BOARD_KIND_PARTNER_MEZZANINE:
        case ZARN_BOARD_KIND_CONTROLLER:
        case ZARN_BOARD_KIND_PARTNER_ADAPTER:
        case ZARN_BOARD_KIND_FUSED_2_5_INCH:
        case ZARN_BOARD_KIND_SINGLE_CONTROLLER_ADAPTER:
        case ZARN_BOARD_KIND_PARTNER_2_MEZZANINE:
            ++report->other_boards;
            break;
        default:  // NAND modules and every kind the table does not know
            ++report->unknown_boards;
            break;
    }
}

void collect_vsus(zarn_handle_t *device, kiv_record *record, bool show_unavailable,
                  bool unavailable_detail) {
    qim_error_t err{};
    zarn_handle_t *vsu = nullptr;
    while (zarn_vsu_iterate(device, &vsu, false, &err)) {
        vsu_record *child = nullptr;
        try {
            child = add_vsu_record(record, vsu);
        } catch (...) {
            zarn_destroy(&vsu, nullptr);
            throw;
        }
        fill_vsu_fields(vsu, child->values, show_unavailable, unavailable_detail, nullptr);
    }
    fill_kiv_fields(device, record->values, show_unavailable, unavailable_detail, nullptr);
}

bool collect_all_devices(status_report *report, const sdk_entry_table &table, bool show_unavailable,
                         bool unavailable_detail) {
    const walk_options options{show_unavailable, unavailable_detail};
    qim_error_t step_err{};
    zarn_handle_t *device = nullptr;
    // A device that gets no record is released by the next step, which still moves on from
    // its index; a kept device belongs to its record and must stay alive.
    bool release_previous = false;
    while (table.iterate_devices(&device, release_previous, &step_err)) {
        release_previous = false;
        qim_error_t err{};
        if (table.open_device(device, &err) != 0) {
            if (err.code == ZARN_ERR_DEVICE_LOCKED_BY_PROCESS) {
                std::fprintf(stderr, "Error: %s\n", err.message);
                ++report->devices_locked;
            }
            release_previous = true;
            continue;
        }
        ++report->devices_found;
        place_device(report, table, device, true, options);
    }
    if (step_err.code != 0) {
        std::fprintf(stderr, "Failed to iterate Kivara: %s\n", step_err.message);
        return false;
    }
    return true;
}

bool collect_one_device(const char *device_path, status_report *report,
                        const sdk_entry_table &table, bool show_unavailable,
                        bool unavailable_detail) {
    qim_error_t err{};
    zarn_handle_t *device = nullptr;
    const qim_error_code_t created = table.create_device_by_name(device_path, &device, &err);
    // Called after a failed create as well: it then fails and leaves its own code.
    const qim_error_code_t opened = table.open_device(device, &err);
    if (created != 0 || opened != 0) {
        if (err.code == ZARN_ERR_DEVICE_LOCKED_BY_PROCESS) {
            std::fprintf(stderr, "Error: %s\n", err.message);
            ++report->devices_locked;
        } else {
            std::printf("Error: could not open device '%s'.  Check that device exists.\n",
                        device_path);
        }
        if (device != nullptr)
            table.destroy_device(&device, nullptr);
        return false;
    }
    ++report->devices_found;
    place_device(report, table, device, false, {show_unavailable, unavailable_detail});
    return true;
}

bool build_status_report(const char *device_path, status_report **report, bool show_unavailable,
                         bool unavailable_detail, bool driver_loaded) {
    *report = static_cast<status_report *>(std::calloc(1, sizeof(status_report)));
    if (*report == nullptr) {
        std::fprintf(stderr, "Out of memory.\n");
        return false;
    }
    sdk_entry_table table{};
    select_sdk_entries(driver_loaded, &table);
    bool built = false;
    try {
        qim_error_t err{};
        zarn_handle_t *host = nullptr;
        if (zarn_host_create(&host, &err) == 0) {
            try {
                fill_host_fields(host, (*report)->host_values, show_unavailable, unavailable_detail,
                                 nullptr);
            } catch (...) {
                zarn_destroy(&host, &err);
                throw;
            }
            zarn_destroy(&host, &err);
        }
        zarn_handle_t *cluster = nullptr;
        if (zarn_create_cluster_handle(&cluster, &err) == 0) {
            try {
                fill_cluster_fields(cluster, (*report)->cluster_values, show_unavailable,
                                    unavailable_detail, nullptr);
            } catch (...) {
                zarn_destroy(&cluster, &err);
                throw;
            }
            zarn_destroy(&cluster, &err);
        }
        built = device_path != nullptr
                    ? collect_one_device(device_path, *report, table, show_unavailable,
                                         unavailable_detail)
                    : collect_all_devices(*report, table, show_unavailable, unavailable_detail);
    } catch (const std::bad_alloc &) {
        std::fprintf(stderr, "Out of memory.\n");
        built = false;
    }
    if (!built)
        free_status_report(report, driver_loaded);
    return built;
}

}  // namespace qim
