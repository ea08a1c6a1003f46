// Byte-offset view of a driver request record as the caller passed it.
//
// The simulator never uses the library's structs: every handler reads and writes the
// caller's bytes at the offsets of its own layout description, little-endian as the driver's
// records are. Reads outside the record answer 0 and writes outside it are dropped, so a
// handler can never write past the caller's buffer.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace zcdsim {

// Fields are copied as they lie: the records and the host are both little-endian.
static_assert(std::endian::native == std::endian::little);

class Record {
  public:
    Record() = default;
    Record(uint8_t *data, size_t size) : data_(data), size_(data ? size : 0) {}

    uint8_t *data() const { return data_; }
    size_t size() const { return size_; }
    bool fits(size_t offset, size_t width) const {
        return offset <= size_ && width <= size_ - offset;
    }

    uint8_t u8(size_t off) const { return static_cast<uint8_t>(get(off, 1)); }
    uint16_t u16(size_t off) const { return static_cast<uint16_t>(get(off, 2)); }
    uint32_t u32(size_t off) const { return static_cast<uint32_t>(get(off, 4)); }
    int32_t s32(size_t off) const { return static_cast<int32_t>(u32(off)); }
    uint64_t u64(size_t off) const { return get(off, 8); }

    void put_u8(size_t off, uint8_t v) { put(off, 1, v); }
    void put_u16(size_t off, uint16_t v) { put(off, 2, v); }
    void put_u32(size_t off, uint32_t v) { put(off, 4, v); }
    void put_s32(size_t off, int32_t v) { put(off, 4, static_cast<uint32_t>(v)); }
    void put_u64(size_t off, uint64_t v) { put(off, 8, v); }

    // Copies TEXT into the MAX bytes at OFF, zero-filled and always NUL-terminated.
    void put_text(size_t off, size_t max, std::string_view text) {
        if (max == 0 || !fits(off, max)) {
            return;
        }
        std::memset(data_ + off, 0, max);
        std::memcpy(data_ + off, text.data(), text.size() < max ? text.size() : max - 1);
    }
    // Text at OFF, at most MAX bytes, up to the first NUL.
    std::string text(size_t off, size_t max) const {
        if (!fits(off, max)) {
            return {};
        }
        const char *p = reinterpret_cast<const char *>(data_ + off);
        return std::string(p, strnlen(p, max));
    }
    void zero(size_t off, size_t len) {
        if (fits(off, len)) {
            std::memset(data_ + off, 0, len);
        }
    }
    void put_bytes(size_t off, const uint8_t *bytes, size_t len) {
        if (fits(off, len) && len > 0) {
            std::memcpy(data_ + off, bytes, len);
        }
    }

  private:
    uint64_t get(size_t off, size_t width) const {
        if (!fits(off, width)) {
            return 0;
        }
        uint64_t v = 0;
        std::memcpy(&v, data_ + off, width);
        return v;
    }
    void put(size_t off, size_t width, uint64_t v) {
        if (!fits(off, width)) {
            return;
        }
        std::memcpy(data_ + off, &v, width);
    }

    uint8_t *data_ = nullptr;
    size_t size_ = 0;
};

}  // namespace zcdsim
