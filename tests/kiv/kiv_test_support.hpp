// Shared helpers of the device kind's tests: records built byte by byte at the offsets the
// driver uses (so a wrong struct layout shows), and typed reads of a handle's store.
#pragma once

#include <gtest/gtest.h>
#include <zarn/fields.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "zarn/handles/handle_base.hpp"

namespace kiv_test {

// A record image: little-endian fields written at byte offsets.
class record_bytes {
  public:
    explicit record_bytes(std::size_t size) : bytes_(size, 0) {}

    record_bytes &u8(std::size_t offset, std::uint8_t value) { return put(offset, value, 1); }
    record_bytes &u16(std::size_t offset, std::uint16_t value) { return put(offset, value, 2); }
    record_bytes &u32(std::size_t offset, std::uint32_t value) { return put(offset, value, 4); }
    record_bytes &u64(std::size_t offset, std::uint64_t value) { return put(offset, value, 8); }
    record_bytes &text(std::size_t offset, const char *value) {
        std::memcpy(bytes_.data() + offset, value, std::strlen(value));
        return *this;
    }
    record_bytes &raw(std::size_t offset, const std::vector<std::uint8_t> &value) {
        std::memcpy(bytes_.data() + offset, value.data(), value.size());
        return *this;
    }

    // The image as the library's record type; the size must match exactly.
    template <typename Record>
    Record as() const {
        static_assert(std::is_trivially_copyable_v<Record>);
        Record record;
        EXPECT_EQ(sizeof record, bytes_.size());
        std::memcpy(&record, bytes_.data(), sizeof record);
        return record;
    }

  private:
    record_bytes &put(std::size_t offset, std::uint64_t value, std::size_t width) {
        for (std::size_t i = 0; i < width; ++i) {
            bytes_.at(offset + i) = static_cast<std::uint8_t>(value >> (8 * i));
        }
        return *this;
    }
    std::vector<std::uint8_t> bytes_;
};

// A bare store of the device kind's shape: the decoders write into it, nothing loads.
class store : public zarn::handle_base {
  public:
    std::uint64_t type_id() const override { return 11; }
    qim_error_code_t load_attribute_group(std::uint16_t, qim_error_t *) override { return 0; }
    const char *type_name() const override { return "kiv"; }
    qim_error_code_t attribute_group_of(std::uint32_t, std::uint16_t *group,
                                        qim_error_t *) override {
        *group = 1;
        return 0;
    }
};

// Typed reads: the value, or nothing when the store holds none.
inline std::optional<std::uint64_t> u64(const zarn::handle_base &s, std::uint32_t id) {
    std::uint64_t v = 0;
    return s.read_u64_value(id, &v) ? std::optional(v) : std::nullopt;
}
inline std::optional<std::uint32_t> u32(const zarn::handle_base &s, std::uint32_t id) {
    std::uint32_t v = 0;
    return s.read_u32_value(id, &v) ? std::optional(v) : std::nullopt;
}
inline std::optional<std::uint16_t> u16(const zarn::handle_base &s, std::uint32_t id) {
    std::uint16_t v = 0;
    return s.read_u16_value(id, &v) ? std::optional(v) : std::nullopt;
}
inline std::optional<std::uint8_t> u8(const zarn::handle_base &s, std::uint32_t id) {
    std::uint8_t v = 0;
    return s.read_bool_value(id, &v) ? std::optional(v) : std::nullopt;
}
inline std::optional<std::int64_t> s64(const zarn::handle_base &s, std::uint32_t id) {
    std::int64_t v = 0;
    return s.read_s64_value(id, &v) ? std::optional(v) : std::nullopt;
}
inline std::optional<float> f32(const zarn::handle_base &s, std::uint32_t id) {
    float v = 0;
    return s.read_float_value(id, &v) ? std::optional(v) : std::nullopt;
}
inline std::optional<std::string> text(const zarn::handle_base &s, std::uint32_t id) {
    const char *v = nullptr;
    return s.read_string_value(id, &v) ? std::optional(std::string(v)) : std::nullopt;
}

}  // namespace kiv_test
