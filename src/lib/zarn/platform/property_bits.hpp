/*
 * The fetched and available property bits of every platform object, and the group loader
 * that fills a handle's attribute group from them.
 *
 * A platform object starts with two 32-bit masks, fetched_properties and
 * available_properties; bit (1 << id) stands for property id. A fetched bit means a load of
 * that property was attempted and is not repeated; an available bit means its value field
 * holds a value. The group loader sets the fetched bit after each load attempt; a back end
 * that fills several properties in one pass sets both bits itself.
 *
 * Group result rule: the loader keeps one local record that starts at success and is handed
 * to every load. After the first property the result is the record's code; after each later
 * property a non-zero result is replaced by the record's code, a zero result stays zero. So a
 * group fails only when its first property left an error and no later attempt left the
 * record at success; it then reports the code of the last attempt. A property already
 * fetched is not loaded again and leaves the record as it was.
 */
#ifndef ZARN_PLATFORM_PROPERTY_BITS_HPP
#define ZARN_PLATFORM_PROPERTY_BITS_HPP

#include <zarn/error.h>

#include <cstdint>
#include <cstring>

namespace zarn {

inline constexpr std::uint32_t property_bit(std::uint32_t id) {
    return id < 32 ? (UINT32_C(1) << id) : 0;
}

template <typename Platform>
bool property_fetched(const Platform &platform, std::uint32_t id) {
    return (platform.fetched_properties & property_bit(id)) != 0;
}

template <typename Platform>
bool property_available(const Platform &platform, std::uint32_t id) {
    return (platform.available_properties & property_bit(id)) != 0;
}

// For back ends: the property's field now holds a value (both bits).
template <typename Platform>
void mark_property_filled(Platform &platform, std::uint32_t id) {
    platform.fetched_properties |= property_bit(id);
    platform.available_properties |= property_bit(id);
}

// Both masks cleared: every property loads again on its next use.
template <typename Platform>
void clear_property_bits(Platform &platform) {
    platform.fetched_properties = 0;
    platform.available_properties = 0;
}

template <typename Platform>
class property_group_loader {
  public:
    explicit property_group_loader(Platform &platform) : platform_(platform) {
        std::memset(&local_, 0, sizeof local_);
    }

    // Loads property `id` unless it was fetched, then calls store(platform) when the property
    // is available, and applies the group result rule.
    template <typename Store>
    void property(std::uint32_t id, Store &&store) {
        if (!property_fetched(platform_, id)) {
            platform_.load_property(id, &local_);
            platform_.fetched_properties |= property_bit(id);
        }
        if (property_available(platform_, id)) {
            store(platform_);
        }
        if (first_) {
            result_ = local_.code;
            first_ = false;
        } else if (result_ != 0) {
            result_ = local_.code;
        }
    }

    qim_error_code_t result() const { return result_; }
    // The record of the last load attempt: a failing group's code with the back end's own
    // text (the group's result equals its code whenever the result is not zero).
    const qim_error_t &record() const { return local_; }

  private:
    Platform &platform_;
    qim_error_t local_;
    bool first_ = true;
    qim_error_code_t result_ = 0;
};

}  // namespace zarn

#endif
