/*
 * One typed value cache of the attribute store: attribute id -> value of one type.
 * A value is "present" exactly when its id has an entry. handle_base holds six of these
 * (u8, u16, u32, s64, u64, float); strings live in a cache of their own because their
 * buffers must never move (see handle_base).
 */
#ifndef ZARN_HANDLES_VALUE_CACHE_HPP
#define ZARN_HANDLES_VALUE_CACHE_HPP

#include <cstdint>
#include <map>

namespace zarn {

template <typename T>
class value_cache {
  public:
    // True and *out written when present; false and *out untouched when absent.
    bool read(std::uint32_t id, T *out) const {
        auto it = values_.find(id);
        if (it == values_.end()) {
            return false;
        }
        *out = it->second;
        return true;
    }
    void write(std::uint32_t id, T value) { values_[id] = value; }
    bool has(std::uint32_t id) const { return values_.count(id) != 0; }
    void erase(std::uint32_t id) { values_.erase(id); }
    void clear() { values_.clear(); }

  private:
    std::map<std::uint32_t, T> values_;
};

}  // namespace zarn

#endif
