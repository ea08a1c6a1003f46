// handle_base: the attribute store, lazy group loading and the default operations.
#include "zarn/handles/handle_base.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "zarn/core/catalogue.hpp"
#include "zarn/core/error.hpp"
#include "zarn/handles/typed_access.hpp"

namespace zarn {

// Keeps a handle's loaded values in one map per value type, beside a status per attribute group
// that decides whether an access loads or answers from the earlier outcome. An access goes from id
// to group, then to the kind's load_attribute_group, which writes values and records the outcome.
// A second step checks that the value itself arrived, since a group can load with 0 and still lack
// one. Values and statuses have to be dropped together, or a group would count as loaded with
// nothing behind it.
handle_base::~handle_base() = default;

qim_error_code_t handle_base::open(qim_error_t *err) {
    return set_error_plain(err::method_not_supported, err);
}

qim_error_code_t handle_base::close(qim_error_t *err) {
    return set_error_plain(err::method_not_supported, err);
}

bool handle_base::is_open(qim_error_t *err) {
    // The record is what tells "not supported" from "closed", because the return value is false
    // for both.
    set_error_plain(err::method_not_supported, err);
    return false;
}

namespace {

// Shared by the typed setters below, so they refuse with the same text; type_name is virtual and
// names the concrete kind.
qim_error_code_t refuse_setting(const handle_base &handle, std::uint32_t id, qim_error_t *err) {
    return set_error_formatted(err::attribute_not_settable, err, static_cast<unsigned>(id),
                               handle.type_name());
}

}  // namespace

// A kind overrides the setters it supports and passes other ids back to these defaults, as
// host_handle does for its bool attribute.
qim_error_code_t handle_base::set_bool_attribute(std::uint32_t id, std::uint8_t, qim_error_t *err) {
    return refuse_setting(*this, id, err);
}
qim_error_code_t handle_base::set_u16_attribute(std::uint32_t id, std::uint16_t, qim_error_t *err) {
    return refuse_setting(*this, id, err);
}
qim_error_code_t handle_base::set_u32_attribute(std::uint32_t id, std::uint32_t, qim_error_t *err) {
    return refuse_setting(*this, id, err);
}
qim_error_code_t handle_base::set_s64_attribute(std::uint32_t id, std::int64_t, qim_error_t *err) {
    return refuse_setting(*this, id, err);
}
qim_error_code_t handle_base::set_u64_attribute(std::uint32_t id, std::uint64_t, qim_error_t *err) {
    return refuse_setting(*this, id, err);
}
qim_error_code_t handle_base::set_string_attribute(std::uint32_t id, const char *,
                                                   qim_error_t *err) {
    return refuse_setting(*this, id, err);
}
qim_error_code_t handle_base::set_float_attribute(std::uint32_t id, float, qim_error_t *err) {
    return refuse_setting(*this, id, err);
}

// A result of 0 means that the group loaded, not that this attribute has a value;
// check_attribute_available answers that.
qim_error_code_t handle_base::ensure_attribute_loaded(std::uint32_t id, qim_error_t *err) {
    std::uint16_t group = 0;
    qim_error_code_t code = attribute_group_of(id, &group, err);
    if (code != 0) {
        return code;
    }
    auto it = group_status_.find(group);
    // Any stored status ends the call here, 0 as well as a failure, so only a group without a
    // status reaches the loader.
    if (it != group_status_.end()) {
        return set_error_plain(it->second, err);
    }
    return load_attribute_group(group, err);
}

qim_error_code_t handle_base::check_attribute_available(std::uint32_t id, qim_error_t *err) {
    bool present = false;
    // Only the map of the attribute's declared type is searched, so a value written with another
    // type's write function counts as absent. Timestamps live in the s64 map and U8 in the bool
    // map. An unlisted type falls through to not_available. A new value type needs a case both
    // here and in drop_value.
    switch (static_cast<attribute_value_type>(attribute_type(id, err))) {
        case attribute_value_type::U16:
            present = has_u16_value(id);
            break;
        case attribute_value_type::U64:
            present = has_u64_value(id);
            break;
        case attribute_value_type::TIMESTAMP:
            present = has_s64_value(id);
            break;
        case attribute_value_type::STRING:
            present = has_string_value(id);
            break;
        case attribute_value_type::U32:
            present = has_u32_value(id);
            break;
        case attribute_value_type::FLOAT:
            present = has_float_value(id);
            break;
        case attribute_value_type::U8:
            present = has_bool_value(id);
            break;
        default:
            break;
    }
    if (present) {
        return 0;
    }
    return set_error_formatted(err::not_available, err, attribute_name(id));
}

void handle_base::set_internal_access(bool enabled) {
    internal_access_ = enabled;
}

bool handle_base::internal_access() const {
    return internal_access_;
}

bool handle_base::read_string_value(std::uint32_t id, const char **out) const {
    auto it = strings_.find(id);
    if (it == strings_.end()) {
        return false;
    }
    *out = it->second.buffer.get();
    return true;
}

void handle_base::write_string_value(std::uint32_t id, const char *text, std::uint32_t size) {
    auto it = strings_.find(id);
    if (it == strings_.end()) {
        // A size of 0 would leave no room for the terminator: keep an empty text instead.
        str_holder holder;
        holder.size = std::max<std::uint32_t>(size, 1);
        holder.buffer = std::make_unique<char[]>(holder.size);
        // Moving the holder hands over the same heap array, so pointers into the buffer survive
        // later growth of the map.
        it = strings_.emplace(id, std::move(holder)).first;
    }
    str_holder &holder = it->second;
    // Zeroing first makes a null text read as empty and supplies the terminator. The text must not
    // point into this same buffer, since it would be wiped before the copy.
    std::memset(holder.buffer.get(), 0, holder.size);
    if (text != nullptr) {
        // With a size of 8, "abcdefghij" is kept as "abcdefg" and the last byte stays 0; with a
        // size of 1 nothing is copied.
        std::strncpy(holder.buffer.get(), text, holder.size - 1);
    }
}

void handle_base::clear_string_value(std::uint32_t id) {
    auto it = strings_.find(id);
    if (it != strings_.end()) {
        // Index 0 exists because write_string_value never makes a buffer shorter than one byte.
        it->second.buffer[0] = '\0';
    }
}

// The group's status is left alone. Unless the caller also forgets the group, the next access
// answers the old status and the dropped value is not loaded again.
void handle_base::drop_value(std::uint32_t id) {
    switch (static_cast<attribute_value_type>(catalogue_type(id))) {
        case attribute_value_type::U16:
            erase_u16_value(id);
            break;
        case attribute_value_type::U64:
            erase_u64_value(id);
            break;
        case attribute_value_type::TIMESTAMP:
            erase_s64_value(id);
            break;
        case attribute_value_type::STRING:
            clear_string_value(id);
            break;
        case attribute_value_type::U32:
            erase_u32_value(id);
            break;
        case attribute_value_type::FLOAT:
            erase_float_value(id);
            break;
        case attribute_value_type::U8:
            erase_bool_value(id);
            break;
        default:
            break;
    }
}

void handle_base::set_group_loaded(std::uint16_t group, bool loaded) {
    if (loaded) {
        group_status_[group] = 0;
    } else {
        group_status_.erase(group);
    }
}

qim_error_code_t handle_base::record_group_result(std::uint16_t group, qim_error_code_t code,
                                                  qim_error_t *err) {
    // On success the record is not touched. On failure its text becomes the plain message, so a
    // caller with a more detailed record must copy it in afterwards.
    if (code != 0) {
        set_error_plain(code, err);
    }
    group_status_[group] = code;
    return code;
}

qim_error_code_t handle_base::record_group_code(std::uint16_t group, std::uint32_t code,
                                                qim_error_t *err) {
    return record_group_result(group, code, err);
}

qim_error_code_t handle_base::record_group_errno(std::uint16_t group, bool succeeded,
                                                 qim_error_t *err) {
    // errno is read here, so nothing that might change it may run between the failing call and
    // this one. On success it is ignored, because it may hold an older failure.
    return record_group_errno_value(group, succeeded ? 0 : errno, err);
}

qim_error_code_t handle_base::record_group_errno_value(std::uint16_t group, int errnum,
                                                       qim_error_t *err) {
    // error_from_errno receives the record itself, so the status is stored directly;
    // record_group_result would set the record again with the plain message.
    const qim_error_code_t code = error_from_errno(errnum, err);
    group_status_[group] = code;
    return code;
}

qim_error_code_t handle_base::require_attribute(std::uint32_t id, qim_error_t *err) {
    std::uint16_t group = 0;
    qim_error_code_t code = attribute_group_of(id, &group, err);
    if (code != 0) {
        return code;
    }
    // The reason quotes the record's message, which the next step overwrites; keep a copy.
    std::string reason;
    // This points into the record rather than copying it, so the text read below is the one the
    // load or the check has just written.
    const char *message = err != nullptr ? err->message : "";
    // A group that already has a status is not loaded again, even if that status is a failure. The
    // first call after a failing load therefore reports "ioctl failure", and a later one reports
    // that the attribute is not available.
    if (!group_loaded(group) && load_attribute_group(group, err) != 0) {
        reason = std::string("[ioctl failure: ") + message + "]";
    } else if (check_attribute_available(id, err) == 0) {
        return 0;
    } else {
        reason = std::string("[") + message + "]";
    }
    if (err == nullptr) {
        return err::missing_requirement;
    }
    // The added brackets and prefix can make the reason longer than a record's message, so its
    // tail is cut, closing bracket included.
    if (reason.size() > QIM_ERROR_MESSAGE_SIZE - 1) {
        reason.resize(QIM_ERROR_MESSAGE_SIZE - 1);
    }
    return set_error_formatted(err::missing_requirement, err, attribute_name(id), reason.c_str());
}

// Emptied strings still count as present afterwards, so only the cleared group status makes the
// next access load them again. The internal-access flag survives, being a setting of the handle
// and not a loaded value.
void handle_base::clear_attribute_store() {
    for (auto &entry : strings_) {
        entry.second.buffer[0] = '\0';
    }
    u8_.clear();
    u16_.clear();
    u32_.clear();
    u64_.clear();
    s64_.clear();
    float_.clear();
    group_status_.clear();
}

}  // namespace zarn
