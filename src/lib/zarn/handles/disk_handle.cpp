// disk_handle: the disk kind over its platform object, and the search for the disk that a
// card's VSU backs.
#include "zarn/handles/disk_handle.hpp"

#include <zarn/accessors.h>
#include <zarn/fields.h>
#include <zarn/handle_types.h>
#include <zarn/kiv.h>
#include <zarn/lifecycle.h>
#include <zarn/storage.h>

#include <cstring>

#include "zarn/core/error.hpp"
#include "zarn/handles/kind_blocks.hpp"
#include "zarn/platform/property_bits.hpp"
#include "zarn/platform/storage_factory.hpp"

namespace zarn {

// Creates disk handles over back-end objects, copies their properties into attributes, and finds
// the disk that belongs to a VSU. The plain creators and the iteration hand over to shared
// platform helpers, while a group load stores the properties and records one result for them. The
// VSU search works through the exported functions instead: it takes the device's serial number,
// then walks the disks with internal access on until one matches.
disk_handle::~disk_handle() = default;

qim_error_code_t disk_handle::create_by_path(disk_handle **out, qim_error_t *err,
                                             std::uint32_t key) {
    return create_by_path_with_platform(out, err, key);
}

qim_error_code_t disk_handle::create_by_copy(disk_handle **out, qim_error_t *err,
                                             handle_base *source) {
    return copy_with_platform(out, err, source);
}

bool disk_handle::iterate(disk_handle **cursor, bool release_previous, qim_error_t *err) {
    return iterate_all_with_platform(cursor, release_previous, err);
}

bool disk_handle::is_disk(const void *object) {
    return disk_handle_platform::hooks().is_disk(object);
}

// A group other than 1 stores nothing and is recorded with result 0.
qim_error_code_t disk_handle::load_attribute_group(std::uint16_t group, qim_error_t *err) {
    return record_group_result(group, group == 1 ? load_group_1() : 0, err);
}

qim_error_code_t disk_handle::load_group_1() {
    // The default constructor is public, so a handle can exist without a platform object; loading
    // it succeeds with no values stored.
    if (platform() == nullptr) {
        return 0;
    }
    using p = disk_handle_platform;
    property_group_loader<p> loader(*platform());
    loader.property(p::device_name_property, [this](const p &d) {
        write_string_value(ZARN_FIELD_DEVICE_NAME, d.device_name.c_str(), 100);
    });
    loader.property(p::device_path_property, [this](const p &d) {
        write_string_value(ZARN_FIELD_DEVICE_PATH, d.device_path.c_str(), 1024);
    });
    loader.property(p::persistent_uid_property, [this](const p &d) {
        write_string_value(ZARN_FIELD_PERSISTENT_UID, d.persistent_uid.c_str(), 255);
    });
    loader.property(p::sector_size_property, [this](const p &d) {
        write_u32_value(ZARN_FIELD_SECTOR_SIZE_BYTES, d.sector_size);
    });
    loader.property(p::size_property,
                    [this](const p &d) { write_u64_value(ZARN_FIELD_SIZE_BYTES, d.size); });
    loader.property(p::sector_count_property, [this](const p &d) {
        write_u64_value(ZARN_FIELD_SECTOR_COUNT, d.sector_count);
    });
    // create_from_vsu compares this attribute with a device serial cut to 128 characters, so a
    // longer stored text could not match there.
    loader.property(p::serial_number_property, [this](const p &d) {
        write_string_value(ZARN_FIELD_SERIAL_NUMBER, d.serial_number.c_str(), 129);
    });
    loader.property(p::device_major_property, [this](const p &d) {
        write_u32_value(ZARN_FIELD_DEVICE_MAJOR, d.device_major);
    });
    loader.property(p::device_minor_property, [this](const p &d) {
        write_u32_value(ZARN_FIELD_DEVICE_MINOR, d.device_minor);
    });
    loader.property(p::is_kiv_property,
                    [this](const p &d) { write_bool_value(ZARN_FIELD_IS_KIV, d.is_kiv ? 1 : 0); });
    return loader.result();
}

namespace {

// The device's serial number as kept for the comparison (at most 128 characters).
constexpr std::size_t serial_capacity = 129;

// Each has-check comes before the read it guards, so strcmp runs only for a disk with a serial
// number. The caller must have switched internal access on, because is_kiv is restricted. A disk
// with the right serial but a false is_kiv is passed over.
bool backs_device(zarn_handle_t *disk, const char *serial, qim_error_t *err) {
    return zarn_has_serial_number(disk, err) && zarn_has_is_kiv(disk, err) &&
           zarn_is_kiv(disk, err) && std::strcmp(zarn_serial_number(disk, err), serial) == 0;
}

}  // namespace

qim_error_code_t disk_handle::create_from_vsu(disk_handle **out, qim_error_t *err,
                                              handle_base *vsu) {
    *out = nullptr;
    zarn_handle_t *device = nullptr;
    const qim_error_code_t created =
        zarn_kiv_create_by_vsu(reinterpret_cast<zarn_handle_t *>(vsu), &device, err);
    if (created != 0) {
        return created;
    }
    char serial[serial_capacity] = {};
    const bool has_serial = zarn_has_serial_number(device, err);
    if (has_serial) {
        // The text is copied because the device handle is destroyed before the walk. The
        // zero-filled buffer keeps it terminated: a 200-character serial leaves its first 128
        // characters and a final 0.
        std::strncpy(serial, zarn_serial_number(device, err), serial_capacity - 1);
    }
    // Done before the check below, so the exit without a serial number releases the device too.
    zarn_destroy(&device, nullptr);
    if (!has_serial) {
        return set_error_plain(err::missing_requirement, err);
    }

    qim_error_t own_record{};
    // A local record stands in when the caller gave none, because the code after the loop reads it
    // to tell a failed walk from one that found no match.
    qim_error_t *record = err != nullptr ? err : &own_record;
    zarn_handle_t *cursor = nullptr;
    // Passing true releases each rejected disk at the next step; a match survives because the
    // function returns before another step is taken.
    while (zarn_disk_iterate(&cursor, true, record)) {
        handle_base *disk = handle_from_opaque(cursor);
        disk->set_internal_access(true);
        if (backs_device(cursor, serial, record)) {
            // The caller gets the disk with the access it would have had from any creation.
            disk->set_internal_access(false);
            // The checks on earlier disks share this record, and an error they left must not
            // accompany a success.
            clear_error_record(err);
            *out = static_cast<disk_handle *>(disk);
            return 0;
        }
    }
    if (record->code != 0) {
        return record->code;
    }
    return set_error_plain(err::device_not_found, err);
}

}  // namespace zarn
