// A simulated card on the driver register path, a chain behind its JTAG port, and the
// simulator's view of the port (counters, shift log, states entered) and of the sleeps, for
// playing streams in-process.
#pragma once

#include <gtest/gtest.h>
#include <zarn/csr.h>
#include <zarn/uzcd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "capture.hpp"
#include "card_sim_fixture.hpp"
#include "jtag_control.h"
#include "xsvf_assembler.hpp"
#include "zarn/handles/update/firmware_registers.hpp"
#include "zarn/handles/update/jtag_pins.hpp"
#include "zarn/handles/update/xsvf_player.hpp"
#include "zcdsim_fixture.hpp"

namespace zarn::test {

// The two lines the player prints when a play fails at command N.
inline std::string failure(const std::string &text, int n) {
    const std::string c = std::to_string(n);
    return text + "\nERROR at or near XSVF command #" + c + ".  See line #" + c +
           " in the XSVF ASCII file.\n";
}

// What one play did.
struct play_result {
    int answer = 0;      // of jtag_program_xsvf
    std::string output;  // standard output
    std::vector<std::uint64_t> sleeps_ms;
    zcdsim_jtag_stats stats{};
    std::uint32_t enable = 0;      // register 0x800 after the play
    std::uint32_t programmed = 0;  // register 0x88 after the play
};

// A play issues thousands of register requests; tests that count them use the port's own
// counters.
class JtagTest : public CardSimTest {
  protected:
    // The chain behind the port (the card's "jtag" object), before the first access.
    static void chain(const std::string &json) {
        ASSERT_EQ(zcdsim_set_json("nodes.0.card.jtag", json.c_str()), 0) << json;
    }

    // Plays STREAM with jtag_program_xsvf, opening the card first when needed.
    play_result play(const bytes_t &stream, const progress_callback *progress = nullptr) {
        if (device_ == nullptr) {
            open_card();
        }
        zcdsim_sleep_log_clear();
        play_result r;
        {
            stream_capture out(stdout);
            r.answer = jtag_program_xsvf(&csr_, stream.data(),
                                         static_cast<std::uint32_t>(stream.size()), progress);
            r.output = out.finish();
        }
        r.sleeps_ms = sleeps_ms();
        r.stats = stats();
        r.enable = r.stats.enable;
        r.programmed = csr_read_block_8000(&csr_, firmware_register::nor_programmed);
        return r;
    }

    static std::vector<std::uint64_t> sleeps_ms() {
        std::vector<std::int64_t> ns(4096);
        std::size_t n = 0;
        EXPECT_EQ(zcdsim_sleep_log(ns.data(), ns.size(), &n), 0);
        std::vector<std::uint64_t> out;
        for (std::size_t i = 0; i < n; ++i) {
            out.push_back(static_cast<std::uint64_t>(ns[i]) / 1000000);
        }
        return out;
    }

    static zcdsim_jtag_stats stats() {
        zcdsim_jtag_stats s{};
        EXPECT_EQ(zcdsim_jtag_get_stats(0, &s), 0);
        return s;
    }

    static std::vector<zcdsim_jtag_shift> shifts() {
        std::vector<zcdsim_jtag_shift> out(2048);
        std::size_t n = 0;
        EXPECT_EQ(zcdsim_jtag_shifts(0, out.data(), out.size(), &n), 0);
        out.resize(n);
        return out;
    }

    // Shifts in text form: "IR 26 0003a3ff" / "DR 33 0000000000 -> 01ea0b2126" (TDI, then
    // TDO when any bit came out set), only those that shifted bits.
    static std::vector<std::string> shift_texts() {
        std::vector<std::string> out;
        for (const zcdsim_jtag_shift &s : shifts()) {
            if (s.bits == 0) {
                continue;
            }
            const std::uint32_t shown = s.bits > 64 ? 64 : s.bits;
            std::string line = std::string(s.ir ? "IR " : "DR ") + std::to_string(s.bits) + " " +
                               hex(s.tdi, shown);
            if (s.tdo != 0) {
                line += " -> " + hex(s.tdo, shown);
            }
            out.push_back(line);
        }
        return out;
    }

    static std::vector<std::uint8_t> states() {
        std::vector<std::uint8_t> out(8192);
        std::size_t n = 0;
        EXPECT_EQ(zcdsim_jtag_states(0, out.data(), out.size(), &n), 0);
        out.resize(n);
        return out;
    }

    // The little-endian u32 at AT of a logged record.
    static std::uint32_t le(const std::vector<std::uint8_t> &rec, std::size_t at) {
        std::uint32_t v = 0;
        for (std::size_t i = 4; i-- > 0;) {
            v = v << 8 | (at + i < rec.size() ? rec[at + i] : 0);
        }
        return v;
    }

    static std::string hex(std::uint64_t v, std::uint32_t nbits) {
        return test::hex(bits(nbits, v));
    }
};

}  // namespace zarn::test
