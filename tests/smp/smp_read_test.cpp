// Version, configuration and status reads of the management processors.
#include <gmock/gmock.h>

#include "i2c_sim_fixture.hpp"
#include "zarn/handles/update/smp_programmer.hpp"

namespace zarn::test {
namespace {

// Each test puts the simulated processor into a state with a JSON profile, opens the card and
// calls a read function with both the application and the boot address, leaving the function to
// find which one answers. An absent processor and a refused read are different outcomes for the
// configuration read, but both give version 0. The waiting tests use the boot address alone and
// judge the wait by its result and the logged sleeps.
constexpr uint8_t app = smp_address::smp_application, boot = smp_address::smp_boot;

class SmpReadTest : public I2cSimTest {
  protected:
    void start_with(const std::string &config) {
        configure(config);
        open_card();
    }
};

struct version_case {
    const char *name;
    const char *config;
    // One byte for each part of the version, the first part highest: [4, 5, 6] becomes 0x040506.
    uint32_t version;
};

class SmpVersionTest : public SmpReadTest, public ::testing::WithParamInterface<version_case> {};

TEST_P(SmpVersionTest, VersionComesFromWhereTheProcessorAnswers) {
    start_with(GetParam().config);
    EXPECT_EQ(smp_read_version(&csr_, app, boot), GetParam().version);
    expect_clean_protocol();
}

// The case names become part of the test names, so they must be unique and use only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    States, SmpVersionTest,
    ::testing::Values(version_case{"application", R"({"smp": {"version": [4, 5, 6]}})", 0x040506},
                      version_case{"boot_loader",
                                   R"({"smp": {"state": "boot", "version": [1, 2, 3]}})", 0x010203},
                      version_case{"silent", R"({"smp": {"state": "off"}})", 0},
                      version_case{"refused_read", R"({"smp": {"nack_read_address": true}})", 0}),
    [](const auto &info) { return info.param.name; });

TEST_F(SmpReadTest, ConfigurationByteSplitsIntoItsNibbles) {
    start_with(R"({"smp": {"config": 58}})");  // 0x3A
    uint8_t byte = 0, high = 0;
    EXPECT_TRUE(smp_read_config_byte(&csr_, app, boot, &byte, &high));
    EXPECT_EQ(byte, 0x0A);
    EXPECT_EQ(high, 0x03);
}

TEST_F(SmpReadTest, ConfigurationOfAnAbsentProcessorIsTheCallersByteSplit) {
    start_with(R"({"smp": {"state": "off"}})");
    // The byte is input as well as output: with no processor to read, 0xA5 itself is split into
    // 0x05 and 0x0A. A true result therefore does not prove that a processor answered.
    uint8_t byte = 0xA5, high = 0;
    EXPECT_TRUE(smp_read_config_byte(&csr_, app, boot, &byte, &high));
    EXPECT_EQ(byte, 0x05);
    EXPECT_EQ(high, 0x0A);
}

TEST_F(SmpReadTest, FailedConfigurationAndStatusReadsAreFalse) {
    // Here the processor is present but refuses the read, which is reported as false, unlike the
    // absent processor above.
    start_with(R"({"smp": {"nack_read_address": true}})");
    uint8_t byte = 0xA5, high = 0;
    EXPECT_FALSE(smp_read_config_byte(&csr_, app, boot, &byte, &high));
    uint8_t status = 0;
    EXPECT_FALSE(smp_read_status(&csr_, app, boot, &status));
}

TEST_F(SmpReadTest, BootLoaderAnswersItsOwnRegisters) {
    start_with(R"({"smp": {"state": "boot", "config": 18, "status": 7}})");
    EXPECT_TRUE(smp_in_boot_loader(&csr_, app, boot));
    uint8_t byte = 0, high = 0, status = 0;
    EXPECT_TRUE(smp_read_config_byte(&csr_, app, boot, &byte, &high));
    EXPECT_EQ(byte, 0x02);
    EXPECT_EQ(high, 0x01);
    EXPECT_TRUE(smp_read_status(&csr_, app, boot, &status));
    EXPECT_EQ(status, 7);
    // The wait returns 0 for ready and 1 for giving up, the reverse of the reads above, where true
    // means success.
    EXPECT_EQ(smp_wait_ready(&csr_, boot), 0);
}

TEST_F(SmpReadTest, StuckBusyFlagGivesUpAfterAThousandReads) {
    start_with(R"({"smp": {"state": "boot", "busy_stuck": true}})");
    // Cleared after the card is opened, so that the count below covers the wait alone.
    zcdsim_sleep_log_clear();
    EXPECT_EQ(smp_wait_ready(&csr_, boot), 1);
    const auto s = sleeps();
    // At 5 ms each, these sleeps add up to about 5 seconds before the wait gives up.
    ASSERT_EQ(s.size(), 1001u);
    EXPECT_TRUE(std::all_of(s.begin(), s.end(), [](int64_t ns) { return ns == 5000000; }));
}

}  // namespace
}  // namespace zarn::test
