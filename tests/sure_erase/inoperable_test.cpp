// Make-inoperable: the identification clear and the firmware clear that replace the
// re-format, through the NOR part and the service micro-controller, or over JTAG when no NOR
// part answers.
#include <zarn/zarn.h>

#include <cerrno>
#include <cstring>

#include "i2c_control.h"
#include "jtag_control.h"
#include "nor_control.h"
#include "sure_erase_fixture.hpp"

namespace sure_erase_test {
namespace {

// Runs a sure erase with make-inoperable switched on and reads from the simulator which way the
// clearing went. A test describes the NOR part and the JTAG device in the card state, runs one
// handle and then compares three traces: the logged driver requests, the NOR and JTAG counters,
// and the commands the micro-controller received. The way not taken must leave its trace empty, so
// a run that tried both would be noticed.
class InoperableTest : public SureEraseTest {
  protected:
    zarn_handle_t *inoperable() {
        zarn_handle_t *s = sure_erase();
        EXPECT_EQ(zarn_kiv_sure_erase_set_make_inoperable(s, 1, nullptr), 0u);
        return s;
    }
    // The clearing program's device, or one it refuses.
    void jtag_device(std::uint64_t identity) {
        // The identity goes into the JSON as a decimal number, since JSON has no hexadecimal form.
        // It needs 64 bits here: 0x01ea0b2126 has bit 32 set and so fills the 33-bit capture.
        set_card("jtag", (R"({"ir_length": 26, "instructions": [{"ir": 261119, "length": 33,
                              "capture": )" +
                          std::to_string(identity) + "}]}")
                             .c_str());
    }
    static std::vector<std::uint32_t> smp_commands() {
        std::vector<zcdsim_smp_command> log(64);
        size_t n = 0;
        EXPECT_EQ(zcdsim_smp_commands(0, log.data(), log.size(), &n), 0);
        std::vector<std::uint32_t> out;
        for (size_t i = 0; i < n; ++i) {
            out.push_back(log[i].command);
        }
        return out;
    }
    static zcdsim_nor_stats nor() {
        zcdsim_nor_stats st{};
        EXPECT_EQ(zcdsim_nor_get_stats(0, &st), 0);
        return st;
    }
    static zcdsim_jtag_stats jtag() {
        zcdsim_jtag_stats st{};
        EXPECT_EQ(zcdsim_jtag_get_stats(0, &st), 0);
        return st;
    }
};

TEST_F(InoperableTest, NorPartIsErasedWholeAndTheMicroControllerRestarted) {
    zarn_handle_t *s = inoperable();
    qim_error_t err{};
    ASSERT_EQ(run(s, &err), 0u) << err.message;
    EXPECT_EQ(block_stats(0).erases, 1u);
    // The sum is zero only if none of the three requests was sent, so the run neither formats nor
    // asks for the values a format needs.
    EXPECT_EQ(count(code::format_query) + count(code::format) + count(code::format_info), 0);
    std::vector<std::uint8_t> header;
    for (const zcdsim::test::Call &c : calls()) {
        // Keeps the input of the last identification clear; without one the vector stays empty and
        // the size check stops the test. The 1056 bytes are the size encoded in the request code,
        // 0x420.
        header = c.code == code::clear_ident ? c.in : header;
    }
    ASSERT_EQ(header.size(), 1056u);
    for (std::size_t i = 0; i < header.size(); ++i) {
        ASSERT_EQ(header[i], i == 0 ? 0xA0 : 0) << "byte " << i;
    }
    EXPECT_GT(nor().erases, 0u);
    EXPECT_EQ(jtag().shifts, 0u);
    const std::vector<std::uint32_t> smp = smp_commands();
    // The commands may stand anywhere in the log and among others; their order is not checked.
    for (const std::uint32_t command : {0x15u, 0x16u, 0x19u}) {
        EXPECT_NE(std::find(smp.begin(), smp.end(), command), smp.end()) << command;
    }
}

TEST_F(InoperableTest, WithoutANorPartTheClearingProgramRunsOverJtag) {
    set_card("nor", R"({"absent": true})");
    jtag_device(0x01ea0b2126ull);
    zarn_handle_t *s = inoperable();
    qim_error_t err{};
    ASSERT_EQ(run(s, &err), 0u) << err.message;
    EXPECT_GT(jtag().shifts, 0u);
    EXPECT_EQ(jtag().protocol_errors, 0u);
    // The micro-controller belongs to the NOR way and gets no command when the program runs over
    // JTAG.
    EXPECT_TRUE(smp_commands().empty());
}

TEST_F(InoperableTest, FailuresOfTheClearingSteps) {
    const struct {
        const char *name;
        const char *nor;
        std::uint64_t jtag_identity;
        std::uint32_t fail_code;
        qim_error_code_t result;
        const char *message;
    } cases[] = {
        {"identification clear", R"({})", 0, code::clear_ident, 67,
         "Could not clear identification firmware."},
        {"clearing program", R"({"absent": true})", 0x01ea0b3126ull, 0, 68,
         "Could not clear firmware."},
        {"a NOR block other than the last", R"({"erase_fail": {"block": 131072, "count": 1}})", 0,
         0, 68, "Could not clear firmware."},
    };
    // Both descriptions are set anew for each case, so the absent NOR part of the second case does
    // not carry over into the third.
    for (const auto &c : cases) {
        set_card("nor", c.nor);
        jtag_device(c.jtag_identity);
        // A fail code of 0 means that no driver request fails and the fault comes from the card
        // state alone.
        if (c.fail_code != 0) {
            fail(0, c.fail_code, EIO);
        }
        ASSERT_EQ(zcdsim_nor_power_cycle(0), 0);
        zarn_handle_t *s = inoperable();
        qim_error_t err{};
        EXPECT_EQ(run(s, &err), c.result) << c.name;
        EXPECT_STREQ(err.message, c.message) << c.name;
        ASSERT_EQ(zcdsim_clear_faults(), 0);
    }
}

TEST_F(InoperableTest, RegisterAccessThatCannotBeSetUpIsAGenericFailure) {
    ASSERT_EQ(zcdsim_set_dev_mem(ZCDSIM_DEV_MEM_WINDOW), 0);
    fail(0, 0x8010681e, EIO);  // 'h'30, the window's location
    zarn_handle_t *s = inoperable();
    qim_error_t err{};
    EXPECT_EQ(run(s, &err), ZARN_ERR_GENERIC_FAILURE);
    // Register access is set up before the identification is cleared, so this failure leaves the
    // identification untouched.
    EXPECT_EQ(count(code::clear_ident), 0);
}

}  // namespace
}  // namespace sure_erase_test
