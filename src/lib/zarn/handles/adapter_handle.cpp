// zarn::adapter_handle: the open frame over the device copy, the six group loaders and the
// decoders of their answers, and adapter_create.
#include "zarn/handles/adapter_handle.hpp"

#include <zarn/fields.h>
#include <zarn/handle_types.h>
#include <zarn/lifecycle.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "qim/driver/uzcd_requests.hpp"
#include "zarn/core/error.hpp"
#include "zarn/core/helper_functions.hpp"
#include "zarn/handles/kind_blocks.hpp"
#include "zarn/handles/kind_groups.hpp"
#include "zarn/handles/kiv_group_decoders.hpp"
#include "zarn/handles/kiv_handle.hpp"

namespace zarn {

namespace {

constexpr std::uint32_t version_text_capacity = 16;

// Converts thousandths to whole units (mV to V, mW to W, mA to A): 12000 gives 12.0.
float milli(std::uint32_t value) {
    return static_cast<float>(value) / 1000.0f;
}

void write_version(handle_base &h, const std::uint8_t bytes[4], std::uint32_t major_id,
                   std::uint32_t minor_id, std::uint32_t micro_id, std::uint32_t nano_id,
                   std::uint32_t text_id) {
    const unsigned nano = bytes[0], micro = bytes[1], minor = bytes[2], major = bytes[3];
    h.write_bool_value(major_id, static_cast<std::uint8_t>(major));
    h.write_bool_value(minor_id, static_cast<std::uint8_t>(minor));
    h.write_bool_value(micro_id, static_cast<std::uint8_t>(micro));
    h.write_bool_value(nano_id, static_cast<std::uint8_t>(nano));
    char text[version_text_capacity];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", major, minor, micro, nano);
    h.write_string_value(text_id, text, version_text_capacity);
}

}  // namespace

// A zero power_valid returns before the first write, so the external power attributes stay unset
// instead of reading as "not connected".
void decode_adapter_external_power(handle_base &h, const adapter_device_info_record &r) {
    if (r.power_valid == 0) {
        return;
    }
    h.write_bool_value(ZARN_FIELD_EXTERNAL_POWER_CONNECTED, r.power_connected != 0 ? 1 : 0);
    // Both bytes must be non-zero: an enabled flag on a board without a monitor is stored as 0.
    h.write_bool_value(ZARN_FIELD_POWER_MONITOR_ENABLED,
                       r.monitor_present != 0 && r.monitor_enabled != 0 ? 1 : 0);
    // A limit of 0 leaves the attribute unset rather than reporting 0 W; 75000 mW is stored as
    // 75.0.
    if (r.power_limit_mw != 0) {
        h.write_float_value(ZARN_FIELD_POWER_LIMIT_WATTS, milli(r.power_limit_mw));
    }
    h.write_bool_value(ZARN_FIELD_EXTERNAL_POWER_OVERRIDE, r.power_override != 0 ? 1 : 0);
}

void decode_adapter_pcie_errors(handle_base &h, const adapter_pcie_errors_record &r) {
    if (r.valid == 0) {
        return;
    }
    // Pairs each attribute with the error kind handed to pcie_error_flag. Kinds count from 1,
    // while the bits described at the record's flags field count from 0.
    static constexpr struct {
        std::uint32_t id;
        int kind;
    } flags[] = {
        {ZARN_FIELD_HAS_PCIE_CORRECTABLE_ERRORS, 1},
        {ZARN_FIELD_HAS_PCIE_NONFATAL_ERRORS, 2},
        {ZARN_FIELD_HAS_PCIE_FATAL_ERRORS, 3},
        {ZARN_FIELD_HAS_PCIE_UNRECOGNIZED_REQS, 4},
    };
    // Tests the whole word, so a bit beyond the four listed kinds also sets this summary
    // attribute.
    h.write_bool_value(ZARN_FIELD_HAS_PCIE_ERRORS, r.flags != 0 ? 1 : 0);
    for (const auto &flag : flags) {
        h.write_bool_value(flag.id,
                           helper_functions::pcie_error_flag(r.flags, flag.kind) != 0 ? 1 : 0);
    }
}

// This record has no valid byte, so each reading is judged on its own and one missing measurement
// does not hold back the others.
void decode_adapter_bus_power(handle_base &h, const adapter_bus_power_record &r) {
    // A reading of 0 means the board does not measure it.
    const struct {
        std::uint32_t id;
        // The raw integer is kept beside the converted value so that the test for "not measured"
        // is an exact comparison with 0.
        std::uint32_t reading;
        // The peak current is scaled twice: a raw 50000 becomes 50.0 in milli and then 2.5 after
        // the division by 20.
        float value;
    } readings[] = {
        {ZARN_FIELD_BUS_VOLTS, r.bus_mv, milli(r.bus_mv)},
        {ZARN_FIELD_BUS_PEAK_VOLTS, r.peak_mv, milli(r.peak_mv)},
        {ZARN_FIELD_BUS_MIN_VOLTS, r.min_mv, milli(r.min_mv)},
        {ZARN_FIELD_BUS_WATTS, r.bus_mw, milli(r.bus_mw)},
        {ZARN_FIELD_BUS_PEAK_WATTS, r.peak_mw, milli(r.peak_mw)},
        {ZARN_FIELD_BUS_AMPS, r.bus_ma, milli(r.bus_ma)},
        {ZARN_FIELD_BUS_PEAK_AMPS, r.peak_current_raw, milli(r.peak_current_raw) / 20.0f},
    };
    for (const auto &reading : readings) {
        if (reading.reading != 0) {
            h.write_float_value(reading.id, reading.value);
        }
    }
}

void decode_adapter_smp_versions(handle_base &h, const adapter_smp_versions_record &r) {
    if (r.valid == 0) {
        return;
    }
    write_version(h, r.app, ZARN_FIELD_SMP_APP_MAJOR_VER, ZARN_FIELD_SMP_APP_MINOR_VER,
                  ZARN_FIELD_SMP_APP_MICRO_VER, ZARN_FIELD_SMP_APP_NANO_VER,
                  ZARN_FIELD_SMP_APP_VERSION);
    write_version(h, r.boot, ZARN_FIELD_SMP_BOOT_MAJOR_VER, ZARN_FIELD_SMP_BOOT_MINOR_VER,
                  ZARN_FIELD_SMP_BOOT_MICRO_VER, ZARN_FIELD_SMP_BOOT_NANO_VER,
                  ZARN_FIELD_SMP_BOOT_VERSION);
}

adapter_handle::adapter_handle(handle_base *device) {
    // On success the copy belongs to this adapter through parent_, and the destructor releases it.
    // The copy's error goes to no record, because a constructor has no result to return it in.
    kiv_handle *copy = nullptr;
    if (device != nullptr && kiv_create_by_copy(&copy, nullptr, device) == 0) {
        parent_ = to_opaque(copy);
    }
}

adapter_handle::~adapter_handle() {
    if (parent_ != nullptr) {
        zarn_destroy(&parent_, nullptr);
    }
}

qim_error_code_t adapter_handle::open(qim_error_t *err) {
    return zarn_open(parent_, err);
}

qim_error_code_t adapter_handle::close(qim_error_t *err) {
    return zarn_close(parent_, err);
}

// Without a parent the answer is false and err is not written, since the && stops before the call.
bool adapter_handle::is_open(qim_error_t *err) {
    return parent_ != nullptr && zarn_is_handle_open(parent_, err);
}

// The descriptor is that of the private copy, so the loaders ask for it only after
// load_attribute_group has opened the copy. Without a device handle the result is -1.
int adapter_handle::device_fd() const {
    const kiv_handle *device = as_kiv_handle(handle_from_opaque(parent_));
    return device != nullptr ? device->device_fd() : -1;
}

// Wraps every group load in an open and a close of the device copy. If the open fails, no request
// is sent and the open's code is returned.
qim_error_code_t adapter_handle::load_attribute_group(std::uint16_t group, qim_error_t *err) {
    const qim_error_code_t opened = open(err);
    if (opened != 0) {
        return opened;
    }
    const qim_error_code_t code = load_group(group, err);
    // Closing with a null record keeps the loader's outcome in err, and the close's own result is
    // dropped in favour of the loader's code.
    close(nullptr);
    return code;
}

namespace {

// Sends one request with a zeroed record, records its outcome for `group` and decodes a
// successful answer.
template <typename Record, typename Request, typename Decode>
qim_error_code_t load_simple(handle_base &h, std::uint16_t group, qim_error_t *err, Request request,
                             Decode decode) {
    Record record{};
    const bool ok = uzcd_succeeded(request(&record));
    // The returned code reflects the request alone. A decoder that finds its valid byte 0 stores
    // nothing, yet the group still counts as answered.
    const qim_error_code_t code = h.record_group_errno(group, ok, err);
    if (ok) {
        decode(h, record);
    }
    return code;
}

}  // namespace

qim_error_code_t adapter_handle::load_group(std::uint16_t group, qim_error_t *err) {
    // Plain functions over the members, one per row.
    using loader = qim_error_code_t (*)(adapter_handle &, std::uint16_t, qim_error_t *);
// Turns each row of adapter.def into a captureless lambda, which converts to a plain function
// pointer. Table positions therefore follow the order of the rows; only the loader column is used
// here.
#define ZARN_GROUP(number, name, requests, loader)                    \
    [](adapter_handle &self, std::uint16_t group, qim_error_t *err) { \
        return self.loader(group, err);                               \
    },
    static constexpr loader loaders[] = {
#include "zarn/handles/groups/adapter.def"
    };
#undef ZARN_GROUP
    return run_group_loader(loaders, group, *this, group, err);
}

qim_error_code_t adapter_handle::load_external_power(std::uint16_t group, qim_error_t *err) {
    const int fd = device_fd();
    return load_simple<adapter_device_info_record>(
        *this, group, err, [fd](auto *r) { return uzcd_device_info(fd, 0, r); },
        decode_adapter_external_power);
}

qim_error_code_t adapter_handle::load_pcie_errors(std::uint16_t group, qim_error_t *err) {
    const int fd = device_fd();
    return load_simple<adapter_pcie_errors_record>(
        *this, group, err, [fd](auto *r) { return uzcd_pcie_errors(fd, r); },
        decode_adapter_pcie_errors);
}

qim_error_code_t adapter_handle::load_bus_power(std::uint16_t group, qim_error_t *err) {
    const int fd = device_fd();
    return load_simple<adapter_bus_power_record>(
        *this, group, err, [fd](auto *r) { return uzcd_power_thermal_info(fd, r); },
        decode_adapter_bus_power);
}

qim_error_code_t adapter_handle::load_smp_versions(std::uint16_t group, qim_error_t *err) {
    const int fd = device_fd();
    return load_simple<adapter_smp_versions_record>(
        *this, group, err, [fd](auto *r) { return uzcd_smp_versions(fd, r); },
        decode_adapter_smp_versions);
}

// Works in two steps: one request fetches the headers of both areas, then each area is read
// through its header until a serial number is stored.
qim_error_code_t adapter_handle::load_identification(std::uint16_t group, qim_error_t *err) {
    const int fd = device_fd();
    uzcd_identification_areas_record areas{};
    if (!uzcd_succeeded(uzcd_identification_areas(fd, &areas))) {
        return record_group_errno(group, false, err);
    }
    // The nothrow form turns a memory shortage into a null pointer, which the check below reports
    // as an error code instead of an exception.
    std::unique_ptr<uzcd_identification_record> record(new (std::nothrow)
                                                           uzcd_identification_record{});
    if (!record) {
        return set_error_plain(err::out_of_memory, err);
    }
    const identification_skip_set nothing_skipped;
    // The board's records normally stand in the first area; the second is read when the
    // first cannot be, or holds no serial number.
    const uzcd_area_header *headers[] = {&areas.first, &areas.second};
    qim_error_code_t code = 0;
    for (const uzcd_area_header *header : headers) {
        // Both rounds share this buffer. Clearing it keeps bytes of the first area out of the
        // second walk, and the header must be set afterwards because it lies inside the record.
        std::memset(record.get(), 0, sizeof *record);
        record->header = *header;
        const bool ok = uzcd_succeeded(uzcd_read_identification(fd, record.get()));
        // Overwritten in each round, so the function returns the outcome of the last area tried: a
        // failed first read followed by a good second one counts as success.
        code = record_group_errno(group, ok, err);
        if (ok) {
            walk_adapter_identification(*this, record->blob, nothing_skipped);
            if (has_string_value(ZARN_FIELD_SERIAL_NUMBER)) {
                break;
            }
        }
    }
    return code;
}

qim_error_code_t adapter_handle::load_pcie_link(std::uint16_t group, qim_error_t *err) {
    adapter_pcie_link_record link{};
    const bool ok = uzcd_succeeded(uzcd_pcie_link_info(device_fd(), &link));
    const qim_error_code_t code = record_group_errno(group, ok, err);
    if (!ok) {
        return code;
    }
    // Starts at 0 so that the bandwidth calculation further down has a defined argument even when
    // the speed code is not recognised.
    std::uint32_t speed_index = 0;
    if (link.valid != 0) {
        if (helper_functions::pcie_speed_index(link.speed_code, &speed_index)) {
            write_u64_value(ZARN_FIELD_PCIE_LINK_SPEED_GTPS, speed_index);
        }
        write_bool_value(ZARN_FIELD_PCIE_LINK_LANES, link.lanes);
    }
    // The bandwidth a board needs depends on how many devices it carries.
    if (!group_loaded(adapter_group_identification)) {
        // This nested load opens and closes the same device copy. The link request is already
        // finished and no descriptor is needed afterwards. The null record keeps a failure here
        // out of err; the fallbacks below then apply.
        load_attribute_group(adapter_group_identification, nullptr);
    }
    // The result of the read is ignored, so 1 is the count used when no device count is stored.
    std::uint16_t devices = 1;
    read_u16_value(ZARN_FIELD_NUM_EXPECTED_KIV, &devices);
    std::uint32_t required_mbps = 0;
    // A stored requirement is taken as the figure for the whole board. Only the default is per
    // device and multiplied: two devices need twice default_required_pcie_bandwidth.
    const float required = read_u32_value(ZARN_FIELD_REQUIRED_PCIE_BANDWIDTH_MBPS, &required_mbps)
                               ? static_cast<float>(required_mbps)
                               : devices * default_required_pcie_bandwidth;
    const float minimum = devices * minimum_pcie_bandwidth;
    if (link.valid != 0) {
        const float bandwidth = helper_functions::pcie_bandwidth_mbps(speed_index, link.lanes);
        // Without a positive bandwidth neither the value nor its classification is stored, so an
        // unknown speed is not rated as too slow.
        if (bandwidth > 0.0f) {
            write_float_value(ZARN_FIELD_PCIE_BANDWIDTH_MBPS, bandwidth);
            write_u64_value(ZARN_FIELD_PCIE_BANDWIDTH_COMPATIBILITY,
                            static_cast<std::uint64_t>(helper_functions::classify_pcie_bandwidth(
                                bandwidth, minimum, required)));
        }
        const float slot_watts = milli(link.slot_power_mw);
        if (slot_watts > 0.0f) {
            write_float_value(ZARN_FIELD_PCIE_SLOT_POWER_WATTS, slot_watts);
        }
    }
    return code;
}

qim_error_code_t adapter_create(adapter_handle **out, qim_error_t *err, handle_base *device) {
    // Opening the caller's device first proves it can be reached before an adapter is allocated.
    const qim_error_code_t opened = zarn_open(to_opaque(device), err);
    if (opened != 0) {
        return opened;
    }
    // The caller's device need not stay open, since the adapter opens its own copy for each load.
    zarn_close(to_opaque(device), nullptr);
    *out = new (std::nothrow) adapter_handle(device);
    return check_new_handle(*out, err);
}

}  // namespace zarn
