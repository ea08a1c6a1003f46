// Fixture of the carry-over's tests against the simulated cards: device handles with
// internal access, card state set and read by key, statistics records and binary event logs
// built from their byte layouts.
#pragma once

#include <gtest/gtest.h>
#include <zarn/kiv.h>

#include <cstdio>
#include <string>
#include <vector>

#include "kiv_sim_fixture.hpp"
#include "log_builder.hpp"
#include "nor_control.h"
#include "zarn/handles/kiv_handle.hpp"
#include "zarn/handles/update/vc_stats.hpp"

namespace vc_test {

inline constexpr std::uint32_t get_statistics = 0xbe9c6898, set_statistics = 0x7e9c6899,
                               set_erase_count = 0x40106889, erase_counts = 0x80106888,
                               vc_change = 0x44206826, mel_query = 0xc008680e,
                               mel_mode = 0x40046806, format_request = 0xc038684b;

inline std::string hex(const std::vector<std::uint8_t> &bytes) {
    std::string out;
    char two[3];
    for (const std::uint8_t b : bytes) {
        std::snprintf(two, sizeof two, "%02x", b);
        out += two;
    }
    return out;
}

inline std::vector<std::uint8_t> from_hex(const std::string &text) {
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
        out.push_back(static_cast<std::uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
    }
    return out;
}

// A statistics record: check words at +0 and +16024, the four totals, a fill elsewhere.
inline std::vector<std::uint8_t> stats_record(std::uint32_t check,
                                              std::vector<std::uint64_t> totals,
                                              std::uint8_t fill) {
    std::vector<std::uint8_t> r(16028, fill);
    auto put = [&r](std::size_t at, std::uint64_t v, int width) {
        for (int i = 0; i < width; ++i) {
            r[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
        }
    };
    put(0, check, 4);
    put(16024, check, 4);
    const std::size_t at[] = {28, 36, 44, 52};
    for (std::size_t i = 0; i < 4; ++i) {
        put(at[i], totals[i], 8);
    }
    return r;
}

inline std::uint64_t u64_at(const std::vector<std::uint8_t> &r, std::size_t at) {
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) {
        v = v << 8 | r[at + i];
    }
    return v;
}

// An erase failure of LEB on CHIP (one failure element in the XML form).
inline mel_test::log_builder &erase_failure(mel_test::log_builder &b, std::uint16_t chip,
                                            std::uint16_t leb) {
    return b.entity(0, 2).u16(leb).u32(1).u16(chip).u16(0);
}
// The removal of LEB and its outcome after an event: the device counts the LEB as bad.
inline mel_test::log_builder &removal(mel_test::log_builder &b, std::uint16_t leb) {
    return b.entity(1, 1).u16(leb).u16(0).entity(2, 1).u64(1);
}

// A log header of the default card 0's geometry (25 pads), with its serial and BLOCKS erase
// blocks.
inline mel_test::log_builder card_log(const std::string &serial = "KV1411Z0101",
                                      std::uint32_t blocks = 2760) {
    mel_test::log_builder b(3, serial);
    b.at(4, 25, 4).at(16, blocks, 4);
    return b;
}

class VcSim : public kiv_test::KivSim {
  public:
    // For the shaping steps of case tables.
    using SimTest::fail;

  protected:
    // The device of NODE as the operations hold it: their own handle, internal access on.
    zarn::kiv_handle &dev(int node) {
        zarn::kiv_handle *h =
            zarn::as_kiv_handle(zarn::handle_from_opaque(device(static_cast<std::uint32_t>(node))));
        EXPECT_NE(h, nullptr);
        h->set_internal_access(true);
        return *h;
    }
    static void card(int node, const std::string &key, const std::string &json) {
        const std::string path = "nodes." + std::to_string(node) + ".card." + key;
        set_json(path.c_str(), json.c_str());
    }
    static std::string state(const std::string &path) {
        std::vector<char> buf(1 << 22);
        return zcdsim_get_json(path.c_str(), buf.data(), buf.size()) == 0 ? buf.data() : "";
    }
    static std::string card_state(int node, const std::string &key) {
        return state("nodes." + std::to_string(node) + ".card." + key);
    }
    static void detach(int node) { card(node, "state", "\"detached\""); }
    static void set_stats(int node, const std::vector<std::uint8_t> &record) {
        card(node, "statistics", "\"" + hex(record) + "\"");
    }
    static void set_log(int node, const std::vector<std::uint8_t> &log) {
        card(node, "mel_log", "\"" + hex(log) + "\"");
    }
    // The records 'h'153 stored on NODE, oldest first.
    static std::vector<std::vector<std::uint8_t>> stats_written(int node) {
        std::vector<std::vector<std::uint8_t>> out;
        for (int i = 0;; ++i) {
            const std::string h = card_state(node, "statistics_written." + std::to_string(i));
            if (h.size() < 2) {
                return out;
            }
            out.push_back(from_hex(h.substr(1, h.size() - 2)));
        }
    }
    // The device's log as one-line XML text, read with a handle of its own.
    std::string xml_of(int node) {
        qim_error_t e{};
        auto text = zarn::read_mel_xml_text(dev(node), &e);
        EXPECT_NE(text, nullptr) << e.message;
        return text != nullptr ? *text : "";
    }
    // The 'h'38 records sent since the log was last cleared.
    std::vector<std::vector<std::uint8_t>> sent(std::uint32_t code) const {
        std::vector<std::vector<std::uint8_t>> out;
        for (const auto &c : calls()) {
            if (c.code == code) {
                out.push_back(c.in);
            }
        }
        return out;
    }
};

}  // namespace vc_test
