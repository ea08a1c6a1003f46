/*
 * handle_base: the typed attribute store and the lazy, group-wise loading of attributes.
 *
 * Every handle keeps one cache per value type (keyed by attribute id), the load status of
 * each attribute group (keyed by group number) and the internal-access flag. A kind fills
 * the store from its load_attribute_group and records the group's outcome with one of the
 * record_group_* helpers; getters go through ensure_attribute_loaded, which loads a group
 * at most once until it is forgotten:
 *
 *   group state: not loaded (no status) --load--> loaded with 0 | loaded with failure
 *                any loaded state --clear_cache / invalidation / forget_group--> not loaded
 *
 * A failed load is not retried until the group is forgotten: every later access answers the
 * stored code with its plain message.
 *
 * Strings: the buffer of a string attribute is allocated on its first store, with the size
 * given then, and never freed or moved before the handle is destroyed, so a text pointer a
 * caller obtained stays valid (its text may change or become empty). Later stores cut the
 * text to that first size.
 *
 * The u8 cache carries the whole byte: flags (0/1) and small numbers such as a PCI bus.
 *
 * The store has no lock: a handle is used by one thread at a time.
 *
 * Virtual slots added here, in this order, after those of openable_handle:
 *   set_bool_attribute, set_u16_attribute, set_u32_attribute, set_s64_attribute,
 *   set_u64_attribute, set_string_attribute, set_float_attribute, load_attribute_group,
 *   ensure_attribute_loaded, type_name, check_attribute_available, attribute_group_of,
 *   set_internal_access, internal_access.
 */
#ifndef ZARN_HANDLES_HANDLE_BASE_HPP
#define ZARN_HANDLES_HANDLE_BASE_HPP

#include <zarn/error.h>
#include <zarn/handle.h>

#include <cstdint>
#include <map>
#include <memory>

#include "zarn/handles/openable_handle.hpp"
#include "zarn/handles/value_cache.hpp"

namespace zarn {

// A string attribute's buffer: `size` bytes owned by the handle, fixed by the first store.
struct str_holder {
    std::uint32_t size = 0;
    std::unique_ptr<char[]> buffer;
};

class handle_base : public openable_handle {
  public:
    handle_base() = default;
    ~handle_base() override;

    // Kinds without open semantics: error 20 ("The object does not support this interface
    // method."); is_open answers false.
    qim_error_code_t open(qim_error_t *err) override;
    qim_error_code_t close(qim_error_t *err) override;
    bool is_open(qim_error_t *err) override;

    // Typed setters. Default: error 5 "Attribute <id> is not settable for object <type>.".
    virtual qim_error_code_t set_bool_attribute(std::uint32_t id, std::uint8_t value,
                                                qim_error_t *err);
    virtual qim_error_code_t set_u16_attribute(std::uint32_t id, std::uint16_t value,
                                               qim_error_t *err);
    virtual qim_error_code_t set_u32_attribute(std::uint32_t id, std::uint32_t value,
                                               qim_error_t *err);
    virtual qim_error_code_t set_s64_attribute(std::uint32_t id, std::int64_t value,
                                               qim_error_t *err);
    virtual qim_error_code_t set_u64_attribute(std::uint32_t id, std::uint64_t value,
                                               qim_error_t *err);
    virtual qim_error_code_t set_string_attribute(std::uint32_t id, const char *value,
                                                  qim_error_t *err);
    virtual qim_error_code_t set_float_attribute(std::uint32_t id, float value, qim_error_t *err);

    // Fetches one group (usually one driver request), writes its values into the store and
    // records the group's status (record_group_*). A loader that records nothing for a
    // failure makes the next access load the group again.
    virtual qim_error_code_t load_attribute_group(std::uint16_t group, qim_error_t *err) = 0;

    // Finds the id's group; answers the stored status (with its plain message) when the
    // group has one, otherwise loads it.
    virtual qim_error_code_t ensure_attribute_loaded(std::uint32_t id, qim_error_t *err);

    // The kind's type name ("kiv", "vsu", ...).
    virtual const char *type_name() const = 0;

    // 0 when the store holds a value for the id (record untouched); otherwise error 17
    // "<display name> is not available.". Presence only: the restricted rule belongs to the
    // kinds' attribute checks. A string counts as present once stored, also when emptied.
    virtual qim_error_code_t check_attribute_available(std::uint32_t id, qim_error_t *err);

    // The kind's schema lookup: the id's attribute group, or error 20 when the kind has no
    // such attribute.
    virtual qim_error_code_t attribute_group_of(std::uint32_t id, std::uint16_t *group,
                                                qim_error_t *err) = 0;

    // When set, restricted attributes answer on this handle whatever the access code.
    virtual void set_internal_access(bool enabled);
    virtual bool internal_access() const;

    // --- The store: typed reads (true + value when present; *out untouched when absent).
    bool read_bool_value(std::uint32_t id, std::uint8_t *out) const { return u8_.read(id, out); }
    bool read_u16_value(std::uint32_t id, std::uint16_t *out) const { return u16_.read(id, out); }
    bool read_u32_value(std::uint32_t id, std::uint32_t *out) const { return u32_.read(id, out); }
    bool read_s64_value(std::uint32_t id, std::int64_t *out) const { return s64_.read(id, out); }
    bool read_u64_value(std::uint32_t id, std::uint64_t *out) const { return u64_.read(id, out); }
    bool read_float_value(std::uint32_t id, float *out) const { return float_.read(id, out); }
    // *out points to the handle's own buffer.
    bool read_string_value(std::uint32_t id, const char **out) const;

    // Typed writes: insert or overwrite.
    void write_bool_value(std::uint32_t id, std::uint8_t value) { u8_.write(id, value); }
    void write_u16_value(std::uint32_t id, std::uint16_t value) { u16_.write(id, value); }
    void write_u32_value(std::uint32_t id, std::uint32_t value) { u32_.write(id, value); }
    void write_s64_value(std::uint32_t id, std::int64_t value) { s64_.write(id, value); }
    void write_u64_value(std::uint32_t id, std::uint64_t value) { u64_.write(id, value); }
    void write_float_value(std::uint32_t id, float value) { float_.write(id, value); }
    // The first store of an id fixes its buffer at `size` bytes (0 counts as 1); every store
    // zero-fills the buffer and copies at most size - 1 characters, so the text always ends
    // within it. `text` may be null (stored as empty).
    void write_string_value(std::uint32_t id, const char *text, std::uint32_t size);

    bool has_bool_value(std::uint32_t id) const { return u8_.has(id); }
    bool has_u16_value(std::uint32_t id) const { return u16_.has(id); }
    bool has_u32_value(std::uint32_t id) const { return u32_.has(id); }
    bool has_s64_value(std::uint32_t id) const { return s64_.has(id); }
    bool has_u64_value(std::uint32_t id) const { return u64_.has(id); }
    bool has_float_value(std::uint32_t id) const { return float_.has(id); }
    bool has_string_value(std::uint32_t id) const { return strings_.count(id) != 0; }

    void erase_bool_value(std::uint32_t id) { u8_.erase(id); }
    void erase_u16_value(std::uint32_t id) { u16_.erase(id); }
    void erase_u32_value(std::uint32_t id) { u32_.erase(id); }
    void erase_s64_value(std::uint32_t id) { s64_.erase(id); }
    void erase_u64_value(std::uint32_t id) { u64_.erase(id); }
    void erase_float_value(std::uint32_t id) { float_.erase(id); }
    // Empties the text; entry, size and buffer stay (the attribute stays present).
    void clear_string_value(std::uint32_t id);

    // Drops the cached value of `id` by its catalogue type (strings are emptied, not
    // removed). Used by the group invalidation of the per-kind blocks.
    void drop_value(std::uint32_t id);

    // --- Group status.
    bool group_loaded(std::uint16_t group) const { return group_status_.count(group) != 0; }
    // true: status 0 (insert or overwrite); false: the status is removed.
    void set_group_loaded(std::uint16_t group, bool loaded);
    void forget_group(std::uint16_t group) { group_status_.erase(group); }
    // Stores `code` as the group's status; a non-zero code is also set in the record
    // (plain message). Returns the code.
    qim_error_code_t record_group_result(std::uint16_t group, qim_error_code_t code,
                                         qim_error_t *err);
    qim_error_code_t record_group_code(std::uint16_t group, std::uint32_t code, qim_error_t *err);
    // Status 0 when `succeeded`, otherwise the SDK code of the current errno.
    qim_error_code_t record_group_errno(std::uint16_t group, bool succeeded, qim_error_t *err);
    // Status 0 for `errnum` 0, otherwise the SDK code of `errnum` (either sign): for loaders
    // that hold the failure's number themselves, so errno need not carry it.
    qim_error_code_t record_group_errno_value(std::uint16_t group, int errnum, qim_error_t *err);

    // 0 when the attribute's value is present after loading its group; otherwise error 12
    // "Missing <name> required to perform function. [<reason>].", the reason being
    // "ioctl failure: <load message>" or the 17 message of the attribute.
    qim_error_code_t require_attribute(std::uint32_t id, qim_error_t *err);

  protected:
    // The body of cachable_handle::clear_cache: empties every text (entries stay), drops all
    // other values and every group status.
    void clear_attribute_store();

  private:
    value_cache<std::uint8_t> u8_;
    value_cache<std::uint16_t> u16_;
    value_cache<std::uint32_t> u32_;
    value_cache<std::int64_t> s64_;
    value_cache<std::uint64_t> u64_;
    value_cache<float> float_;
    std::map<std::uint32_t, str_holder> strings_;
    std::map<std::uint16_t, qim_error_code_t> group_status_;
    bool internal_access_ = false;
};

// The opaque pointer a caller holds is the handle object itself.
inline handle_base *handle_from_opaque(zarn_handle_t *handle) {
    return reinterpret_cast<handle_base *>(handle);
}
inline zarn_handle_t *to_opaque(handle_base *handle) {
    return reinterpret_cast<zarn_handle_t *>(handle);
}

}  // namespace zarn

#endif
