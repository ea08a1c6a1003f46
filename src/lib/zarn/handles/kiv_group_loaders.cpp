// The request loaders of the device groups (see kiv_group_loaders.hpp). Most follow one
// pattern: prepare the record, send the request, record the group's status from the
// request's outcome, decode a successful answer.
#include "zarn/handles/kiv_group_loaders.hpp"

#include <zarn/fields.h>
#include <zarn/util.h>

#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <optional>
#include <string>

#include "qim/driver/uzcd_requests.hpp"
#include "zarn/core/error.hpp"
#include "zarn/handles/kiv_group_decoders.hpp"
#include "zarn/handles/kiv_groups.hpp"
#include "zarn/handles/kiv_handle.hpp"
#include "zarn/handles/kiv_handle_prealloc.hpp"

namespace zarn {

namespace {

// Records the request's outcome as the group's status; true when the answer may be
// decoded.
bool recorded_ok(kiv_handle &handle, std::uint16_t group, int result, qim_error_t *err,
                 qim_error_code_t *code) {
    *code = handle.record_group_errno(group, uzcd_succeeded(result), err);
    // The translated code decides, not the raw result. The caller gets that code through the
    // pointer in both cases, so it can return it unchanged whether or not it decodes.
    return *code == 0;
}

// The usual loader: a zero-filled record of type Record, one request, one decoder.
template <typename Record, typename Request, typename Decode>
qim_error_code_t simple_load(kiv_handle &handle, std::uint16_t group, qim_error_t *err,
                             Request request, Decode decode) {
    // Value-initialised on purpose: fields the driver reads on the way in go out as zero, as the
    // device information request needs for its first word, and bytes the driver leaves alone
    // decode as zero, not as stack contents.
    Record record{};
    qim_error_code_t code = 0;
    // The request is sent while the arguments are evaluated, so its outcome is known before the
    // status is recorded, and the status is recorded before any field is stored.
    if (recorded_ok(handle, group, request(handle.device_fd(), &record), err, &code)) {
        // Runs only for a code of 0. After a failed request this loader stores no field, and only
        // the recorded status and the returned code tell of it.
        decode(handle, record);
    }
    return code;
}

}  // namespace

// Does not go through recorded_ok, because the check reports in two ways: an error number and a
// compatibility verdict. A verdict of "not compatible" without an error is an ordinary value to
// decode, not a failure of the group.
qim_error_code_t load_interface_group(kiv_handle &handle, std::uint16_t group, qim_error_t *err) {
    int error = 0;
    uzcd_version_record version{};
    const bool compatible = uzcd_api_check(handle.device_fd(), &error, &version);
    if (error != 0) {
        // An error number that translates to code 0 does not end the load; control falls through
        // to the normal decoding below.
        const qim_error_code_t code = error_from_errno(error, err);
        if (code != 0) {
            // Stored even though the check failed, so the compatibility field has a definite "no"
            // for later readers.
            put<ZARN_FIELD_IOCTL_API_COMPATIBLE>(handle, 0);
            // The group is recorded with code 0 although this call returns the error. The null
            // error pointer keeps this step away from the details error_from_errno was given err
            // to fill.
            handle.record_group_code(group, 0, nullptr);
            return code;
        }
    }
    decode_interface(handle, compatible, version);
    return handle.record_group_code(group, 0, err);
}

// Written out in full, not through simple_load, because the answer is a single byte that goes
// straight into one field and needs no decoder.
qim_error_code_t load_beacon_group(kiv_handle &handle, std::uint16_t group, qim_error_t *err) {
    std::uint8_t state = 0;
    qim_error_code_t code = 0;
    if (recorded_ok(handle, group, uzcd_beacon_get(handle.device_fd(), &state), err, &code)) {
        put<ZARN_FIELD_BEACON_STATE>(handle, state);
    }
    return code;
}

// Finds out whether preallocation is enabled by looking for this device's serial number in a list
// read through the descriptor. The serial number must therefore be available before the list is of
// any use.
qim_error_code_t load_prealloc_group(kiv_handle &handle, std::uint16_t group, qim_error_t *err) {
    const qim_error_code_t required = handle.require_attribute(ZARN_FIELD_SERIAL_NUMBER, err);
    if (required != 0) {
        // Leaves without recording a status for this group, unlike load_device_paths_group, which
        // records its missing prerequisite.
        return required;
    }
    const char *serial = "";
    handle.read_string_value(ZARN_FIELD_SERIAL_NUMBER, &serial);
    std::string list;
    const int read = read_prealloc_list(handle.device_fd(), &list);
    // Passes on the result value of the read itself, where recorded_ok passes a success flag; the
    // two recording calls are not interchangeable.
    const qim_error_code_t code = handle.record_group_errno_value(group, read, err);
    if (code == 0) {
        // Only a list that was read can answer 0 or 1. When the read fails the field is not stored
        // here, so "unknown" does not turn into "disabled".
        put<ZARN_FIELD_PREALLOC_ENABLED>(handle, serial_in_list(serial, list) ? 1 : 0);
    }
    return code;
}

// Takes three requests: the totals, then one count of good LEBs for the data range and one for the
// metadata range. The ranges come from the first answer, so the order is fixed. The block size
// attribute is required before anything is sent.
qim_error_code_t load_leb_totals_group(kiv_handle &handle, std::uint16_t group, qim_error_t *err) {
    const qim_error_code_t required =
        handle.require_attribute(ZARN_FIELD_GEOM_BLOCK_MAX_BYTES, err);
    if (required != 0) {
        return required;
    }
    kiv_leb_totals_record record{};
    qim_error_code_t code = 0;
    if (!recorded_ok(handle, group, uzcd_leb_totals(handle.device_fd(), 0, &record), err, &code)) {
        // A device in minimal mode has no LEB totals to give.
        if (handle.require_state(kiv_state_minimal, nullptr) == 0) {
            // recorded_ok has already recorded the request's own error; this records the group
            // again with the device state as the reason and returns that code. The state test
            // above passes a null error pointer, so its own outcome is not reported to the caller.
            return handle.record_group_code(
                group, static_cast<std::uint32_t>(err::invalid_device_state), err);
        }
        return code;
    }
    const int fd = handle.device_fd();
    // Each range is given as a first LEB and a length: a first LEB of 8 and a count of 100 cover
    // LEBs 8 to 107. The group's status is already settled by the totals request, and both counts
    // go to the decoder as returned.
    const std::int64_t good_data =
        uzcd_count_good_lebs(fd, 0, record.first_data_leb, record.data_leb_count);
    const std::int64_t good_metadata =
        uzcd_count_good_lebs(fd, 0, record.first_metadata_leb, record.metadata_leb_count);
    decode_leb_totals(handle, record, good_data, good_metadata);
    return code;
}

namespace {

// Replaces the whole record with the query for the selector, so whatever the caller initialised is
// overwritten. The same record then carries the answer back, which means the selector word must
// not be read afterwards as if it still held the question.
int sensor_request(int fd, std::uint32_t selector, kiv_sensor_record *record) {
    *record = sensor_query_for(selector);
    return uzcd_sensor_query(fd, record);
}

}  // namespace

// Needs a selector besides the descriptor and the record, which is why it calls recorded_ok
// directly and does not fit the request shape of simple_load.
qim_error_code_t load_sensor_alert_group(kiv_handle &handle, std::uint16_t group,
                                         qim_error_t *err) {
    kiv_sensor_record record{};
    qim_error_code_t code = 0;
    if (recorded_ok(handle, group, sensor_request(handle.device_fd(), kiv_sensor_alert, &record),
                    err, &code)) {
        decode_sensor_alert(handle, record);
    }
    return code;
}

// Serves five groups from one table, where the group number picks both the selector to send and
// the decoder for the answer. For kiv_group_power_setpoint the loop passes over the first row,
// matches the second, sends selector 16 and calls decode_power_setpoint. A new set-point group
// needs a row here as well as its own decoder.
qim_error_code_t load_setpoint_group(kiv_handle &handle, std::uint16_t group, qim_error_t *err) {
    struct setpoint_group {
        std::uint16_t group;
        std::uint32_t selector;
        void (*decode)(handle_base &, const kiv_sensor_record &);
    };
    static constexpr setpoint_group setpoints[] = {
        {kiv_group_overtemp_setpoints, kiv_sensor_overtemp, decode_overtemp_setpoints},
        {kiv_group_power_setpoint, kiv_sensor_power, decode_power_setpoint},
        {kiv_group_temp_setpoints, kiv_sensor_internal_temp, decode_temp_setpoints},
        {kiv_group_vccaux_setpoints, kiv_sensor_vccaux, decode_vccaux_setpoints},
        {kiv_group_vccint_setpoints, kiv_sensor_vccint, decode_vccint_setpoints},
    };
    for (const setpoint_group &entry : setpoints) {
        // Rows that do not match send nothing, so one call makes at most one request.
        if (entry.group != group) {
            continue;
        }
        kiv_sensor_record record{};
        qim_error_code_t code = 0;
        if (recorded_ok(handle, group, sensor_request(handle.device_fd(), entry.selector, &record),
                        err, &code)) {
            entry.decode(handle, record);
        }
        return code;
    }
    // Reached only for a group number without a row: no request was sent, no status was recorded,
    // and the caller still sees 0.
    return 0;
}

namespace {

// Shared by the names and identity loaders. Each sends the request anew and decodes its own part
// of the answer, so the two groups have separate statuses and neither relies on the other being
// loaded.
int device_info_request(int fd, kiv_device_info_record *record) {
    return uzcd_device_info(fd, 0, record);
}

}  // namespace

qim_error_code_t load_device_names_group(kiv_handle &handle, std::uint16_t group,
                                         qim_error_t *err) {
    return simple_load<kiv_device_info_record>(handle, group, err, device_info_request,
                                               decode_device_names);
}

qim_error_code_t load_device_identity_group(kiv_handle &handle, std::uint16_t group,
                                            qim_error_t *err) {
    return simple_load<kiv_device_info_record>(handle, group, err, device_info_request,
                                               decode_device_identity);
}

qim_error_code_t load_device_paths_group(kiv_handle &handle, std::uint16_t group,
                                         qim_error_t *err) {
    const qim_error_code_t required = handle.require_attribute(ZARN_FIELD_DEVICE_NAME, err);
    if (required != 0) {
        // A missing device name is recorded as this group's own result, since no request follows
        // that could give it one.
        return handle.record_group_result(group, required, err);
    }
    const char *name = "";
    handle.read_string_value(ZARN_FIELD_DEVICE_NAME, &name);
    // No status: the texts follow the device name at every access.
    decode_device_paths(handle, name);
    return 0;
}

qim_error_code_t load_driver_version_group(kiv_handle &handle, std::uint16_t group,
                                           qim_error_t *err) {
    // The lambda fits the driver call to the descriptor-and-record shape simple_load expects; the
    // loaders below use the same device, also to fill in fixed extra arguments.
    return simple_load<uzcd_version_record>(
        handle, group, err,
        [](int fd, uzcd_version_record *record) { return uzcd_driver_version(fd, record); },
        decode_driver_version);
}

qim_error_code_t load_pcie_errors_group(kiv_handle &handle, std::uint16_t group, qim_error_t *err) {
    return simple_load<kiv_pcie_errors_record>(
        handle, group, err,
        [](int fd, kiv_pcie_errors_record *record) { return uzcd_pcie_errors(fd, record); },
        decode_pcie_errors);
}

qim_error_code_t load_firmware_group(kiv_handle &handle, std::uint16_t group, qim_error_t *err) {
    return simple_load<kiv_firmware_versions_record>(
        handle, group, err,
        [](int fd, kiv_firmware_versions_record *record) {
            return uzcd_firmware_versions(fd, record);
        },
        [](kiv_handle &device, const kiv_firmware_versions_record &record) {
            // Decoding runs first, as the argument, and its result sets the barrier. Since this is
            // the decode step, a failed request leaves the barrier untouched by this loader.
            set_firmware_barrier(device, decode_firmware_versions(device, record));
        });
}

qim_error_code_t load_geometry_group(kiv_handle &handle, std::uint16_t group, qim_error_t *err) {
    return simple_load<uzcd_channel_info_record>(
        handle, group, err,
        [](int fd, uzcd_channel_info_record *record) { return uzcd_channel_info(fd, 0, record); },
        [](kiv_handle &device, const uzcd_channel_info_record &record) {
            // Only the geometry part of the channel information belongs to this group; the rest of
            // the answer is dropped.
            decode_channel_geometry(device, record.geometry);
        });
}

qim_error_code_t load_factory_size_group(kiv_handle &handle, std::uint16_t group,
                                         qim_error_t *err) {
    return simple_load<format_query_record>(
        handle, group, err,
        [](int fd, format_query_record *record) { return uzcd_format_query(fd, record); },
        decode_factory_size);
}

qim_error_code_t load_groomer_group(kiv_handle &handle, std::uint16_t group, qim_error_t *err) {
    // Only an attached device grooms; the state is asked again at the next access.
    const qim_error_code_t attached = handle.require_state(kiv_state_attached, err);
    if (attached != 0) {
        // Returns before any request is sent and without recording a status here.
        return attached;
    }
    return simple_load<kiv_groomer_record>(
        handle, group, err,
        [](int fd, kiv_groomer_record *record) { return uzcd_groomer_info(fd, record); },
        decode_groomer);
}

qim_error_code_t load_power_thermal_group(kiv_handle &handle, std::uint16_t group,
                                          qim_error_t *err) {
    return simple_load<kiv_power_thermal_record>(
        handle, group, err,
        [](int fd, kiv_power_thermal_record *record) {
            return uzcd_power_thermal_info(fd, record);
        },
        decode_power_thermal);
}

qim_error_code_t load_lifetime_ext_group(kiv_handle &handle, std::uint16_t group,
                                         qim_error_t *err) {
    return simple_load<kiv_lifetime_ext_record>(
        handle, group, err,
        [](int fd, kiv_lifetime_ext_record *record) { return uzcd_lifetime_ext_get(fd, record); },
        decode_lifetime_ext);
}

// The answer holds for the LEB selected at the moment of loading, so the stored value goes with
// that selection and says nothing about another LEB.
qim_error_code_t load_lwl_retired_group(kiv_handle &handle, std::uint16_t group, qim_error_t *err) {
    std::uint8_t retired = 0;
    // The number is passed on as 16 bits, so a selection has to lie within 0 to 65535 to reach the
    // driver unchanged.
    const auto leb = static_cast<std::uint16_t>(handle.selected_leb_number());
    qim_error_code_t code = 0;
    if (recorded_ok(handle, group, uzcd_leb_lwl_retired(handle.device_fd(), leb, &retired), err,
                    &code)) {
        put<ZARN_FIELD_SELECTED_LEB_LWL_RETIRED>(handle, retired);
    }
    return code;
}

qim_error_code_t load_nand_id_group(kiv_handle &handle, std::uint16_t group, qim_error_t *err) {
    return simple_load<kiv_nand_id_record>(
        handle, group, err,
        [](int fd, kiv_nand_id_record *record) { return uzcd_nand_id(fd, record); },
        decode_nand_id);
}

// Reads the second identification area first and turns to the first area only when the walk over
// the second returns false. Failures are recorded where they happen; success is recorded once, at
// the end.
qim_error_code_t load_identification_group(kiv_handle &handle, std::uint16_t group,
                                           qim_error_t *err) {
    uzcd_identification_areas_record areas{};
    // Asks where the two areas are. The headers in this answer are the input for the reads below,
    // so nothing can be read without it.
    if (!uzcd_succeeded(uzcd_identification_areas(handle.device_fd(), &areas))) {
        return handle.record_group_errno(group, false, err);
    }
    // Held on the heap and allocated without exceptions, so lack of memory comes back as an error
    // code like other failures. The unique_ptr frees the record on every return path.
    std::unique_ptr<uzcd_identification_record> record(new (std::nothrow)
                                                           uzcd_identification_record{});
    if (!record) {
        // Running out of memory is returned but not recorded as the group's status.
        return set_error_plain(err::out_of_memory, err);
    }
    // The device's own serial number comes from its device information, never the blob.
    const identification_skip_set skip{ZARN_FIELD_SERIAL_NUMBER};
    // The header goes in with the request and selects the area to read; the rest of the record is
    // still zero from its allocation.
    record->header = areas.second;
    if (!uzcd_succeeded(uzcd_read_identification(handle.device_fd(), record.get()))) {
        return handle.record_group_errno(group, false, err);
    }
    if (!walk_device_identification(handle, record->blob, skip)) {
        // Only media records are taken from the other area.
        std::memset(record.get(), 0, sizeof *record);
        // Must come after the clearing, because the header lies inside the record. The clearing
        // keeps bytes of the area read before from being walked as part of this one.
        record->header = areas.first;
        if (!uzcd_succeeded(uzcd_read_identification(handle.device_fd(), record.get()))) {
            return handle.record_group_errno(group, false, err);
        }
        // Both areas were read: what they lack is merely absent, no failure.
        walk_media_records(handle, record->blob, skip);
    }
    // Needed because the requests above record a status only when they fail; without this call a
    // successful load would leave none.
    return handle.record_group_code(group, 0, err);
}

qim_error_code_t load_timestamps_group(kiv_handle &handle, std::uint16_t group, qim_error_t *err) {
    return simple_load<kiv_timestamps_record>(
        handle, group, err,
        [](int fd, kiv_timestamps_record *record) { return uzcd_usage_timestamps(fd, record); },
        decode_timestamps);
}

qim_error_code_t load_optrom_group(kiv_handle &handle, std::uint16_t group, qim_error_t *err) {
    // load_optrom_info does the work and runs first, as an argument; its code then becomes the
    // group's status.
    return handle.record_group_result(group, load_optrom_info(handle, err), err);
}

qim_error_code_t load_pci_location_group(kiv_handle &handle, std::uint16_t group,
                                         qim_error_t *err) {
    return simple_load<kiv_pci_location_record>(
        handle, group, err,
        [](int fd, kiv_pci_location_record *record) { return uzcd_pci_location(fd, record); },
        decode_pci_location);
}

qim_error_code_t load_smp_versions_group(kiv_handle &handle, std::uint16_t group,
                                         qim_error_t *err) {
    return simple_load<kiv_smp_versions_record>(
        handle, group, err,
        [](int fd, kiv_smp_versions_record *record) { return uzcd_smp_versions(fd, record); },
        decode_smp_versions);
}

qim_error_code_t load_status_group(kiv_handle &handle, std::uint16_t group, qim_error_t *err) {
    return simple_load<uzcd_status_record>(
        handle, group, err,
        [](int fd, uzcd_status_record *record) { return uzcd_status(fd, 0, record); },
        decode_status);
}

// The group's status depends on the link request alone. The required bandwidth is an extra input
// for the decoder and has a default, so trouble in finding it does not fail this group.
qim_error_code_t load_pcie_link_group(kiv_handle &handle, std::uint16_t group, qim_error_t *err) {
    kiv_pcie_link_record record{};
    qim_error_code_t code = 0;
    if (!recorded_ok(handle, group, uzcd_pcie_link_info(handle.device_fd(), &record), err, &code)) {
        return code;
    }
    // The identification may ask for more bandwidth than a x4 link at the lowest speed.
    float required = default_required_pcie_bandwidth;
    if (!handle.group_loaded(kiv_group_identification)) {
        // The result is ignored and the error pointer is null on purpose: whether a value came out
        // of it is decided by the read that follows.
        handle.load_attribute_group(kiv_group_identification, nullptr);
    }
    std::uint32_t wanted = 0;
    if (handle.read_u32_value(ZARN_FIELD_REQUIRED_PCIE_BANDWIDTH_MBPS, &wanted)) {
        // Replaces the default only when a value could be read. Whole numbers up to 16777216
        // convert to float exactly.
        required = static_cast<float>(wanted);
    }
    decode_pcie_link(handle, record, required);
    return code;
}

qim_error_code_t load_nv_flags_group(kiv_handle &handle, std::uint16_t group, qim_error_t *err) {
    return simple_load<kiv_nv_flags_record>(
        handle, group, err,
        [](int fd, kiv_nv_flags_record *record) { return uzcd_nv_data_flags(fd, record); },
        decode_nv_flags);
}

qim_error_code_t load_fpga_versions_group(kiv_handle &handle, std::uint16_t group,
                                          qim_error_t *err) {
    fpga_version_record record{};
    const bool answered = uzcd_succeeded(uzcd_fpga_versions(handle.device_fd(), &record));
    // The status is not recorded yet, because decoding can fail too and the group should get the
    // final code.
    qim_error_code_t code = error_from_errno_if_failed(answered, err);
    if (answered) {
        // The decoder takes the answer as plain bytes and returns a code of its own, which
        // replaces the 0 of the successful request.
        code = decode_fpga_versions(handle, reinterpret_cast<const std::uint8_t *>(&record));
    }
    return handle.record_group_result(group, code, err);
}

qim_error_code_t load_usage_group(kiv_handle &handle, std::uint16_t group, qim_error_t *err) {
    kiv_usage_record record{};
    qim_error_code_t code = 0;
    if (!recorded_ok(handle, group, uzcd_usage_statistics(handle.device_fd(), &record), err,
                     &code)) {
        return code;
    }
    // Stays empty when no rating is available, so the decoder can tell a missing rating from a
    // rating of 0.
    std::optional<std::uint32_t> rating;
    std::uint32_t tbytes = 0;
    // The attribute is required first and read only if that worked. The null error pointer keeps a
    // missing rating out of the caller's error; the usage figures are decoded either way.
    if (handle.require_attribute(ZARN_FIELD_RATED_ENDURANCE_TBYTES, nullptr) == 0 &&
        handle.read_u32_value(ZARN_FIELD_RATED_ENDURANCE_TBYTES, &tbytes)) {
        rating = tbytes;
    }
    decode_usage(handle, record, rating);
    return code;
}

// Sends no request: the text is built into the library, so the group is recorded with code 0
// without asking the device.
qim_error_code_t load_build_identification_group(kiv_handle &handle, std::uint16_t group,
                                                 qim_error_t *err) {
    put_text<ZARN_FIELD_DRIVER_VERSION_DETAIL>(handle, zarn_build_identification, 512);
    return handle.record_group_result(group, 0, err);
}

qim_error_code_t load_format_info_group(kiv_handle &handle, std::uint16_t group, qim_error_t *err) {
    return simple_load<kiv_format_info_record>(
        handle, group, err,
        [](int fd, kiv_format_info_record *record) { return uzcd_format_info(fd, record); },
        decode_format_info);
}

qim_error_code_t load_write_regulation_group(kiv_handle &handle, std::uint16_t group,
                                             qim_error_t *err) {
    return simple_load<uzcd_write_regulation_record>(
        handle, group, err,
        [](int fd, uzcd_write_regulation_record *record) {
            return uzcd_write_regulation(fd, record);
        },
        decode_write_regulation);
}

qim_error_code_t load_throttling_group(kiv_handle &handle, std::uint16_t group, qim_error_t *err) {
    return simple_load<kiv_throttling_record>(
        handle, group, err,
        [](int fd, kiv_throttling_record *record) { return uzcd_write_throttling(fd, record); },
        [](kiv_handle &device, const kiv_throttling_record &record) {
            // The clock is read after the driver has answered, and is handed over in seconds since
            // the epoch, the unit of the times in the record, so the decoder can compare them
            // directly.
            decode_throttling(device, record, static_cast<std::int64_t>(std::time(nullptr)));
        });
}

// Has the common loader signature so that a group with nothing to fetch can still name a loader.
qim_error_code_t load_nothing(kiv_handle &, std::uint16_t, qim_error_t *) {
    return 0;
}

}  // namespace zarn
