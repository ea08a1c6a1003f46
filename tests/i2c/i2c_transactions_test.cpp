// Transactions of the I2C master: bus selection through the multiplexer, the device
// transactions and their refusals, as the simulated bus saw them.
#include <gmock/gmock.h>

#include <sstream>

#include "capture.hpp"
#include "i2c_sim_fixture.hpp"
#include "zarn/handles/update/i2c_master.hpp"

namespace zarn::test {
namespace {

// The bus as a text of conditions and bytes: "S E0+ 01+ P" (START, address E0 acknowledged,
// byte 01 acknowledged, STOP); a refused byte ends in "-".
std::string trace() {
    // Only conditions and bytes are joined with spaces. START, address 0x88, ACK with value 1 and
    // STOP come out as "S 88+ P", and an empty log gives an empty string.
    std::ostringstream out;
    bool first = true;
    for (const auto &e : I2cSimTest::events()) {
        char text[8] = {};
        switch (e.kind) {
            case ZCDSIM_I2C_START:
                std::snprintf(text, sizeof text, "S");
                break;
            case ZCDSIM_I2C_STOP:
                std::snprintf(text, sizeof text, "P");
                break;
            case ZCDSIM_I2C_ADDRESS:
            case ZCDSIM_I2C_BYTE:
                std::snprintf(text, sizeof text, "%02X", e.value);
                break;
            case ZCDSIM_I2C_ACK:
                // The mark is glued to the byte before it, so this branch skips the separator and
                // leaves `first` alone.
                out << (e.value ? "+" : "-");
                continue;
            default:
                // Event kinds other than conditions, bytes and acknowledgements leave no mark in
                // the text, so the expected strings need not mention them.
                continue;
        }
        out << (first ? "" : " ") << text;
        first = false;
    }
    return out.str();
}

// The multiplexer's read of register 1 (it answers V), as every selection starts.
std::string mux_read(const char *v) {
    // `v` must be two upper-case hex digits, the form trace() prints. E1 is E0 with the read bit
    // set. The "-" after `v` comes from the master, which refuses the last byte of a read to end
    // it. The text has no trailing space, so callers put one before whatever follows.
    return std::string("S E0+ 01+ P S E1+ ") + v + "- P";
}

// The multiplexer starts at 4, a value the selection keeps as it is. A transaction here therefore
// begins with one mux_read("04") and no multiplexer write, which keeps the expected traces short.
class I2cTransactionsTest : public I2cSimTest {
  protected:
    void SetUp() override {
        I2cSimTest::SetUp();
        configure(R"({"mux": {"value": 4}, "smp": {"version": [1, 2, 3], "config": 165}})");
        open_card();
        // The log is emptied last, so that a trace holds only what the test itself puts on the
        // bus, not traffic from opening the card.
        zcdsim_i2c_clear_log(0);
    }

    // After any transaction the master has let go of the bus.
    void expect_released() const {
        // Bits 1 to 4 must be set and bit 0 clear; the two masks leave the remaining bits free, so
        // 0x1E and 0xFE both pass.
        EXPECT_EQ(control_register() & 0x07, 0x06u);
        EXPECT_EQ(control_register() & 0x18, 0x18u);
    }
};

TEST_F(I2cTransactionsTest, ProbeSelectsOnceThenAddressesTheDevice) {
    // A probe is the address byte alone: an acknowledged 88 is followed by STOP with no data byte.
    EXPECT_TRUE(i2c_dev_probe(&csr_, 0x88));
    EXPECT_EQ(trace(), mux_read("04") + " S 88+ P");
    expect_released();
    expect_clean_protocol();
}

// `held` is the low half of the multiplexer's value before the probe. `written` is an int so that
// -1 stays apart from every byte value.
struct selection_case {
    uint8_t held;
    int written;  // -1: no write
};

// Built on I2cSimTest directly, because each case must configure its own multiplexer value before
// the card is opened.
class I2cSelectionTest : public I2cSimTest, public ::testing::WithParamInterface<selection_case> {};

TEST_P(I2cSelectionTest, SelectionRewritesTheMultiplexerByItsLowBits) {
    // For held = 2 the multiplexer starts at 0x32, which goes into the configuration text as
    // decimal 50. The first read then shows "32", and the expected write is 05: the high bits are
    // not carried over.
    const selection_case c = GetParam();
    // The high bits are not the table's business.
    configure("{\"mux\": {\"value\": " + std::to_string(0x30 | c.held) + "}}");
    open_card();
    zcdsim_i2c_clear_log(0);
    EXPECT_TRUE(i2c_dev_probe(&csr_, 0x88));
    uint8_t writes[8];
    size_t n = 0;
    ASSERT_EQ(zcdsim_i2c_mux_writes(0, writes, 8, &n), 0);
    // Room for two hex digits and the NUL; the largest value is 0x30 | 15 = 0x3F.
    char held[3];
    std::snprintf(held, sizeof held, "%02X", 0x30 | c.held);
    if (c.written < 0) {
        EXPECT_EQ(n, 0u);
        EXPECT_EQ(trace(), mux_read(held) + " S 88+ P");
    } else {
        // Fatal on purpose, since writes[0] means something only after a write was logged.
        ASSERT_EQ(n, 1u);
        EXPECT_EQ(writes[0], c.written);
        char w[3];
        std::snprintf(w, sizeof w, "%02X", c.written);
        // One write, one read-back, then the device.
        EXPECT_EQ(trace(), mux_read(held) + " S E0+ 01+ " + w + "+ P " + mux_read(w) + " S 88+ P");
    }
}

// All sixteen low halves are covered. The written value is 4 for held below 8 and 0 from 8 on,
// plus bit 1 of held: 6 gives 4 + 1 = 5, and 14 gives 0 + 1 = 1. The values 4, 7, 8 and 11 are
// left alone. The name generator yields "low0" to "low15", which keeps the case names unique.
INSTANTIATE_TEST_SUITE_P(Table, I2cSelectionTest,
                         ::testing::Values(selection_case{0, 4}, selection_case{1, 4},
                                           selection_case{2, 5}, selection_case{3, 5},
                                           selection_case{4, -1}, selection_case{5, 4},
                                           selection_case{6, 5}, selection_case{7, -1},
                                           selection_case{8, -1}, selection_case{9, 0},
                                           selection_case{10, 1}, selection_case{11, -1},
                                           selection_case{12, 0}, selection_case{13, 0},
                                           selection_case{14, 1}, selection_case{15, 1}),
                         [](const auto &info) { return "low" + std::to_string(info.param.held); });

TEST_F(I2cTransactionsTest, AbsentMultiplexerLeavesTheTransactionToGoOn) {
    // SetUp has already opened a card with a multiplexer present. The new configuration therefore
    // goes in while the card is closed, followed by a power cycle, and the log is cleared after
    // reopening.
    close_card();
    configure(R"({"mux": {"present": false}})");
    ASSERT_EQ(zcdsim_i2c_power_cycle(0), 0);
    open_card();
    zcdsim_i2c_clear_log(0);
    EXPECT_TRUE(i2c_dev_probe(&csr_, 0x88));
    // The refused E0 ends the selection at once: no register byte, no read and no write, yet the
    // probe still reaches the device and succeeds.
    EXPECT_EQ(trace(), "S E0- P S 88+ P");
    // With no multiplexer to read there is no selection to turn into a number, hence -1.
    EXPECT_EQ(i2c_bus_number(&csr_), -1);
}

TEST_F(I2cTransactionsTest, DeviceThatNeverAcknowledgesClocksNoFurtherByte) {
    // Each transaction reads the multiplexer afresh, so this prefix stands before every trace in
    // the test.
    const std::string select = mux_read("04");
    EXPECT_FALSE(i2c_dev_probe(&csr_, 0x40));
    EXPECT_EQ(trace(), select + " S 40- P");
    expect_released();

    // `run` is a plain function pointer, so the lambdas cannot capture the fixture; they receive
    // the context as an argument instead.
    struct refusal {
        const char *name;
        int (*run)(const csr_context *);
        std::string bus;
    };
    // Reads and writes alike must stop at the same place: the register number and data passed in
    // do not show up after "40-".
    const refusal cases[] = {
        {"write", [](const csr_context *c) { return i2c_dev_write(c, 0x40, 1, 2); },
         select + " S 40- P"},
        {"write_reg",
         [](const csr_context *c) {
             const uint8_t data[2] = {1, 2};
             return i2c_dev_write_reg(c, 0x40, 7, 2, data);
         },
         select + " S 40- P"},
        {"read_reg8",
         [](const csr_context *c) {
             uint8_t v = 0;
             return i2c_dev_read_reg8(c, 0x40, 1, &v);
         },
         select + " S 40- P"},
        {"read_reg",
         [](const csr_context *c) {
             uint8_t v[4] = {};
             return i2c_dev_read_reg(c, 0x40, 1, 4, v);
         },
         select + " S 40- P"},
    };
    for (const refusal &r : cases) {
        // Without this, the trace would also hold the transactions of the probe and of earlier
        // cases.
        zcdsim_i2c_clear_log(0);
        EXPECT_EQ(r.run(&csr_), -1) << r.name;
        EXPECT_EQ(trace(), r.bus) << r.name;
        expect_released();
    }
}

TEST_F(I2cTransactionsTest, RefusedReadAddressStopsBeforeAnyDataByte) {
    close_card();
    configure(R"({"smp": {"nack_read_address": true}})");
    ASSERT_EQ(zcdsim_i2c_power_cycle(0), 0);
    open_card();
    zcdsim_i2c_clear_log(0);
    // A non-zero start value makes it visible that a failed read leaves the caller's variable
    // untouched.
    uint8_t v = 0x5A;
    EXPECT_EQ(i2c_dev_read_reg8(&csr_, 0x88, 1, &v), -1);
    EXPECT_EQ(v, 0x5A);
    // Register byte sent, repeated START, read address refused, STOP: no data clocked.
    EXPECT_THAT(trace(), ::testing::EndsWith("S 88+ 01+ S 89- P"));
    expect_released();
}

TEST_F(I2cTransactionsTest, RegisterReadsAnswerTheDeviceBytes) {
    uint8_t one = 0;
    // Register 4 answers the "config" value from SetUp: 165 is 0xA5, the byte in the trace below.
    // As the only byte read it is also the last, so the master refuses it.
    ASSERT_EQ(i2c_dev_read_reg8(&csr_, 0x88, 4, &one), 0);
    EXPECT_EQ(one, 165);
    const std::string single = trace();
    EXPECT_THAT(single, ::testing::EndsWith("S 88+ 04+ S 89+ A5- P"));

    // n = 1 is the same transaction.
    zcdsim_i2c_clear_log(0);
    uint8_t same = 0;
    ASSERT_EQ(i2c_dev_read_reg(&csr_, 0x88, 4, 1, &same), 0);
    EXPECT_EQ(same, one);
    EXPECT_EQ(trace(), single);

    // Several bytes: every byte acknowledged but the last; past the answer the device
    // sends 0xFF.
    zcdsim_i2c_clear_log(0);
    // Three bytes give two acknowledgements and a final refusal: 01+, FF+, FF-.
    uint8_t three[3] = {};
    ASSERT_EQ(i2c_dev_read_reg(&csr_, 0x88, 1, 3, three), 0);
    EXPECT_THAT(trace(), ::testing::EndsWith("S 88+ 01+ S 89+ 01+ FF+ FF- P"));
    EXPECT_EQ(three[0], 1);
    expect_released();
    expect_clean_protocol();
}

TEST_F(I2cTransactionsTest, WritesReachTheDeviceWhole) {
    // The count of 3 covers the data only; the register byte 42 goes out ahead of it.
    const uint8_t data[3] = {0x10, 0x20, 0x30};
    EXPECT_EQ(i2c_dev_write_reg(&csr_, 0x88, 0x42, 3, data), 0);
    EXPECT_THAT(trace(), ::testing::EndsWith("S 88+ 42+ 10+ 20+ 30+ P"));
    zcdsim_i2c_clear_log(0);
    // The two-byte form looks the same on the bus as a register write with one data byte.
    EXPECT_EQ(i2c_dev_write(&csr_, 0x88, 0x43, 0x44), 0);
    EXPECT_THAT(trace(), ::testing::EndsWith("S 88+ 43+ 44+ P"));
    expect_released();
}

TEST_F(I2cTransactionsTest, BusNumberAndLineReport) {
    EXPECT_EQ(i2c_bus_number(&csr_), 0);  // selection 4
    stream_capture out(stdout);
    i2c_print_lines(&csr_);
    // The capture must start before the print and be finished before the comparison. Both lines
    // read 1 because the bus is idle.
    EXPECT_EQ(out.finish(), "qiminf I2S_SW: SDA=1  SCL=1\n");
}

TEST_F(I2cTransactionsTest, BootLoaderCheckWantsTheBootLoaderAlone) {
    // The configuration from SetUp names no boot state, so the check must say no before the device
    // is restarted in that state.
    EXPECT_FALSE(i2c_smp_boot_loader_check(&csr_));
    close_card();
    configure(R"({"smp": {"state": "boot"}})");
    ASSERT_EQ(zcdsim_i2c_power_cycle(0), 0);
    open_card();
    EXPECT_TRUE(i2c_smp_boot_loader_check(&csr_));
}

TEST_F(I2cTransactionsTest, DwordReadTellsAnAbsentDeviceFromARefusedByte) {
    uint8_t data[4] = {};
    // An unacknowledged device address gives -2 here, where the i2c_dev_ calls above give -1. DE
    // is refused, so no byte of 0x1234 follows it.
    EXPECT_EQ(i2c_read_dword(&csr_, 0x1234, data), -2);
    EXPECT_THAT(trace(), ::testing::EndsWith("S DE- P"));
    expect_released();
}

}  // namespace
}  // namespace zarn::test
