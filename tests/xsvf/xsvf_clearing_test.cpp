// The built-in clearing program: its bytes against its command list, and its play against a
// chain with the device it expects, and with another device.
#include <gmock/gmock.h>

#include "jtag_fixture.hpp"

namespace zarn::test {
namespace {

using ::testing::ElementsAre;

const std::vector<std::string> clearing_commands = {"XREPEAT 0",
                                                    "XENDIR 0",
                                                    "XENDDR 0",
                                                    "XSTATE 0",
                                                    "XSTATE 1",
                                                    "XRUNTEST 0",
                                                    "XSIR 26 0003a3ff",
                                                    "XSDRSIZE 9",
                                                    "XTDOMASK 0000",
                                                    "XSDRTDO 0006 0000",
                                                    "XSIR 26 0003fbff",
                                                    "XSDRSIZE 33",
                                                    "XTDOMASK 001ffffffe",
                                                    "XSDRTDO 0000000000 01ea0b2126",
                                                    "XSTATE 2",
                                                    "XSTATE 9",
                                                    "XSTATE 0",
                                                    "XSIR 26 0003a3ff",
                                                    "XSDRSIZE 9",
                                                    "XTDOMASK 0000",
                                                    "XSDRTDO 01a0 0000",
                                                    "XSIR 26 02a957ff",
                                                    "XSDRSIZE 25",
                                                    "XTDOMASK 00000000",
                                                    "XSDRTDO 0000007e 00000000",
                                                    "XENDIR 1",
                                                    "XSIR 26 0003b3ff",
                                                    "XRUNTEST 140000000",
                                                    "XSDRTDO 0000007e 00000000",
                                                    "XENDIR 0",
                                                    "XRUNTEST 50",
                                                    "XSIR 26 0003c3ff",
                                                    "XREPEAT 0",
                                                    "XREPEAT 32",
                                                    "XSTATE 0",
                                                    "XSTATE 1",
                                                    "XRUNTEST 0",
                                                    "XSIR 26 03ffffff",
                                                    "XSDRSIZE 2",
                                                    "XTDOMASK 00",
                                                    "XSDRTDO 00 00",
                                                    "XCOMPLETE"};

bytes_t clearing_bytes() {
    return bytes_t(clearing_xsvf_program, clearing_xsvf_program + clearing_xsvf_program_size);
}

TEST(ClearingProgram, DecodesIntoItsFortyTwoCommands) {
    EXPECT_EQ(decode(clearing_bytes()), clearing_commands);
}

TEST(ClearingProgram, AssemblerWritesTheSameBytes) {
    Xsvf x;
    x.repeat(0).endir(0).enddr(0).state(0).state(1).runtest(0);
    x.sir(26, 0x0003a3ff).sdrsize(9).tdomask(0).sdrtdo(0x006, 0);
    x.sir(26, 0x0003fbff).sdrsize(33).tdomask(0x001ffffffeull).sdrtdo(0, 0x01ea0b2126ull);
    x.state(2).state(9).state(0);
    x.sir(26, 0x0003a3ff).sdrsize(9).tdomask(0).sdrtdo(0x1a0, 0);
    x.sir(26, 0x02a957ff).sdrsize(25).tdomask(0).sdrtdo(0x7e, 0);
    x.endir(1).sir(26, 0x0003b3ff).runtest(140000000).sdrtdo(0x7e, 0);
    x.endir(0).runtest(50).sir(26, 0x0003c3ff).repeat(0).repeat(32).state(0).state(1);
    x.runtest(0).sir(26, 0x03ffffff).sdrsize(2).tdomask(0).sdrtdo(0, 0).complete();
    EXPECT_EQ(x.bytes(), clearing_bytes());
    EXPECT_EQ(decode(x.bytes()), clearing_commands);
}

class ClearingPlayTest : public JtagTest {
  protected:
    // IR length 26, bypass everywhere but the identity register.
    static void device(std::uint64_t identity) {
        chain(R"({"ir_length": 26, "instructions": [{"ir": 261119, "length": 33, "capture": )" +
              std::to_string(identity) + "}]}");
    }
};

TEST_F(ClearingPlayTest, PlaysOnTheDeviceItExpects) {
    device(0x01ea0b2126ull);
    const play_result r = play(clearing_bytes());
    EXPECT_EQ(r.output, "");
    EXPECT_EQ(r.answer, 0);
    EXPECT_EQ(r.programmed, 1u);
    EXPECT_EQ(r.enable, 0u);
    // The 140-second run-test wait in one piece, then the 50 us wait after the XSIR at #32.
    EXPECT_THAT(r.sleeps_ms, ElementsAre(140000, 1));
    // Bypass registers hand TDI on one bit later; instruction shifts answer the capture 1.
    EXPECT_THAT(
        shift_texts(),
        ElementsAre("IR 26 0003a3ff -> 00000001", "DR 9 0006 -> 000c", "IR 26 0003fbff -> 00000001",
                    "DR 33 0000000000 -> 01ea0b2126", "IR 26 0003a3ff -> 00000001",
                    "DR 9 01a0 -> 0140", "IR 26 02a957ff -> 00000001", "DR 25 0000007e -> 000000fc",
                    "IR 26 0003b3ff -> 00000001", "DR 25 0000007e -> 000000fc",
                    "IR 26 0003c3ff -> 00000001", "IR 26 03ffffff -> 00000001", "DR 2 00"));
    EXPECT_EQ(r.stats.protocol_errors, 0u) << r.stats.last_protocol_error;
}

TEST_F(ClearingPlayTest, AnotherDeviceFailsAtTheIdentityCheck) {
    device(0x01ea0b3126ull);  // differs under the mask
    const play_result r = play(clearing_bytes());
    EXPECT_EQ(r.output, failure("ERROR:  TDO mismatch", 14));
    EXPECT_EQ(r.answer, -1);
    EXPECT_EQ(r.programmed, 0u);
    EXPECT_EQ(r.enable, 0u);
    EXPECT_TRUE(r.sleeps_ms.empty());
}

}  // namespace
}  // namespace zarn::test
