// What a card says about itself: device information, NAND id and the version records, for
// the cards of the default system and for profile overrides.
#include <string>

#include "card_calls.hpp"
#include "zcdsim_fixture.hpp"

namespace {

using namespace cardtest;

class CardIdentity : public zcdsim::test::SimTest {};

constexpr uint32_t packed(uint32_t major, uint32_t minor, uint32_t micro) {
    return major << 20 | minor << 10 | micro;
}

TEST_F(CardIdentity, DeviceInfoNamesEachCardAndItsPlaceOnItsAdapter) {
    struct Case {
        int node;
        const char *name;
        const char *serial;
        const char *label;
        uint32_t board_code;  // 2: a two-device board, 1: one device
        int32_t port;
        uint8_t power_connected, monitor;  // the adapter's external power
        uint32_t power_limit_mw;
    } cases[] = {
        {0, "zcd0", "KV1411Z0101", "Kivara Duo 440GB", 2, 0, 1, 1, 55000},
        {1, "zcd1", "KV1411Z0102", "Kivara Duo 440GB", 2, 1, 1, 1, 55000},
        {2, "zcd2", "KV1411Z0201", "Kivara 220GB", 1, 0, 0, 0, 25000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.node);
        Rec in(904, 0xee);
        in.put(0, 4, 0);
        const Answer a = ask(c.node, req::device_info, in);
        ASSERT_EQ(a.err, 0);
        EXPECT_EQ(a.rec.text(4, 100), c.name);
        EXPECT_EQ(a.rec.text(166, 129), c.serial);
        EXPECT_EQ(a.rec.text(296, 255), c.label);
        EXPECT_EQ(a.rec.u32(568), c.board_code);
        EXPECT_EQ(a.rec.s32(572), c.port);
        EXPECT_EQ(a.rec.u8(295), 3u);  // hardware generation
        EXPECT_EQ(a.rec.u8(888), 1u);  // power-loss protection available and enabled
        EXPECT_EQ(a.rec.u8(889), 1u);
        EXPECT_EQ(a.rec.u8(896), 1u);
        EXPECT_EQ(a.rec.u8(898), 1u);  // one active virtual controller
        EXPECT_EQ(a.rec.u8(584), 1u);  // power information valid
        EXPECT_EQ(a.rec.u8(586), c.power_connected);
        EXPECT_EQ(a.rec.u8(587), c.monitor);
        EXPECT_EQ(a.rec.u32(588), c.power_limit_mw);
        EXPECT_EQ(a.rec.u8(592), c.monitor);
        // bytes no field covers are answered as zero, not left as they came in
        EXPECT_EQ(a.rec.u8(900), 0u);
        EXPECT_EQ(a.rec.u8(165), 0u);
    }
}

TEST_F(CardIdentity, DeviceInfoTakesTheProfilesValues) {
    ASSERT_TRUE(set_card(1, "info",
                         R"({"name": "zcd7", "label": "Kivara Duo 2400GB", "port": -1,
                             "vc_number": 1, "vc_active": 2, "powerloss_enabled": 0,
                             "capability": 0})"));
    ASSERT_TRUE(set_card(1, "external_power", R"({"connected": 0, "limit_mw": 0})"));
    const Answer a = ask(1, req::device_info);
    ASSERT_EQ(a.err, 0);
    EXPECT_EQ(a.rec.text(4, 100), "zcd7");
    EXPECT_EQ(a.rec.text(296, 255), "Kivara Duo 2400GB");
    EXPECT_EQ(a.rec.s32(572), -1);
    EXPECT_EQ(a.rec.u8(897), 1u);
    EXPECT_EQ(a.rec.u8(898), 2u);
    EXPECT_EQ(a.rec.u8(889), 0u);
    EXPECT_EQ(a.rec.u8(896), 0u);
    EXPECT_EQ(a.rec.u8(586), 0u);  // the card's own power section over its adapter's
    EXPECT_EQ(a.rec.u32(588), 0u);
    EXPECT_EQ(a.rec.u8(587), 1u);  // what the override leaves out keeps the adapter's value
    EXPECT_EQ(ask(0, req::device_info).rec.u8(586), 1u);  // the other card keeps its own
}

TEST_F(CardIdentity, NandIdCarriesMakerAndDevice) {
    const Answer d = ask(0, req::nand_id);
    ASSERT_EQ(d.err, 0);
    EXPECT_EQ(d.rec.u32(0), 0x2Cu);
    EXPECT_EQ(d.rec.u8(4), 0x84u);
    ASSERT_TRUE(set_card(0, "nand", R"({"maker": 119, "device": 222})"));
    const Answer o = ask(0, req::nand_id);
    EXPECT_EQ(o.rec.u32(0), 119u);
    EXPECT_EQ(o.rec.u8(4), 222u);
}

TEST_F(CardIdentity, FirmwareVersionsArePackedAndMarkInternalReleases) {
    const Answer d = ask(0, req::firmware);
    ASSERT_EQ(d.err, 0);
    EXPECT_EQ(d.rec.u32(0), packed(7, 1, 17));
    EXPECT_EQ(d.rec.u32(4), 116341u);
    EXPECT_EQ(d.rec.u32(8), packed(7, 1, 13));
    EXPECT_EQ(d.rec.u32(12), packed(7, 1, 17));
    EXPECT_EQ(d.rec.u32(16), 109322u);

    ASSERT_TRUE(set_card(0, "firmware", R"({"current": "1023.512.1", "revision": 42,
                                             "internal": true})"));
    const Answer o = ask(0, req::firmware);
    EXPECT_EQ(o.rec.u32(0), packed(1023, 512, 1));
    EXPECT_EQ(o.rec.u32(4), 42u | 1u << 30);
}

// A version text is read number by number up to the first character that does not fit, as the
// driver's scan reads it: space before a number is skipped, a sign is taken, a number beyond
// the word saturates, and each part keeps its low ten bits.
TEST_F(CardIdentity, FirmwareVersionTextsAreReadUpToWhatDoesNotFit) {
    struct Case {
        const char *text;  // JSON value of "current"
        uint32_t packed;
    } cases[] = {
        {R"("7.2")", packed(7, 2, 0)},
        {R"(" 7. 1.13")", packed(7, 1, 13)},
        {R"("\t1.\n2.3 ")", packed(1, 2, 3)},
        {R"("7.1.17x")", packed(7, 1, 17)},
        {R"("7..1")", packed(7, 0, 0)},
        {R"("1 .2.3")", packed(1, 0, 0)},
        {R"("0x10.1.1")", 0},
        {R"("abc")", 0},
        {R"("- 1.2.3")", 0},
        {R"("")", 0},
        {R"(5)", 0},  // not a text: no version
        {R"("+5.1.1")", packed(5, 1, 1)},
        {R"("7.-0.+3")", packed(7, 0, 3)},
        {R"("-1.2.3")", packed(1023, 2, 3)},
        {R"("99999999999999999999999.1.1")", packed(1023, 1, 1)},
        {R"("1024.2000.3")", packed(0, 976, 3)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        ASSERT_TRUE(set_card(0, "firmware", std::string(R"({"current": )") + c.text + "}"));
        const Answer a = ask(0, req::firmware);
        ASSERT_EQ(a.err, 0);
        EXPECT_EQ(a.rec.u32(0), c.packed);
        EXPECT_EQ(a.rec.u32(8), packed(7, 1, 13));  // what the section leaves out keeps its default
    }
}

TEST_F(CardIdentity, SmpVersionsOfCardAndAdapterSitInTheirOwnBytesNanoFirst) {
    ASSERT_TRUE(set_card(2, "smp", R"({"app": "1.2.3.4", "boot": "5.6.7.8"})"));
    ASSERT_EQ(zcdsim_set_json("adapters.1.smp", R"({"valid": 0, "app": "9.8.7.6"})"), 0);
    const Answer a = ask(2, req::smp);
    ASSERT_EQ(a.err, 0);
    EXPECT_EQ(a.rec.u8(0), 1u);
    const uint8_t card_bytes[] = {4, 3, 2, 1, 8, 7, 6, 5};  // +2..+9
    for (size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(a.rec.u8(2 + i), card_bytes[i]) << "byte " << 2 + i;
    }
    EXPECT_EQ(a.rec.u8(1), 0u);
    const uint8_t adapter_app[] = {6, 7, 8, 9};  // +10..+13
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(a.rec.u8(10 + i), adapter_app[i]) << "byte " << 10 + i;
    }
    const uint8_t adapter_boot[] = {0, 1, 0, 2};  // +14..+17: the default the section leaves
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(a.rec.u8(14 + i), adapter_boot[i]) << "byte " << 14 + i;
    }

    // Each part is a byte; a text that stops early leaves the rest 0.
    ASSERT_TRUE(set_card(2, "smp", R"({"app": "256.300.1", "boot": "-3.4", "valid": 7})"));
    const Answer odd = ask(2, req::smp);
    EXPECT_EQ(odd.rec.u8(0), 7u);
    const uint8_t odd_bytes[] = {0, 1, 44, 0, 0, 0, 4, 253};
    for (size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(odd.rec.u8(2 + i), odd_bytes[i]) << "byte " << 2 + i;
    }
}

TEST_F(CardIdentity, FpgaVersionsAreUnprogrammedUntilAnImageWaits) {
    const Answer none = ask(0, req::fpga);
    ASSERT_EQ(none.err, 0);
    EXPECT_EQ(none.rec.u32(0), 0xCAFECAFEu);
    EXPECT_EQ(none.rec.u32(12), 0xCAFECAFEu);
    ASSERT_TRUE(set_card(0, "fpga", R"({"version": "3.9.9", "revision": 5})"));
    const Answer waiting = ask(0, req::fpga);
    EXPECT_EQ(waiting.rec.u32(0), 0x00302409u);
    EXPECT_EQ(waiting.rec.u32(12), 5u);
}

}  // namespace
