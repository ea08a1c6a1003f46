// Fixture of the format tests: the attach/detach fixture's library, device handle and card
// helpers, with card 0 detached, format handles kept for the teardown, and readers of the
// logged format records.
#pragma once

#include <gtest/gtest.h>

#include <zarn/zarn.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "attach_detach_fixture.hpp"

namespace format_test {

namespace code {
inline constexpr std::uint32_t channel_info = 0xc0f06801;  // 'h'1
inline constexpr std::uint32_t status = 0xc0286815;        // 'h'21
inline constexpr std::uint32_t format_query = 0xc038684a;  // 'h'74
inline constexpr std::uint32_t format = 0xc038684b;        // 'h'75
inline constexpr std::uint32_t format_info = 0xc030684d;   // 'h'77
inline constexpr std::uint32_t reserve = 0x4010686e;       // 'h'110
}  // namespace code

inline std::uint64_t le(const std::vector<std::uint8_t> &bytes, std::size_t offset,
                        std::size_t width) {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < width; ++i) {
        v |= std::uint64_t{bytes.at(offset + i)} << (8 * i);
    }
    return v;
}

class FormatTest : public attach_test::AttachDetachTest {
  protected:
    void SetUp() override {
        AttachDetachTest::SetUp();
        set_state("detached");
        clear_log();
    }

    void TearDown() override {
        for (zarn_handle_t *&f : formats_) {
            zarn_destroy(&f, nullptr);
        }
        AttachDetachTest::TearDown();
    }

    zarn_handle_t *format() {
        zarn_handle_t *f = nullptr;
        EXPECT_EQ(zarn_kiv_format_create(device_, &f, nullptr), 0u);
        formats_.push_back(f);
        return f;
    }

    // The input record of the last logged REQUEST, if there was one.
    std::optional<std::vector<std::uint8_t>> last_input(std::uint32_t request) const {
        std::optional<std::vector<std::uint8_t>> found;
        for (const zcdsim::test::Call &c : calls()) {
            if (c.code == request) {
                found = c.in;
            }
        }
        return found;
    }

    // The largest default size the card reports (through a handle of its own).
    std::uint64_t default_max() {
        zarn_handle_t *probe = format();
        return zarn_kiv_format_max_size_bytes(probe, nullptr);
    }

  private:
    std::vector<zarn_handle_t *> formats_;
};

}  // namespace format_test
