// The firmware update's in-process fixture: one simulated detached card (part ABC-100,
// firmware 3.2.15 rev 1699, ECC 11), archives written by the archive tests' zip writer, and the
// update of node 0 created from them.
#pragma once

#include <gtest/gtest.h>

#include <zarn/zarn.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "archive_fixtures.hpp"
#include "nor_control.h"
#include "zarn/handles/update/kiv_update_handle.hpp"
#include "zarn_build_config.h"
#include "zcdsim_fixture.hpp"

namespace update_test {

using zarn::kiv_update_handle;

constexpr std::uint32_t firmware_request = 0x80186820;  // 'h'32

// The card of the examples: part ABC-100, firmware 3.2.15 rev 1699, ECC 11, detached.
struct card_setup {
    std::string firmware = R"({"current": "3.2.15", "revision": 1699})";
    std::uint32_t ecc = 11;
    const char *registers = nullptr;  // nodes.0.card.registers
    const char *part = "ABC-100";
};

struct member {
    std::string name;
    std::string bytes;
};

class UpdateFixture : public zcdsim::test::SimTest {
  protected:
    void SetUp() override {
        SimTest::SetUp();
        set_card(card_setup{});
        qim_error_t e{};
        ASSERT_EQ(zarn_init(ZARN_ACCESS_CODE, &e), 0u) << e.message;
    }
    void TearDown() override {
        zarn_destroy(&update_, nullptr);
        zarn_destroy(&device_, nullptr);
        zarn_fini();
        SimTest::TearDown();
    }

    // A fresh simulated system with CARD: the register file is fixed at its first use.
    void restart(const card_setup &card) {
        zarn_destroy(&update_, nullptr);
        zarn_destroy(&device_, nullptr);
        zarn_fini();
        start();
        set_card(card);
        qim_error_t e{};
        ASSERT_EQ(zarn_init(ZARN_ACCESS_CODE, &e), 0u) << e.message;
    }

    static void set_card(const card_setup &card) {
        ASSERT_EQ(zcdsim_set_json("nodes.0.card.state", "\"detached\""), 0);
        ASSERT_EQ(zcdsim_set_json("nodes.0.card.firmware", card.firmware.c_str()), 0);
        const std::string ecc = R"({"ecc_correctable_bits": )" + std::to_string(card.ecc) + "}";
        ASSERT_EQ(zcdsim_set_json("nodes.0.card.channel_info", ecc.c_str()), 0);
        const std::string areas = std::string(R"([{}, {"records": [{"kind": 2, "elements": )") +
                                  R"([{"tag": 5, "text": ")" + card.part + R"("}]}]}])";
        ASSERT_EQ(zcdsim_set_json("nodes.0.card.ident.areas", areas.c_str()), 0);
        if (card.registers != nullptr) {
            ASSERT_EQ(zcdsim_set_json("nodes.0.card.registers", card.registers), 0);
        }
    }

    // What the planning of a virtual-controller change reads from a card.
    struct vc_card {
        const char *written;  // bytes the card has written
        int rated_tbytes;     // < 0: the card reports no rating
        int configured;
        int active;
    };
    // NODE as a detached card on PCI bus 1, virtual controller NODE (0 or 1) of CARD.
    static void shape_virtual_controllers(int node, const vc_card &card) {
        std::string media = R"({"kind": 3, "elements": [{"tag": 24, "u8": )" +
                            std::to_string(card.configured) + "}";
        if (card.rated_tbytes >= 0) {
            media += R"(, {"tag": 3, "u32": )" + std::to_string(card.rated_tbytes) + "}";
        }
        const std::string areas =
            R"([{}, {"records": [{"kind": 2, "elements": [{"tag": 5, "text": "ABC-100"}]}, )" +
            media + "]}]}]";
        const std::string key = "nodes." + std::to_string(node) + ".card.";
        const std::pair<const char *, std::string> values[] = {
            {"ident.areas", areas},
            {"usage.physical_written", card.written},
            {"info.vc_active", std::to_string(card.active)},
            {"info.vc_number", std::to_string(node)},
            {"pci.bus", "1"},
            {"state", "\"detached\""},
        };
        for (const auto &[name, json] : values) {
            ASSERT_EQ(zcdsim_set_json((key + name).c_str(), json.c_str()), 0) << name;
        }
    }

    std::string archive(const std::vector<std::string> &info, const std::vector<member> &members) {
        std::vector<archive_test::zip_member> zip{{"INFO", archive_test::joined(info, "\n"), 8}};
        for (const member &m : members) {
            zip.push_back({m.name, m.bytes, 8});
        }
        return dir_.write("fw" + std::to_string(++written_), archive_test::write_zip(zip));
    }

    // Creates the update of node 0 from PATH: the create's code.
    qim_error_code_t create(const char *path) {
        qim_error_t e{};
        if (device_ == nullptr) {
            EXPECT_EQ(zarn_kiv_create_by_name("/dev/zcd0", &device_, &e), 0u) << e.message;
        }
        zarn_destroy(&update_, nullptr);
        return zarn_kiv_update_create_from_tpk(device_, path, &update_, &last_);
    }
    qim_error_code_t validate() { return zarn_kiv_update_validate(update_, &last_); }
    const zarn::update_plan_flags &plan() const {
        return zarn::as_kiv_update_handle(zarn::handle_from_opaque(update_))->plan();
    }
    std::string text(const char *(*getter)(zarn_handle_t *, qim_error_t *)) {
        return getter(update_, nullptr);
    }

    archive_test::fixture_dir dir_;
    int written_ = 0;
    zarn_handle_t *device_ = nullptr;
    zarn_handle_t *update_ = nullptr;
    qim_error_t last_{};
};

inline std::vector<std::string> controller_info(const char *version, const char *extra = nullptr) {
    std::vector<std::string> info = {"[ABC-100]", "file = ctrl.bin",
                                     std::string("version = ") + version, "format = bin"};
    if (extra != nullptr) {
        info.emplace_back(extra);
    }
    return info;
}

}  // namespace update_test
