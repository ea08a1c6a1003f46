// Fixture of the attach and detach tests: the library started with the installation's
// access code, a device handle on /dev/zcd0, and helpers to shape card 0, run an operation
// to its result and count the requests the driver saw.
#pragma once

#include <gtest/gtest.h>

#include <zarn/zarn.h>

#include <cstdint>
#include <string>
#include <vector>

#include "zarn_build_config.h"
#include "zcdsim_fixture.hpp"

namespace attach_test {

// Request codes as the driver fixes them.
namespace code {
inline constexpr std::uint32_t channel_info = 0xc0f06801;  // 'h'1
inline constexpr std::uint32_t status = 0xc0286815;        // 'h'21
inline constexpr std::uint32_t leb_map = 0xc0086829;       // 'h'41
inline constexpr std::uint32_t attach = 0x40046895;        // 'h'149
inline constexpr std::uint32_t detach = 0x40046896;        // 'h'150
inline constexpr std::uint32_t detach_start = 0x40046897;  // 'h'151
inline constexpr std::uint32_t vsu_info = 0xc14868ea;      // 'h'234
}  // namespace code

class AttachDetachTest : public zcdsim::test::SimTest {
  protected:
    void SetUp() override {
        SimTest::SetUp();
        ASSERT_EQ(zarn_init(ZARN_ACCESS_CODE, nullptr), 0u);
        ASSERT_EQ(zarn_kiv_create_by_name("/dev/zcd0", &device_, nullptr), 0u);
        ASSERT_EQ(zcdsim_set_json("nodes.0.card.vsus", R"({"list":[{"id":1,"kind":1,
            "uuid":"5f1c2a7e-0b3d-4e8a-9c61-000000000001","sector_count":1000,
            "sector_bytes":512,"name":"qima"}]})"),
                  0);
        clear_log();
    }

    void TearDown() override {
        for (zarn_handle_t *&op : operations_) {
            zarn_destroy(&op, nullptr);
        }
        zarn_destroy(&device_, nullptr);
        zarn_fini();
        SimTest::TearDown();
    }

    void set_card(const char *path, const char *json) {
        ASSERT_EQ(zcdsim_set_json((std::string("nodes.0.card.") + path).c_str(), json), 0) << path;
    }
    void set_state(const char *state) {
        set_card("state", ("\"" + std::string(state) + "\"").c_str());
    }

    std::string card_value(const char *path) {
        char buf[256] = {};
        zcdsim_get_json((std::string("nodes.0.card.") + path).c_str(), buf, sizeof buf);
        return buf;
    }

    zarn_handle_t *attach() { return keep(zarn_kiv_attach_create, "attach"); }
    zarn_handle_t *detach() { return keep(zarn_kiv_detach_create, "detach"); }

    // Starts the operation and waits for it; the record's code.
    qim_error_code_t run(zarn_handle_t *op, qim_error_t *err) {
        EXPECT_EQ(zarn_op_start(op, err), 0u);
        return zarn_op_wait_for_result(op, err);
    }

    int count(std::uint32_t request) const {
        int n = 0;
        for (const zcdsim::test::Call &c : calls()) {
            n += c.code == request ? 1 : 0;
        }
        return n;
    }

    // The u32 at OFFSET of the first logged REQUEST's input record.
    std::uint32_t first_input_word(std::uint32_t request, std::size_t offset = 0) const {
        for (const zcdsim::test::Call &c : calls()) {
            if (c.code == request && c.in.size() >= offset + 4) {
                return c.in[offset] | c.in[offset + 1] << 8 | c.in[offset + 2] << 16 |
                       std::uint32_t(c.in[offset + 3]) << 24;
            }
        }
        ADD_FAILURE() << "no request " << std::hex << request;
        return 0xffffffffu;
    }

    zarn_handle_t *device_ = nullptr;

  private:
    using create_fn = qim_error_code_t (*)(zarn_handle_t *, zarn_handle_t **, qim_error_t *);
    zarn_handle_t *keep(create_fn create, const char *what) {
        zarn_handle_t *op = nullptr;
        EXPECT_EQ(create(device_, &op, nullptr), 0u) << what;
        operations_.push_back(op);
        return op;
    }

    std::vector<zarn_handle_t *> operations_;
};

}  // namespace attach_test
