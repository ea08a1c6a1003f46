// The simulated JTAG port driven pin by pin: the chain's bit order, and pins while JTAG is
// disabled.
#include <gmock/gmock.h>

#include "jtag_fixture.hpp"

namespace zarn::test {
namespace {

class JtagPortTest : public JtagTest {
  protected:
    // Shifts N bits of VALUE (bit 0 first) in the current Shift state, leaving it with the
    // last bit; answers the bits that came out on TDO.
    std::uint64_t shift(int n, std::uint64_t value) {
        std::uint64_t out = 0;
        for (int i = 0; i < n; ++i) {
            if (i == n - 1) {
                jtag_set_tms(&csr_, 1);
            }
            jtag_set_tdi(&csr_, static_cast<int>(value >> i & 1));
            jtag_set_tck(&csr_, 0);
            out |= static_cast<std::uint64_t>(jtag_read_tdo(&csr_)) << i;
            jtag_set_tck(&csr_, 1);
        }
        return out;
    }
    void walk(std::initializer_list<int> tms) {
        for (int level : tms) {
            jtag_tms_transition(&csr_, level);
        }
    }
};

TEST_F(JtagPortTest, IdentityComesOutLeastSignificantBitFirst) {
    chain(R"({"ir_length": 6, "ir_capture": 17, "reset_instruction": 9,
              "instructions": [{"ir": 9, "length": 32, "capture": 168501542}]})");
    open_card();
    jtag_set_enable(&csr_, 1);
    walk({1, 1, 1, 1, 1, 0, 1, 0, 0});  // reset, Idle, Select-DR, Capture-DR, Shift-DR
    EXPECT_EQ(shift(32, 0), 0x0a0b2126u);
    walk({1, 0});  // Update-DR, Idle
    const zcdsim_jtag_stats s = stats();
    EXPECT_EQ(s.instruction, 9u);
    EXPECT_EQ(s.protocol_errors, 0u);
    EXPECT_EQ(csr_read32(&csr_, csr_.block_8000 + jtag_register::tdo) & ~1u, 0xFFFFFFFEu);
    jtag_set_enable(&csr_, 0);
}

TEST_F(JtagPortTest, InstructionShiftCapturesAndLatches) {
    chain(R"({"ir_length": 6, "ir_capture": 17})");
    open_card();
    jtag_set_enable(&csr_, 1);
    walk({1, 1, 1, 1, 1, 0, 1, 1, 0, 0});  // ... Select-DR, Select-IR, Capture-IR, Shift-IR
    EXPECT_EQ(shift(6, 0x2a), 17u);
    walk({1});  // Update-IR
    EXPECT_EQ(stats().instruction, 0x2au);
    jtag_set_enable(&csr_, 0);
}

TEST_F(JtagPortTest, PinsWhileDisabledDoNotMoveTheTap) {
    open_card();
    stream_capture err(stderr);
    walk({1, 1, 1, 1, 1, 0});
    const std::string messages = err.finish();
    EXPECT_NE(messages.find("pin written while JTAG is disabled"), std::string::npos);
    const zcdsim_jtag_stats s = stats();
    EXPECT_EQ(s.rising_edges, 0u);
    EXPECT_EQ(s.protocol_errors, 18u);
    EXPECT_EQ(s.state, 0u);
}

TEST_F(JtagPortTest, StuckTdoAnswersOneBitWhateverIsShifted) {
    chain(R"({"tdo_stuck": 1, "instructions": [{"ir": 255, "length": 8, "capture": 0}]})");
    open_card();
    jtag_set_enable(&csr_, 1);
    walk({1, 1, 1, 1, 1, 0, 1, 0, 0});
    EXPECT_EQ(shift(8, 0), 0xFFu);
    jtag_set_enable(&csr_, 0);
}

}  // namespace
}  // namespace zarn::test
