// The system monitor as the card reports it: set points per selector, the alert that a reading
// outside them raises, and the power and thermal readings in raw sensor words.
#include <cmath>
#include <string>

#include "card_calls.hpp"
#include "zcdsim_fixture.hpp"

namespace {

using namespace cardtest;

// Each test edits a card's profile with set_card, sends a request record through ask and decodes
// the answer at fixed offsets. One sensor request serves two purposes: a selector in the first
// word asks for that sensor's set points, and a first word of 0 asks for the current alert.
// Temperature and voltage words are scaled, so they are compared within one step. Profile sections
// stay in force until the same test sets them again, so the order of the set_card calls matters.
class CardSensors : public zcdsim::test::SimTest {};

// Builds the accepted form of a set point query: the selector, 0xFFFF in the two words where the
// answer puts the low and high limit, and 1 in the last byte. The refusal test starts from this
// record and spoils one field at a time.
Rec setpoint_query(uint32_t selector) {
    Rec r(25);
    r.put(0, 4, selector);
    r.put(20, 2, 0xFFFF);
    r.put(22, 2, 0xFFFF);
    r.put(24, 1, 1);
    return r;
}

TEST_F(CardSensors, SetPointQueriesAnswerTheRangeOfTheirSelector) {
    enum Unit { celsius, volts, milliwatts };
    struct Case {
        // Selectors are single bits, and the alert type uses the same bits to say which set points
        // were crossed.
        uint32_t selector;
        Unit unit;
        double low, high;
    } cases[] = {
        {1, celsius, 0.0, 100.0}, {2, volts, 0.95, 1.05},     {4, volts, 2.375, 2.625},
        {8, celsius, 80.0, 90.0}, {16, milliwatts, 0, 25000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.selector);
        const Answer a = ask(0, req::sensor, setpoint_query(c.selector));
        ASSERT_EQ(a.err, 0);
        const uint16_t low = a.rec.u16(20), high = a.rec.u16(22);
        switch (c.unit) {
            case celsius:
                EXPECT_NEAR(temperature_of(low), c.low, temperature_step);
                EXPECT_NEAR(temperature_of(high), c.high, temperature_step);
                break;
            case volts:
                EXPECT_NEAR(voltage_of(low), c.low, voltage_step);
                EXPECT_NEAR(voltage_of(high), c.high, voltage_step);
                break;
            // Power words are plain milliwatts, so 25000 comes back exactly and needs no
            // tolerance.
            case milliwatts:
                EXPECT_EQ(low, c.low);
                EXPECT_EQ(high, c.high);
                break;
        }
    }
}

TEST_F(CardSensors, MalformedQueriesAreRefused) {
    Rec stray(25);
    stray.put(16, 2, 1);  // an alert query must come in all zero
    // The selector stays valid here and in the next record, so a refusal can come only from the
    // spoiled field.
    Rec no_flag = setpoint_query(1);
    no_flag.put(24, 1, 0);
    Rec no_marker = setpoint_query(2);
    no_marker.put(20, 2, 0);
    struct Case {
        const char *what;
        Rec in;
    } cases[] = {
        {"stray byte in alert query", stray},        {"set point without flag", no_flag},
        {"set point without 0xFFFF", no_marker},     {"unknown selector 3", setpoint_query(3)},
        {"unknown selector 32", setpoint_query(32)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ask(0, req::sensor, c.in).err, EINVAL);
    }
}

TEST_F(CardSensors, AlertFollowsTheReadingsAgainstTheirSetPoints) {
    struct Case {
        const char *sensors;
        // A sum of the selector bits whose range is broken. 104.0 is above both 100 (bit 1) and 90
        // (bit 8), which gives 9; 2.7 V on VCCAUX is above 2.625 (bit 4), which makes it 13.
        uint32_t type;
        // There is one value word even when several sensors are out of range. With both a voltage
        // and a temperature at fault, it holds the voltage.
        bool voltage;  // the value is a voltage word (else a temperature word)
        double value;
    } cases[] = {
        {R"({})", 0, false, 0},
        {R"({"temp_c": 93.0})", 0b01000, false, 93.0},    // over-temperature only
        {R"({"temp_c": 104.0})", 0b01001, false, 104.0},  // and above the range
        {R"({"vccaux_v": 2.7, "temp_c": 104.0})", 0b01101, true, 2.7},
        {R"({"vccint_v": 0.9})", 0b00010, true, 0.9},
        {R"({"vccint_v": 0})", 0, false, 0},  // an absent rail is quiet
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.sensors);
        // The new text replaces the whole section: the 0.9 V case expects bit 2 alone, although
        // the case before it set 104 degrees.
        ASSERT_TRUE(set_card(0, "sensors", c.sensors));
        const Answer a = ask(0, req::sensor);
        ASSERT_EQ(a.err, 0);
        EXPECT_EQ(a.rec.u32(0), c.type);
        if (c.type == 0) {
            EXPECT_EQ(a.rec.u16(16), 0u);
        } else if (c.voltage) {
            EXPECT_NEAR(voltage_of(a.rec.u16(16)), c.value, voltage_step);
        } else {
            EXPECT_NEAR(temperature_of(a.rec.u16(16)), c.value, temperature_step);
        }
    }
    // bus power above the power set point raises the power alert
    ASSERT_TRUE(set_card(0, "sensors", R"({})"));
    // 26000 mW is above the 25000 mW limit of selector 16, and the emptied sensors section adds no
    // other bit.
    ASSERT_TRUE(set_card(0, "bus_power", R"({"power_mw": 26000})"));
    EXPECT_EQ(ask(0, req::sensor).rec.u32(0), 16u);
    // and a profile may state the alert outright
    ASSERT_TRUE(set_card(0, "sensors", R"({"alert_type": 5, "alert_value": 4660})"));
    // The 26000 mW reading is still set, yet bit 16 is missing from the answer: a stated type
    // replaces the computed one.
    const Answer given = ask(0, req::sensor);
    EXPECT_EQ(given.rec.u32(0), 5u);
    EXPECT_EQ(given.rec.u16(16), 4660u);
}

TEST_F(CardSensors, PowerAndThermalRecordCarriesReadingsAndBusPower) {
    ASSERT_TRUE(set_card(1, "sensors", R"({"temp_c": 41.5, "vccaux_v": 0, "vccaux_min_v": 0,
        "vccaux_peak_v": 0, "thermal_throttle_reason": 2, "nand_c": 71})"));
    // The nonzero fill makes a byte that the card leaves unwritten show up as 0xee, which the zero
    // check at the end of the record depends on.
    Rec in(72, 0xee);
    const Answer a = ask(1, req::power_thermal, in);
    ASSERT_EQ(a.err, 0);
    EXPECT_NEAR(temperature_of(a.rec.u16(0)), 41.5, temperature_step);
    EXPECT_NEAR(temperature_of(a.rec.u16(2)), 58.0, temperature_step);
    const double rails[] = {1.0, 0.99, 1.01};  // VCCINT average, minimum, peak
    // The rails lie in two runs of three words: VCCINT at 4, 6 and 8, VCCAUX at 10, 12 and 14.
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_NEAR(voltage_of(a.rec.u16(4 + 2 * i)), rails[i], voltage_step);
        EXPECT_EQ(a.rec.u16(10 + 2 * i), 0u);  // VCCAUX absent
    }
    EXPECT_EQ(a.rec.u32(44), 2u);
    // The profile text above does not set this value, so it is the card's default, as are 75, 100
    // and 90 below; 71 is the nand_c given above.
    EXPECT_EQ(a.rec.u32(48), 78u);
    EXPECT_EQ(a.rec.u32(52), 71u);
    EXPECT_EQ(a.rec.u32(56), 75u);
    EXPECT_EQ(a.rec.u32(60), 100u);
    EXPECT_EQ(a.rec.u32(64), 90u);
    // the adapter's bus power readings
    EXPECT_EQ(a.rec.u16(18), 12010u);
    EXPECT_EQ(a.rec.u32(24), 37000u);
    EXPECT_EQ(a.rec.u32(32), 18159u);
    EXPECT_EQ(a.rec.u16(36), 12110u);
    EXPECT_EQ(a.rec.u16(38), 11930u);
    EXPECT_EQ(a.rec.u16(40), 21500u);
    EXPECT_EQ(a.rec.u16(42), 1512u);
    EXPECT_EQ(a.rec.u8(70), 0u);  // zero where no field lies
}

}  // namespace
