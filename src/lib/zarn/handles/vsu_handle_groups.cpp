// The attribute groups of the VSU kind: the dispatch by group and mode (VSU-aware or the
// legacy single VSU), the loaders and the decoders of their answers.
#include <zarn/accessors.h>
#include <zarn/fields.h>
#include <zarn/handle.h>
#include <zarn/kiv.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>

#include "qim/driver/uzcd_requests.hpp"
#include "zarn/core/error.hpp"
#include "zarn/handles/kind_groups.hpp"
#include "zarn/handles/kiv_group_records.hpp"
#include "zarn/handles/kiv_handle.hpp"
#include "zarn/handles/os_wrappers.hpp"
#include "zarn/handles/vsu_handle.hpp"

namespace zarn {

namespace {

// Loads a VSU's attributes one group at a time. load_group picks a loader by group number and by
// the handle's mode. Most loaders open the parent copy, send one driver request, record the
// outcome for the group, store the decoded values only if the request succeeded, and close the
// parent again. The legacy format group copies the parent's own attributes instead, and the device
// path is built from the name and unit id that other groups supply. Every open that succeeded must
// be matched by a close on each way out.
constexpr std::uint32_t legacy_name_capacity = 100;
constexpr std::uint32_t legacy_uid_capacity = 255;
constexpr std::uint32_t uid_capacity = 37;
constexpr std::uint32_t path_capacity = 1024;
constexpr std::size_t path_buffer_size = 1025;
constexpr std::size_t uid_buffer_size = 256;

// Status codes of 'h'21 and what they mean for the VSU.
constexpr std::uint32_t status_attached = 6;
constexpr std::uint64_t vsu_online = 1, vsu_offline = 0;

// The errno of a request that just ran, 0 when it succeeded: the value its groups record.
int request_failure(bool ok) {
    return ok ? 0 : errno;
}

}  // namespace

// Kinds count from 1 and types from 0, so kind 2 gives type 1. For any other kind *vsu_type is
// left untouched, and callers must then store no type.
bool vsu_type_of_kind(std::uint32_t kind, std::uint64_t *vsu_type) {
    if (kind == 1 || kind == 2) {
        *vsu_type = kind - 1;
        return true;
    }
    return false;
}

// Expects the answer of a request that succeeded. An unknown kind leaves the type unwritten, while
// the remaining values are still stored.
void decode_vsu_info(handle_base &h, const vsu_info_record &r) {
    std::uint64_t type = 0;
    if (vsu_type_of_kind(r.kind, &type)) {
        h.write_u64_value(ZARN_FIELD_VSU_TYPE, type);
    }
    char uid[uuid_text_size];
    os_uuid_unparse(r.uuid, uid);
    h.write_string_value(ZARN_FIELD_PERSISTENT_UID, uid, uid_capacity);
    h.write_u64_value(ZARN_FIELD_SECTOR_COUNT, r.sector_count);
    h.write_u32_value(ZARN_FIELD_SECTOR_SIZE_BYTES, r.sector_size);
    // The 64-bit count widens the product, so it is not cut to 32 bits: 1000 sectors of 4096 bytes
    // give 4096000.
    h.write_u64_value(ZARN_FIELD_SIZE_BYTES, r.sector_count * r.sector_size);
    h.write_u64_value(ZARN_FIELD_MIN_PHYSICAL_RESERVED_SECTORS, r.min_physical_reserved);
    h.write_u64_value(ZARN_FIELD_MAX_PHYSICAL_ALLOWED_SECTORS, r.max_physical_allowed);
    if (r.name[0] != '\0') {
        // One byte longer than the record's field and zeroed, so a name that fills all 264 bytes
        // still ends in a terminator.
        char name[vsu_name_capacity + 1] = {};
        std::memcpy(name, r.name, vsu_name_capacity);
        h.write_string_value(ZARN_FIELD_DEVICE_NAME, name, vsu_name_capacity);
    }
}

void decode_vsu_state(handle_base &h, const uzcd_status_record &r) {
    // The mode word is checked first because it outranks the state code: with mode 2 even state 6
    // is stored as offline.
    if (r.op_state > 1) {
        h.write_u64_value(ZARN_FIELD_VSU_STATE, vsu_offline);
        return;
    }
    switch (r.state) {
        case status_attached:
            h.write_u64_value(ZARN_FIELD_VSU_STATE, vsu_online);
            break;
        case 1:
        case 2:
        case 4:
        case 5:
        case 7:
            h.write_u64_value(ZARN_FIELD_VSU_STATE, vsu_offline);
            break;
        default:
            break;  // no state the VSU can be said to be in
    }
}

// With uid "01234567-89ab-cdef-0123-456789abcdef" and a name starting with "qimkiv", the result is
// "/dev/disks/eui.0123456789abcdef0024716789abcdef". Without a uid, the name "qimkiv0" gives
// "qimkiv0 (location unknown)".
std::string vsu_device_path(const char *name, const char *uid) {
    static constexpr char unit_prefix[] = "qimkiv";
    std::unique_ptr<char[]> path(new char[path_buffer_size]());
    if (std::strncmp(name, unit_prefix, sizeof unit_prefix - 1) == 0 && uid != nullptr) {
        // The unit id without its dashes, with the maker's id in place of digits 17 to 22.
        char digits[uid_buffer_size] = {};
        std::size_t n = 0;
        // Stops at 255 digits, so the last byte of the zeroed buffer stays as the terminator that
        // %s needs.
        for (const char *c = uid; *c != '\0' && n < uid_buffer_size - 1; ++c) {
            if (*c != '-') {
                digits[n++] = *c;
            }
        }
        // Overwrites offsets 16 to 21 in place. Nothing is inserted, so the digits after them keep
        // their positions.
        std::memcpy(digits + 16, "002471", 6);
        std::snprintf(path.get(), path_buffer_size, "/dev/disks/eui.%s", digits);
    } else {
        std::snprintf(path.get(), path_buffer_size, "%s (location unknown)", name);
    }
    return path.get();
}

// A group number outside the table answers 0 and records nothing.
qim_error_code_t vsu_handle::load_group(std::uint16_t group, qim_error_t *err) {
    // Plain functions over the members, two per row.
    using loader = qim_error_code_t (*)(vsu_handle &, std::uint16_t, qim_error_t *);
    struct mode_loaders {
        loader vsu_aware;
        loader legacy;
    };
// Turns a table row into a pair of lambdas without captures, which convert to plain function
// pointers. Being written inside a member function, they may call the private loaders. The row's
// number, name and requests are dropped here.
#define ZARN_GROUP(number, name, requests, aware, legacy)          \
    {[](vsu_handle &self, std::uint16_t group, qim_error_t *err) { \
         return self.aware(group, err);                            \
     },                                                            \
     [](vsu_handle &self, std::uint16_t group, qim_error_t *err) { \
         return self.legacy(group, err);                           \
     }},
    // Since the row's number is not used, position alone ties a group to its loaders: the rows of
    // vsu.def must stand in group order, starting at 1 and without gaps.
    static constexpr mode_loaders loaders[] = {
#include "zarn/handles/groups/vsu.def"
    };
#undef ZARN_GROUP
    if (group < 1 || group > std::size(loaders)) {
        return 0;
    }
    const mode_loaders &entry = loaders[group - 1];
    return (vsu_aware() ? entry.vsu_aware : entry.legacy)(*this, group, err);
}

// Gives a table row something to call in a mode that has nothing to load; both columns need a
// loader.
qim_error_code_t vsu_handle::load_nothing(std::uint16_t, qim_error_t *) {
    return 0;
}

// After a 0 the parent is open and the caller owes it one zarn_close; after any other code the
// caller must not close it.
qim_error_code_t vsu_handle::open_attached_parent(qim_error_t *err) {
    const qim_error_code_t opened = zarn_open(parent(), err);
    if (opened != 0) {
        return opened;
    }
    const qim_error_code_t state = parent_device()->require_state(kiv_state_attached, err);
    if (state != 0) {
        zarn_close(parent(), nullptr);
    }
    return state;
}

// Ignores the group asked for, because the same request serves all three. If the parent cannot be
// opened or is not attached, none of them gets a status.
qim_error_code_t vsu_handle::load_info(std::uint16_t, qim_error_t *err) {
    const qim_error_code_t ready = open_attached_parent(err);
    if (ready != 0) {
        return ready;
    }
    vsu_info_record record{};
    // The driver takes a 32-bit id, so only the low half of the handle's 64-bit id is sent.
    record.id = static_cast<std::uint32_t>(numeric_id());
    const bool ok = uzcd_succeeded(uzcd_vsu_info(parent_device()->device_fd(), &record));
    const int failure = request_failure(ok);
    // One answer fills the three groups.
    record_group_errno_value(vsu_group_name, failure, err);
    record_group_errno_value(vsu_group_kind, failure, err);
    // All three groups record the same errno, so the code of the last one can stand for the whole
    // load.
    const qim_error_code_t code = record_group_errno_value(vsu_group_format, failure, err);
    if (ok) {
        decode_vsu_info(*this, record);
    }
    zarn_close(parent(), nullptr);
    return code;
}

// Opens the parent without requiring it to be attached, since the states of a device that is not
// attached are part of what this group reports.
qim_error_code_t vsu_handle::load_state(std::uint16_t group, qim_error_t *err) {
    const qim_error_code_t opened = zarn_open(parent(), err);
    if (opened != 0) {
        return opened;
    }
    uzcd_status_record record{};
    const bool ok = uzcd_succeeded(uzcd_status(parent_device()->device_fd(), 0, &record));
    const int failure = request_failure(ok);
    const qim_error_code_t code = record_group_errno_value(group, failure, err);
    if (ok) {
        decode_vsu_state(*this, record);
    }
    zarn_close(parent(), nullptr);
    return code;
}

// Needs an attached parent, unlike load_state. The count is stored only from a successful answer.
qim_error_code_t vsu_handle::load_sector_use(std::uint16_t group, qim_error_t *err) {
    const qim_error_code_t ready = open_attached_parent(err);
    if (ready != 0) {
        return ready;
    }
    vsu_sector_use_record record{};
    record.id = static_cast<std::uint32_t>(numeric_id());
    const bool ok = uzcd_succeeded(uzcd_vsu_sector_use(parent_device()->device_fd(), &record));
    const int failure = request_failure(ok);
    const qim_error_code_t code = record_group_errno_value(group, failure, err);
    if (ok) {
        write_u64_value(ZARN_FIELD_IN_USE_PHYSICAL_SECTORS, record.in_use);
    }
    zarn_close(parent(), nullptr);
    return code;
}

// The legacy VSU has no information request of its own, so its name is cut out of the raw bytes of
// a device-level answer.
qim_error_code_t vsu_handle::load_legacy_name(std::uint16_t group, qim_error_t *err) {
    const qim_error_code_t ready = open_attached_parent(err);
    if (ready != 0) {
        return ready;
    }
    kiv_leb_totals_record record{};
    const bool ok = uzcd_succeeded(uzcd_leb_totals(parent_device()->device_fd(), 0, &record));
    const int failure = request_failure(ok);
    const qim_error_code_t code = record_group_errno_value(group, failure, err);
    if (ok) {
        // The name starts at +8 of the answer; it is bounded by the record's end.
        constexpr std::size_t name_at = 8;
        // Sized for everything from +8 to the record's end plus a zero byte, so a name without a
        // terminator cannot run on past the copy.
        char name[sizeof record - name_at + 1] = {};
        std::memcpy(name, reinterpret_cast<const char *>(&record) + name_at, sizeof name - 1);
        write_string_value(ZARN_FIELD_DEVICE_NAME, name, legacy_name_capacity);
    }
    zarn_close(parent(), nullptr);
    return code;
}

// The group's status follows the request alone: an answer with a format kind other than 1 or 2
// records success but stores no type.
qim_error_code_t vsu_handle::load_legacy_kind(std::uint16_t group, qim_error_t *err) {
    const qim_error_code_t ready = open_attached_parent(err);
    if (ready != 0) {
        return ready;
    }
    kiv_format_info_record record{};
    const bool ok = uzcd_succeeded(uzcd_format_info(parent_device()->device_fd(), &record));
    const int failure = request_failure(ok);
    const qim_error_code_t code = record_group_errno_value(group, failure, err);
    std::uint64_t type = 0;
    if (ok && vsu_type_of_kind(record.format_kind, &type)) {
        write_u64_value(ZARN_FIELD_VSU_TYPE, type);
    }
    zarn_close(parent(), nullptr);
    return code;
}

// Takes the values from the parent's own attributes through the public accessors, so the parent
// must stay open until the last one is read.
qim_error_code_t vsu_handle::load_legacy_format(std::uint16_t group, qim_error_t *err) {
    zarn_handle_t *device = parent();
    const qim_error_code_t opened = zarn_open(device, err);
    if (opened != 0) {
        return opened;
    }
    // Unlike the other loaders, this one keeps a failed state requirement as its status.
    const qim_error_code_t state = parent_device()->require_state(kiv_state_attached, err);
    if (state != 0) {
        zarn_close(device, nullptr);
        return record_group_result(group, state, err);
    }
    qim_error_code_t status = 0;
    // Without a format uuid the group fails as a whole, and the sizes are not copied either.
    if (!zarn_has_format_uuid(device, nullptr)) {
        status = err::missing_requirement;
    } else {
        const char *uid = zarn_format_uuid(device, nullptr);
        if (uid == nullptr || uid[0] == '\0') {
            status = err::missing_requirement;
        }
        write_string_value(ZARN_FIELD_PERSISTENT_UID, uid, legacy_uid_capacity);
        // Each size is optional: one the parent lacks is left out and does not change the status.
        if (zarn_has_size_bytes(device, nullptr)) {
            write_u64_value(ZARN_FIELD_SIZE_BYTES, zarn_size_bytes(device, nullptr));
        }
        if (zarn_has_sector_count(device, nullptr)) {
            write_u64_value(ZARN_FIELD_SECTOR_COUNT, zarn_sector_count(device, nullptr));
        }
        if (zarn_has_sector_size_bytes(device, nullptr)) {
            write_u32_value(ZARN_FIELD_SECTOR_SIZE_BYTES, zarn_sector_size_bytes(device, nullptr));
        }
    }
    zarn_close(device, nullptr);
    return record_group_result(group, status, err);
}

qim_error_code_t vsu_handle::load_device_path(std::uint16_t group, qim_error_t *err) {
    // With the switch off the group is recorded with code 0 and no path, before the name is even
    // loaded.
    if (!vsu_gather_os_storage_fields()) {
        return record_group_code(group, 0, err);
    }
    // A failed load of the name is the path's failure; a VSU without a name merely has no
    // path.
    const qim_error_code_t named = ensure_attribute_loaded(ZARN_FIELD_DEVICE_NAME, err);
    if (named != 0) {
        return record_group_result(group, named, err);
    }
    const char *name = nullptr;
    if (!read_string_value(ZARN_FIELD_DEVICE_NAME, &name) || name == nullptr || name[0] == '\0') {
        return record_group_code(group, 0, err);
    }
    qim_error_code_t status = 0;
    const char *uid = nullptr;
    // Only these names are reached through the unit id, so other names never load it and cannot
    // fail because of it.
    if (std::strncmp(name, "qimkiv", 6) == 0) {
        status = require_attribute(ZARN_FIELD_PERSISTENT_UID, err);
        if (status == 0 && !read_string_value(ZARN_FIELD_PERSISTENT_UID, &uid)) {
            uid = nullptr;
        }
    }
    // A failed load of the unit id still stores a path, the "(location unknown)" form, while the
    // failure is recorded as the group's status.
    const std::string path = vsu_device_path(name, status == 0 ? uid : nullptr);
    write_string_value(ZARN_FIELD_DEVICE_PATH, path.c_str(), path_capacity);
    return record_group_result(group, status, err);
}

}  // namespace zarn
