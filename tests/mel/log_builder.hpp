// Binary media event logs for tests, built byte by byte from the log's layout (not from the
// library's structs): a 165-byte header, then entities of {u16 tag, u16 size, payload}.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace mel_test {

class log_builder {
  public:
    explicit log_builder(uint32_t version = 3, const std::string &serial = "SER1") {
        bytes_.assign(165, 0);
        at(4, 32, 4);           // pads
        at(8, 2, 4);            // planes
        at(12, 8, 4);           // banks
        at(16, 2760, 4);        // erase blocks
        at(20, version, 4);     // log version
        at(24, 1397001600, 4);  // program time
        for (size_t i = 0; i < serial.size() && i < 137; ++i) {
            bytes_[28 + i] = static_cast<uint8_t>(serial[i]);
        }
        seal();
    }

    // Starts an entity of class `cls` and kind `kind`; its size is set by the next call to
    // entity() or seal(), or forced with size().
    log_builder &entity(unsigned cls, unsigned kind) {
        finish_entity();
        start_ = bytes_.size();
        u16(static_cast<uint16_t>(cls << 8 | kind));
        u16(0);
        return *this;
    }
    log_builder &u8(uint8_t v) { return put(v, 1); }
    log_builder &u16(uint16_t v) { return put(v, 2); }
    log_builder &u32(uint32_t v) { return put(v, 4); }
    log_builder &u64(uint64_t v) { return put(v, 8); }
    log_builder &text8(const std::string &t) {
        for (size_t i = 0; i < 8; ++i) {
            u8(i < t.size() ? static_cast<uint8_t>(t[i]) : 0);
        }
        return *this;
    }
    // Overrides the current entity's size field.
    log_builder &size(uint16_t forced) {
        forced_ = forced;
        has_forced_ = true;
        return *this;
    }

    // The finished log, its total size set to its length unless `total` is given.
    std::vector<uint8_t> bytes(int64_t total = -1) {
        finish_entity();
        start_ = 0;
        std::vector<uint8_t> out = bytes_;
        const uint32_t t =
            total < 0 ? static_cast<uint32_t>(out.size()) : static_cast<uint32_t>(total);
        for (int i = 0; i < 4; ++i) {
            out[i] = static_cast<uint8_t>(t >> (8 * i));
        }
        return out;
    }

    // Header bytes at fixed offsets.
    log_builder &at(size_t offset, uint64_t v, size_t width) {
        for (size_t i = 0; i < width; ++i) {
            bytes_[offset + i] = static_cast<uint8_t>(v >> (8 * i));
        }
        return *this;
    }
    log_builder &serial_bytes(uint8_t fill) {
        for (size_t i = 0; i < 137; ++i) {
            bytes_[28 + i] = fill;
        }
        return *this;
    }

  private:
    log_builder &put(uint64_t v, size_t width) {
        for (size_t i = 0; i < width; ++i) {
            bytes_.push_back(static_cast<uint8_t>(v >> (8 * i)));
        }
        return *this;
    }
    void seal() { start_ = 0; }
    void finish_entity() {
        if (start_ == 0) {
            return;
        }
        const size_t n = has_forced_ ? forced_ : bytes_.size() - start_;
        bytes_[start_ + 2] = static_cast<uint8_t>(n);
        bytes_[start_ + 3] = static_cast<uint8_t>(n >> 8);
        has_forced_ = false;
        start_ = 0;
    }

    std::vector<uint8_t> bytes_;
    size_t start_ = 0;
    uint16_t forced_ = 0;
    bool has_forced_ = false;
};

inline std::string hex(const std::vector<uint8_t> &bytes) {
    std::string out;
    char two[3];
    for (uint8_t b : bytes) {
        std::snprintf(two, sizeof two, "%02x", b);
        out += two;
    }
    return out;
}

}  // namespace mel_test
