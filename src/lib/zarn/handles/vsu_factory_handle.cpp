// The VSU factory: parameters, the creation record and the creation itself (see
// vsu_factory_handle.hpp).
#include "zarn/handles/vsu_factory_handle.hpp"

#include <zarn/fields.h>
#include <zarn/lifecycle.h>
#include <zarn/vsu.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "qim/driver/uzcd_requests.hpp"
#include "zarn/core/error.hpp"
#include "zarn/handles/kiv_handle.hpp"
#include "zarn/handles/os_wrappers.hpp"

namespace zarn {

namespace {

constexpr std::uint16_t parameters_group = 1;

// Parameters that must hold a value before a creation is sent, in the order they are
// checked.
constexpr std::uint32_t required_u64[] = {
    ZARN_FIELD_VSU_FACTORY_LOGICAL_SECTOR_COUNT,
    ZARN_FIELD_VSU_FACTORY_MINIMUM_USABLE_SECTOR_COUNT,
    ZARN_FIELD_VSU_FACTORY_MAXIMUM_USABLE_SECTOR_COUNT,
    ZARN_FIELD_VSU_FACTORY_VSU_TYPE,
};

// The result of the read is dropped on purpose: an absent value leaves the initial 0 in place. A
// caller that must tell absent from 0 has to ask has_u64_value first, as execute does.
std::uint64_t u64_or_zero(const handle_base &h, std::uint32_t id) {
    std::uint64_t value = 0;
    h.read_u64_value(id, &value);
    return value;
}

}  // namespace

// Codes start at 1, which keeps 0 free for a value that is neither type. Such a value is not
// refused by the setter; it reaches the driver as code 0.
std::uint32_t vsu_type_code(std::uint64_t vsu_type) {
    switch (vsu_type) {
        case 0:
            return 1;
        case 1:
            return 2;
        default:
            return 0;
    }
}

vsu_factory_handle::vsu_factory_handle(kiv_handle *device) : device_(device) {
    device_->set_internal_access(true);
    std::uint32_t size = 0;
    // Both the load and the read must succeed. Otherwise parameter 400 stays unset,
    // set_u32_attribute refuses every value for it, and execute ends with missing_requirement. The
    // failure itself is not reported, as a constructor has no error to hand back.
    if (device_->ensure_attribute_loaded(ZARN_FIELD_SECTOR_SIZE_BYTES, nullptr) == 0 &&
        device_->read_u32_value(ZARN_FIELD_SECTOR_SIZE_BYTES, &size)) {
        sector_size_ = size;
        card_has_sector_size_ = true;
        write_u32_value(ZARN_FIELD_VSU_FACTORY_SECTOR_SIZE_BYTES, size);
    }
    // These defaults count as set values, so execute finds them present even when the caller never
    // touches them. The logical sector count and the VSU type get no default and stay missing
    // until set.
    write_u64_value(ZARN_FIELD_VSU_FACTORY_MINIMUM_USABLE_SECTOR_COUNT, 0);
    write_u64_value(ZARN_FIELD_VSU_FACTORY_MAXIMUM_USABLE_SECTOR_COUNT, 0);
    write_bool_value(ZARN_FIELD_VSU_FACTORY_REQUIRES_CLEAN_ADDRESS_SPACE, 0);
    // The parameters exist only in this handle, so their group is marked as loaded once the
    // defaults are in place.
    set_group_loaded(parameters_group, true);
}

// The device copy belongs to the factory and goes away with it. zarn_destroy takes the address of
// a handle pointer, hence the local variable.
vsu_factory_handle::~vsu_factory_handle() {
    zarn_handle_t *device = to_opaque(device_);
    zarn_destroy(&device, nullptr);
}

qim_error_code_t vsu_factory_handle::set_bool_attribute(std::uint32_t id, std::uint8_t value,
                                                        qim_error_t *err) {
    if (id != ZARN_FIELD_VSU_FACTORY_REQUIRES_CLEAN_ADDRESS_SPACE) {
        return set_error_plain(err::attribute_not_settable, err);
    }
    write_bool_value(id, value);
    return 0;
}

qim_error_code_t vsu_factory_handle::set_u32_attribute(std::uint32_t id, std::uint32_t value,
                                                       qim_error_t *err) {
    if (id != ZARN_FIELD_VSU_FACTORY_SECTOR_SIZE_BYTES) {
        return set_error_plain(err::attribute_not_settable, err);
    }
    // The flag is tested apart from the size because sector_size_ is 0 when the card reported
    // none; without it, a caller passing 0 would be accepted.
    if (!card_has_sector_size_ || value != sector_size_) {
        return set_error_plain(err::invalid_sector_size, err);
    }
    write_u32_value(id, value);
    return 0;
}

qim_error_code_t vsu_factory_handle::set_u64_attribute(std::uint32_t id, std::uint64_t value,
                                                       qim_error_t *err) {
    switch (id) {
        case ZARN_FIELD_VSU_FACTORY_LOGICAL_SECTOR_COUNT:
        case ZARN_FIELD_VSU_FACTORY_MAXIMUM_USABLE_SECTOR_COUNT:
        case ZARN_FIELD_VSU_FACTORY_MINIMUM_USABLE_SECTOR_COUNT:
        case ZARN_FIELD_VSU_FACTORY_VSU_TYPE:
            write_u64_value(id, value);
            return 0;
        default:
            return set_error_plain(err::attribute_not_settable, err);
    }
}

qim_error_code_t vsu_factory_handle::set_string_attribute(std::uint32_t id, const char *value,
                                                          qim_error_t *err) {
    if (id != ZARN_FIELD_VSU_FACTORY_PERSISTENT_UID) {
        return set_error_plain(err::attribute_not_settable, err);
    }
    // Null is tested before strlen reads the text. Only the length is checked here: a short text
    // such as "abc" is stored and fails later, when fill_record parses it.
    if (value == nullptr || std::strlen(value) > vsu_uid_text_length) {
        return set_error_plain(err::invalid_input, err);
    }
    // The limit passed on is 37, which leaves room for the terminating zero after 36 characters.
    write_string_value(id, value, vsu_uid_text_length + 1);
    return 0;
}

qim_error_code_t vsu_factory_handle::load_attribute_group(std::uint16_t, qim_error_t *) {
    return 0;
}

bool vsu_factory_handle::fill_record(vsu_create_record &record) const {
    // Clears the reserved bytes and the answer field too, so no stack contents reach the driver.
    std::memset(&record, 0, sizeof record);
    const char *uid = nullptr;
    if (read_string_value(ZARN_FIELD_VSU_FACTORY_PERSISTENT_UID, &uid)) {
        // The stored text is parsed anew for each creation, so repeated calls of execute send the
        // same UUID until the parameter is changed.
        if (os_uuid_parse(uid, record.uuid) != 0) {
            return false;
        }
    } else {
        // Without a text each call gets a fresh UUID. It is not stored in the parameters, so the
        // next execute generates another one.
        os_uuid_generate(record.uuid);
    }
    record.logical_sector_count = u64_or_zero(*this, ZARN_FIELD_VSU_FACTORY_LOGICAL_SECTOR_COUNT);
    record.minimum_usable_sectors =
        u64_or_zero(*this, ZARN_FIELD_VSU_FACTORY_MINIMUM_USABLE_SECTOR_COUNT);
    record.maximum_usable_sectors =
        u64_or_zero(*this, ZARN_FIELD_VSU_FACTORY_MAXIMUM_USABLE_SECTOR_COUNT);
    // The result needs no check: execute has already made sure that the sector size is present,
    // and the field would otherwise stay 0.
    read_u32_value(ZARN_FIELD_VSU_FACTORY_SECTOR_SIZE_BYTES, &record.sector_size);
    record.type_code = vsu_type_code(u64_or_zero(*this, ZARN_FIELD_VSU_FACTORY_VSU_TYPE));
    read_bool_value(ZARN_FIELD_VSU_FACTORY_REQUIRES_CLEAN_ADDRESS_SPACE,
                    &record.requires_clean_space);
    return true;
}

qim_error_code_t vsu_factory_handle::execute(zarn_handle_t **out, qim_error_t *err) {
    *out = nullptr;
    // A state that cannot be read counts as not attached as well.
    if (device_->require_state(kiv_state_attached, nullptr) != 0) {
        return set_error_plain(err::device_not_attached, err);
    }
    // In practice this catches a missing logical sector count or VSU type, since the constructor
    // has given both usable counts a 0. Presence is what counts, so an explicit 0 passes.
    for (const std::uint32_t id : required_u64) {
        if (!has_u64_value(id)) {
            return set_error_plain(err::missing_requirement, err);
        }
    }
    if (!has_u32_value(ZARN_FIELD_VSU_FACTORY_SECTOR_SIZE_BYTES)) {
        return set_error_plain(err::missing_requirement, err);
    }
    zarn_handle_t *device = to_opaque(device_);
    // The device is opened only after the parameter checks, so the returns above have nothing to
    // close. From here on every path must reach zarn_close below.
    const qim_error_code_t opened = zarn_open(device, err);
    if (opened != 0) {
        return opened;
    }
    vsu_create_record record;
    qim_error_code_t code = 0;
    // The three outcomes exclude each other: a UUID that does not parse sends no request, and a
    // VSU handle is made only after the request succeeded, because the driver fills in vsu_number.
    if (!fill_record(record)) {
        code = set_error_plain(err::invalid_input, err);
    } else if (!uzcd_succeeded(uzcd_vsu_create(device_->device_fd(), &record))) {
        // errno is read straight after the failed request, before another call can change it. EIO
        // replaces a 0, so that a failure is not turned into a success code.
        code = error_from_errno(errno != 0 ? errno : EIO, err);
    } else {
        // Through the export, so that the VSU kind's schema is built like on every creation.
        code = zarn_vsu_create_by_numeric_id(device, record.vsu_number, out, err);
    }
    // Closes after success and failure alike. The null error argument and the ignored result keep
    // a close problem from replacing the outcome of the creation.
    zarn_close(device, nullptr);
    return code;
}

qim_error_code_t vsu_factory_create(handle_base *device, vsu_factory_handle **out,
                                    qim_error_t *err) {
    *out = nullptr;
    // Checked before anything is allocated, so a wrong handle leaves nothing to undo.
    if (as_kiv_handle(device) == nullptr) {
        return set_error_plain(err::invalid_handle, err);
    }
    // The factory gets its own device handle, so switching on internal access and opening or
    // closing it is done on the copy and not on the caller's handle.
    kiv_handle *copy = nullptr;
    const qim_error_code_t copied = kiv_create_by_copy(&copy, err, device);
    if (copied != 0) {
        return copied;
    }
    *out = new (std::nothrow) vsu_factory_handle(copy);
    // When the allocation fails the constructor has not run, so nobody has taken over the copy and
    // it must be destroyed here. After a successful construction the factory's destructor does
    // that.
    if (*out == nullptr) {
        zarn_handle_t *orphan = to_opaque(copy);
        zarn_destroy(&orphan, nullptr);
    }
    // Covers both outcomes: a null *out becomes the out-of-memory error, a valid one gives 0.
    return check_new_handle(*out, err);
}

vsu_factory_handle *as_vsu_factory_handle(handle_base *handle) {
    return dynamic_cast<vsu_factory_handle *>(handle);
}

}  // namespace zarn
