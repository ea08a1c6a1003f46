// zarn::kiv_handle: construction, the nested open, channel, channel lock and register
// mapping, require_state, the LEB selection, the attribute setters, the cache clear and the
// destructor (see kiv_handle.hpp). The group loaders are in kiv_groups.cpp and
// kiv_group_loaders.cpp, creation and iteration in kiv_handle_create.cpp.
#include "zarn/handles/kiv_handle.hpp"

#include <zarn/fields.h>
#include <zarn/handle_types.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "qim/driver/uzcd_requests.hpp"
#include "zarn/core/error.hpp"
#include "zarn/handles/kind_blocks.hpp"
#include "zarn/handles/kiv_group_decoders.hpp"
#include "zarn/handles/kiv_group_records.hpp"
#include "zarn/handles/kiv_groups.hpp"
#include "zarn/handles/kiv_handle_prealloc.hpp"
#include "zarn/handles/thread_helpers.hpp"

namespace zarn {

// index_ keeps its default 0 here, so made_by_name_ is what makes open() use the path instead of
// the node at index 0.
kiv_handle::kiv_handle(const char *path) : path_(path), made_by_name_(true), locator_(path) {
    init_common();
}

// The locator is the node prefix followed by the decimal index, so index 3 ends in "3". path_
// stays empty, and open() goes by index_ because made_by_name_ is false.
kiv_handle::kiv_handle(std::uint32_t index)
    : index_(index), locator_(std::string(uzcd_node_prefix) + std::to_string(index)) {
    init_common();
}

// Both constructors end here, after their members have values. Selecting LEB 0 gives a new handle
// a readable selected_leb before any setter ran.
void kiv_handle::init_common() {
    ensure_prealloc_sema();
    select_leb(0, nullptr);
}

// Resources go from the inside out, since each inner one still uses the outer. With a lock count
// of 2 and a channel count of 3, the lock count is set to 1 and dropped, which takes the channel
// count to 2; that is set to 1 and dropped in turn, giving back its open of the node. A count of 0
// makes each step do nothing.
kiv_handle::~kiv_handle() {
    free_derived_tables();
    // Each resource is released once, whatever its nesting count.
    if (channel_lock_count_ > 1) {
        channel_lock_count_ = 1;
    }
    unlock_channel(nullptr);
    if (channel_count_ > 1) {
        channel_count_ = 1;
    }
    release_channel(nullptr);
    if (register_map_count_ > 0) {
        csr_unmap(register_context_);
        delete register_context_;
        register_context_ = nullptr;
        register_map_count_ = 0;
        // The mapping's open of the node is dropped with the node below.
    }
    if (open_count_ > 1) {
        open_count_ = 1;
    }
    close(nullptr);
}

// The table comes from malloc and the set from new, so each needs its own release. Resetting both
// to null lets clear_cache() and later the destructor run this without releasing anything twice.
void kiv_handle::free_derived_tables() {
    std::free(leb_erase_counts_);
    leb_erase_counts_ = nullptr;
    delete removed_lebs_;
    removed_lebs_ = nullptr;
}

// The old table is freed before the new pointer is stored, so the table already held must not be
// passed in again. Null just drops it.
void kiv_handle::set_leb_erase_counts(std::uint32_t *table) {
    std::free(leb_erase_counts_);
    leb_erase_counts_ = table;
}

void kiv_handle::set_removed_lebs(std::set<std::uint32_t> *lebs) {
    delete removed_lebs_;
    removed_lebs_ = lebs;
}

// The text belongs to the handle and lives as long as it does; callers must not free it.
const char *kiv_handle::device_locator() const {
    return locator_.c_str();
}

// ---- Nested open ------------------------------------------------------------------------

qim_error_code_t kiv_handle::open(qim_error_t *err) {
    // Only the step from 0 to 1 reaches the driver; deeper opens just count and cannot fail.
    if (open_count_ > 0) {
        ++open_count_;
        return 0;
    }
    int error = 0;
    uzcd_device *device =
        made_by_name_ ? uzcd_open_r(path_.c_str(), &error) : uzcd_open_index_r(index_, &error);
    if (device == nullptr) {
        // A driver of another version (error 0) counts as no device at all.
        return set_error_plain(error == EACCES ? err::permission_denied : err::device_not_found,
                               err);
    }
    // Pointer and count are set together and only on success, so a failed open leaves the handle
    // closed and needs no matching close().
    device_ = device;
    open_count_ = 1;
    return 0;
}

qim_error_code_t kiv_handle::close(qim_error_t * /*err*/) {
    // An extra close is harmless: the count stays at 0 instead of wrapping round to 65535.
    if (open_count_ == 0) {
        return 0;
    }
    if (--open_count_ == 0 && device_ != nullptr) {
        // A failed system close still released the node: it is never closed twice.
        uzcd_close_r(device_, nullptr);
        device_ = nullptr;
    }
    return 0;
}

bool kiv_handle::is_open(qim_error_t * /*err*/) {
    return open_count_ > 0;
}

// ---- Channel object and channel lock ------------------------------------------------------

qim_error_code_t kiv_handle::open_channel(qim_error_t *err) {
    if (channel_count_ > 0) {
        ++channel_count_;
        return 0;
    }
    // The channel object takes one open of the node however often it is nested: five calls give a
    // channel count of 5 but add 1 to open_count_. The node has to be open first because the
    // channel is made on device_.
    const qim_error_code_t opened = open(err);
    if (opened != 0) {
        return opened;
    }
    uzcd_channel *channel = uzcd_channel_open(device_, 0);
    if (channel == nullptr) {
        // Gives back the open taken above, so a failed call leaves both counts as they were.
        close(nullptr);
        return set_error_plain(err::communication_failed, err);
    }
    channel_ = channel;
    channel_count_ = 1;
    return 0;
}

qim_error_code_t kiv_handle::release_channel(qim_error_t * /*err*/) {
    if (channel_count_ == 0) {
        return 0;
    }
    if (--channel_count_ == 0) {
        if (channel_ != nullptr && uzcd_channel_close(channel_) == 0) {
            channel_ = nullptr;
        }
        // Comes after the channel is closed, because this may be the last open and would take the
        // node away from under it. It runs whatever the channel's close answered, which keeps the
        // counts paired.
        close(nullptr);
    }
    return 0;
}

// The driver is asked for the lock only at the outermost level. That level also takes one channel
// use, which unlock_channel() gives back when the count returns to 0.
qim_error_code_t kiv_handle::lock_channel(qim_error_t *err) {
    if (channel_lock_count_ > 0) {
        ++channel_lock_count_;
        return 0;
    }
    const qim_error_code_t opened = open_channel(err);
    if (opened != 0) {
        return opened;
    }
    if (!uzcd_succeeded(uzcd_channel_lock(channel_))) {
        release_channel(nullptr);
        return set_error_plain(err::channel_lock_failed, err);
    }
    channel_lock_count_ = 1;
    return 0;
}

qim_error_code_t kiv_handle::unlock_channel(qim_error_t * /*err*/) {
    if (channel_lock_count_ == 0) {
        return 0;
    }
    if (--channel_lock_count_ == 0) {
        // The lock is dropped while its channel still exists; releasing the channel first could
        // close the object this call needs.
        uzcd_channel_unlock(channel_);
        release_channel(nullptr);
    }
    return 0;
}

// ---- Register mapping -----------------------------------------------------------------------

qim_error_code_t kiv_handle::map_registers(qim_error_t *err) {
    if (register_map_count_ > 0) {
        ++register_map_count_;
        return 0;
    }
    const qim_error_code_t opened = open(err);
    if (opened != 0) {
        return opened;
    }
    // The nothrow form turns a lack of memory into a null pointer, so the open taken above can be
    // given back and an error code answered instead of an exception.
    auto *context = new (std::nothrow) csr_context{};
    if (context == nullptr) {
        close(nullptr);
        return set_error_plain(err::out_of_memory, err);
    }
    if (csr_init_by_device(device_, context) != 0) {
        // Taken before anything else can change errno.
        const int error = errno;
        delete context;
        close(nullptr);
        return set_error_plain(error == EINVAL ? err::device_busy : err::internal_failure, err);
    }
    // From here the handle owns the context, and it holds one open of the node until the outermost
    // unmap.
    register_context_ = context;
    register_map_count_ = 1;
    return 0;
}

// Null unless the registers are mapped. The context stays the handle's and is deleted by the last
// unmap_registers(), so callers must not keep it beyond their own mapping.
csr_context *kiv_handle::register_context() {
    return register_context_;
}

qim_error_code_t kiv_handle::unmap_registers(qim_error_t * /*err*/) {
    if (register_map_count_ == 0) {
        return 0;
    }
    if (--register_map_count_ == 0) {
        csr_unmap(register_context_);
        delete register_context_;
        register_context_ = nullptr;
        close(nullptr);
    }
    return 0;
}

// ---- State, LEB selection, cache ------------------------------------------------------------

qim_error_code_t kiv_handle::require_state(std::uint64_t state, qim_error_t *err) {
    // The status is read anew at every call, whatever is cached.
    const bool loaded = load_attribute_group(kiv_group_state, nullptr) == 0;
    std::uint64_t current = 0;
    // A load that answers 0 is not enough: the field must also be available, be readable and hold
    // the wanted value. Every failure ends in the same code, and the null records keep the inner
    // errors out of the caller's record.
    if (!loaded || check_attribute_available(ZARN_FIELD_KIV_STATE, nullptr) != 0 ||
        !read_u64_value(ZARN_FIELD_KIV_STATE, &current) || current != state) {
        return set_error_plain(err::invalid_device_state, err);
    }
    return 0;
}

// The number is stored without a range check. The dependent groups are dropped before the new
// number is recorded, because kiv_group_selected_leb is itself among them; in the other order the
// fresh status would be lost. After choosing 7 over 5, selected_leb reads 7 and nothing loaded for
// LEB 5 remains.
qim_error_code_t kiv_handle::select_leb(std::uint32_t leb, qim_error_t *err) {
    selected_leb_ = leb;
    zarn_handle_t *self = to_opaque(this);
    for (const std::uint16_t group :
         {kiv_group_selected_leb, kiv_group_selected_leb_bad, kiv_group_selected_leb_erase_count,
          kiv_group_selected_leb_retired}) {
        kiv_invalidate_group(self, group, nullptr);
    }
    record_group_code(kiv_group_selected_leb, 0, err);
    put<ZARN_FIELD_SELECTED_LEB>(*this, leb);
    return 0;
}

qim_error_code_t kiv_handle::clear_cache(qim_error_t *err) {
    const qim_error_code_t cleared = kiv_base_handle::clear_cache(err);
    // Runs even if the base class reported a failure, so the derived tables never outlive a clear;
    // the base's code is still what the caller gets.
    free_derived_tables();
    return cleared;
}

// ---- Setters --------------------------------------------------------------------------------

qim_error_code_t kiv_handle::set_bool_attribute(std::uint32_t id, std::uint8_t value,
                                                qim_error_t *err) {
    // The setters below send requests on device_fd(), which is -1 while the node is closed. This
    // open is paired with the close after the switch, which each case reaches by break, not by
    // return.
    const qim_error_code_t opened = open(err);
    if (opened != 0) {
        return opened;
    }
    qim_error_code_t result;
    switch (id) {
        case ZARN_FIELD_BEACON_STATE:
            result = set_beacon(value != 0, err);
            break;
        case ZARN_FIELD_LIFETIME_EXT_ENABLED:
            result = set_lifetime_ext_enabled(value != 0, err);
            break;
        case ZARN_FIELD_PREALLOC_ENABLED:
            result = set_prealloc_enabled(value != 0, err);
            break;
        default:
            result = handle_base::set_bool_attribute(id, value, err);
            break;
    }
    close(nullptr);
    return result;
}

qim_error_code_t kiv_handle::set_u32_attribute(std::uint32_t id, std::uint32_t value,
                                               qim_error_t *err) {
    const qim_error_code_t opened = open(err);
    if (opened != 0) {
        return opened;
    }
    // Through this path even selecting an LEB needs a node that opens, while a direct select_leb()
    // call does not.
    const qim_error_code_t result = id == ZARN_FIELD_SELECTED_LEB
                                        ? select_leb(value, err)
                                        : handle_base::set_u32_attribute(id, value, err);
    close(nullptr);
    return result;
}

qim_error_code_t kiv_handle::set_s64_attribute(std::uint32_t id, std::int64_t value,
                                               qim_error_t *err) {
    const qim_error_code_t opened = open(err);
    if (opened != 0) {
        return opened;
    }
    const qim_error_code_t result = id == ZARN_FIELD_LIFETIME_EXT_TARGET_DATE
                                        ? set_lifetime_ext_target_date(value, err)
                                        : handle_base::set_s64_attribute(id, value, err);
    close(nullptr);
    return result;
}

qim_error_code_t kiv_handle::set_beacon(bool on, qim_error_t *err) {
    const int result = on ? uzcd_beacon_on(device_fd()) : uzcd_beacon_off(device_fd());
    if (uzcd_succeeded(result)) {
        // Stored only once the driver accepted the change, so a refused request leaves the cached
        // state alone.
        put<ZARN_FIELD_BEACON_STATE>(*this, on ? 1 : 0);
    }
    return error_from_errno_if_failed(uzcd_succeeded(result), err);
}

namespace {

// Flag and date travel in one record, so a caller changing one of them must pass the current value
// of the other or it is overwritten.
qim_error_code_t send_lifetime_ext(int fd, bool enable, std::int64_t date, qim_error_t *err) {
    kiv_lifetime_ext_record record{};
    record.flag = enable ? 1 : 0;
    record.target_date = date;
    return error_from_errno_if_failed(uzcd_succeeded(uzcd_lifetime_ext_set(fd, &record)), err);
}

}  // namespace

// Needs the current target date, since the request carries it along: with a date of 1000, turning
// the mode on sends flag 1 and date 1000.
qim_error_code_t kiv_handle::set_lifetime_ext_enabled(bool on, qim_error_t *err) {
    qim_error_code_t code = require_attribute(ZARN_FIELD_LIFETIME_EXT_TARGET_DATE, err);
    if (code != 0) {
        return code;
    }
    const std::uint32_t allow =
        on ? ZARN_FIELD_LIFETIME_EXT_ALLOW_ENABLE : ZARN_FIELD_LIFETIME_EXT_ALLOW_DISABLE;
    code = require_attribute(allow, err);
    if (code != 0) {
        return code;
    }
    // Starting from 0 makes a value that cannot be read count as not allowed.
    std::uint8_t allowed = 0;
    read_bool_value(allow, &allowed);
    if (allowed == 0) {
        return set_error_plain(err::operation_not_supported, err);
    }
    std::int64_t date = 0;
    read_s64_value(ZARN_FIELD_LIFETIME_EXT_TARGET_DATE, &date);
    code = send_lifetime_ext(device_fd(), on, date, err);
    if (code == 0) {
        // Drops the cached group instead of patching it, so the next access asks the driver for
        // what it really holds.
        forget_group(kiv_group_lifetime_ext);
    }
    return code;
}

// The mirror of set_lifetime_ext_enabled(): the flag is read and sent back unchanged with the new
// date. While the mode is off, the date is sent with flag 0 and does not turn it on.
qim_error_code_t kiv_handle::set_lifetime_ext_target_date(std::int64_t date, qim_error_t *err) {
    qim_error_code_t code = require_attribute(ZARN_FIELD_LIFETIME_EXT_ENABLED, err);
    if (code != 0) {
        return code;
    }
    std::uint8_t enabled = 0;
    read_bool_value(ZARN_FIELD_LIFETIME_EXT_ENABLED, &enabled);
    code = send_lifetime_ext(device_fd(), enabled != 0, date, err);
    if (code == 0) {
        forget_group(kiv_group_lifetime_ext);
    }
    return code;
}

// Changes one card's entry in a list shared by all cards, so reading, editing and writing back
// happen under one semaphore; two interleaved callers could otherwise lose an entry. If the list
// holds cards A and B, turning on C writes all three back.
qim_error_code_t kiv_handle::set_prealloc_enabled(bool on, qim_error_t *err) {
    const qim_error_code_t waited =
        thread_helpers::wait(prealloc_sema_slot(), prealloc_sema_created(), err);
    // Returns before the guard below exists, so a wait that failed does not post a semaphore it
    // never took.
    if (waited != 0) {
        return waited;
    }
    // From here every exit posts the semaphore, an exception (no memory for the list) too,
    // so the next caller does not wait forever.
    struct post_on_exit {
        post_on_exit() = default;
        post_on_exit(const post_on_exit &) = delete;
        post_on_exit &operator=(const post_on_exit &) = delete;
        ~post_on_exit() { thread_helpers::post(prealloc_sema_slot(), nullptr); }
    } const posted;
    const qim_error_code_t required = require_attribute(ZARN_FIELD_SERIAL_NUMBER, err);
    if (required != 0) {
        return required;
    }
    const char *serial_text = "";
    read_string_value(ZARN_FIELD_SERIAL_NUMBER, &serial_text);
    const std::string serial = serial_text;
    // A serial number that is not one plain item would change other cards' entries.
    if (on && !serial_listable(serial)) {
        return set_error_plain(err::invalid_input, err);
    }
    std::string list;
    const int read = read_prealloc_list(device_fd(), &list);
    if (read != 0) {
        return error_from_errno(read, err);
    }
    const bool listed = serial_in_list(serial, list);
    // Nothing to change: on with the serial already listed, or off with it absent. The driver's
    // list is not written then.
    if (on == listed) {
        return 0;
    }
    if (on) {
        list = list_with_serial(list, serial);
        // A longer list would be cut mid-entry in the driver and the options file.
        if (!prealloc_list_fits(list)) {
            return set_error_plain(err::invalid_input, err);
        }
    } else {
        remove_serial_from_list(list, serial);
    }
    const int written = write_prealloc_list(device_fd(), list);
    if (written != 0) {
        return error_from_errno(written, err);
    }
    put<ZARN_FIELD_PREALLOC_ENABLED>(*this, on ? 1 : 0);
    return 0;
}

}  // namespace zarn
