// Fixture of the sure-erase tests: card 0 detached, with four erase blocks of two 4096-byte
// pages, sure-erase handles kept for the teardown, and readers of the logged requests and of
// the simulator's raw flash bookkeeping.
#pragma once

#include <gtest/gtest.h>

#include <zarn/zarn.h>

#include <cstdint>
#include <vector>

#include "attach_detach_fixture.hpp"
#include "format_fixture.hpp"
#include "raw_flash_control.h"

namespace sure_erase_test {

using format_test::le;

namespace code {
using namespace format_test::code;
inline constexpr std::uint32_t raw_command = 0xcf786802;     // 'h'2
inline constexpr std::uint32_t pages_in_block = 0x80106880;  // 'h'128
inline constexpr std::uint32_t page_query = 0x80206881;      // 'h'129
inline constexpr std::uint32_t mel_add_event = 0x43f86804;   // 'h'4
inline constexpr std::uint32_t mel_mode = 0x40046806;        // 'h'6
inline constexpr std::uint32_t mel_clear = 0x00006807;       // 'h'7
inline constexpr std::uint32_t lock = 0x4004680b;            // 'h'11
inline constexpr std::uint32_t unlock = 0x4004680c;          // 'h'12
inline constexpr std::uint32_t mel_query = 0xc008680e;       // 'h'14
inline constexpr std::uint32_t clear_ident = 0x44206827;     // 'h'39
}  // namespace code

inline constexpr std::uint16_t blocks = 4;
inline constexpr std::uint32_t page_bytes = 4096;

class SureEraseTest : public attach_test::AttachDetachTest {
  protected:
    void SetUp() override {
        AttachDetachTest::SetUp();
        set_card("channel_info",
                 R"({"erase_blocks": 4, "pages_per_block": 2, "page_bytes": 4096})");
        set_state("detached");
        clear_log();
    }

    void TearDown() override {
        for (zarn_handle_t *&s : handles_) {
            zarn_destroy(&s, nullptr);
        }
        AttachDetachTest::TearDown();
    }

    zarn_handle_t *sure_erase(bool purge = false) {
        zarn_handle_t *s = nullptr;
        EXPECT_EQ(zarn_kiv_sure_erase_create(device_, &s, nullptr), 0u);
        handles_.push_back(s);
        if (purge) {
            EXPECT_EQ(zarn_kiv_sure_erase_set_purge(s, 1, nullptr), 0u);
        }
        return s;
    }

    static zcdsim_raw_block block_stats(std::uint16_t block) {
        zcdsim_raw_block b{};
        EXPECT_EQ(zcdsim_raw_block_stats(0, block, &b), 0);
        return b;
    }
    static std::vector<zcdsim_raw_write> writes() {
        std::vector<zcdsim_raw_write> out(ZCDSIM_RAW_WRITE_LOG);
        size_t n = 0;
        EXPECT_EQ(zcdsim_raw_writes(0, out.data(), out.size(), &n), 0);
        out.resize(n);
        return out;
    }

    // The logged requests among CODES, in order.
    std::vector<std::uint32_t> sent(std::initializer_list<std::uint32_t> codes) const {
        std::vector<std::uint32_t> out;
        for (const zcdsim::test::Call &c : calls()) {
            for (const std::uint32_t code : codes) {
                if (c.code == code) {
                    out.push_back(c.code);
                }
            }
        }
        return out;
    }

    std::vector<zarn_handle_t *> handles_;
};

}  // namespace sure_erase_test
