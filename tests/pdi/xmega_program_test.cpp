// XMEGA programming over the PDI bridge against the simulated bridge, PDI decoder and NVM:
// image checks, section order, fuses and erases, pieces with read-back, faults, and the
// controller micro-controller's entry with its lock and reset pulse.
#include <gmock/gmock.h>
#include <zarn/csr.h>
#include <zarn/uzcd.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "capture.hpp"
#include "pdi_sim_fixture.hpp"
#include "zarn/handles/update/pdi_bridge.hpp"
#include "zarn/handles/update/xmega_programmer.hpp"

namespace zarn::test {
namespace {

using ::testing::ElementsAre;
using section = xmega_section_spec;

// Runs the XMEGA programmer on images built in memory and judges it by what the simulated part
// recorded: its events and memory, the bridge's access counters and the log of sleeps. Faults go
// into the simulator's configuration before the card is opened, and the code under test then runs
// into them. The helpers fix the part number to 0. Some tests skip the programmer and call the
// bridge's own functions.
class PdiTest : public PdiSimTest {
  protected:
    static constexpr int part = 0;

    static void configure(const std::string &json) { configure_pdi(json); }

    int program(const bytes &image) {
        return xmega_program(&csr_, nullptr, image.data(), image.size(), nullptr, nullptr,
                             {0, 250000});
    }

    static zcdsim_pdi_stats stats() { return part_stats(part); }
    static std::vector<uint32_t> addresses(uint32_t kind) {
        // The base class must be named here: this function hides the inherited one, so a plain
        // call with two arguments would not compile. The same holds for kinds and memory below.
        return PdiSimTest::addresses(part, kind);
    }
    static std::vector<uint32_t> kinds() { return PdiSimTest::kinds(part); }
    static bytes memory(uint32_t address, size_t len) {
        return PdiSimTest::memory(part, address, len);
    }
};

// The refused images are one cut to 131 bytes, one built with 2 as the second argument of
// image_of, one with ten sections, one without a fuse section (type 4) and one with no sections.
// Write counters of zero show that the checks come before the first write.
TEST_F(PdiTest, RefusedImagesNeverTouchTheBridge) {
    open_card();
    const bytes fuses = {1, 2};
    bytes short_image = image_of({{4, fuses}});
    short_image.resize(131);
    std::vector<section> ten(10, section{4, fuses});
    const bytes cases[] = {short_image, image_of({{4, fuses}}, 2), image_of(ten),
                           image_of({{1, pattern(16, 1)}}), image_of({})};
    for (const bytes &image : cases) {
        EXPECT_EQ(program(image), -1);
    }
    const zcdsim_pdi_stats s = stats();
    EXPECT_EQ(s.control_writes, 0u);
    EXPECT_EQ(s.data_writes, 0u);
}

// The image lists application, fuses, boot, but the part must see the fuses first and the other
// two in image order. The 1000 application bytes make pieces of 512 and 488 bytes, so the second
// page write is at 0x800000 + 0x200 = 0x800200.
TEST_F(PdiTest, FusesGoFirstThenTheOtherSectionsInTheirOrder) {
    open_card();
    const bytes app = pattern(1000, 3), fuses = {0x11, 0x22, 0x33}, boot = pattern(300, 9);
    // Cleared after the card is open, because the sleeps are compared as a whole list and must be
    // those of the programming alone.
    zcdsim_sleep_log_clear();
    ASSERT_EQ(program(image_of({{1, app}, {4, fuses}, {2, boot}})), 0);
    EXPECT_EQ(memory(0x800000, app.size()), app);
    EXPECT_EQ(memory(0x820000, boot.size()), boot);
    EXPECT_EQ(memory(0x8F0020, 3), fuses);
    EXPECT_EQ(memory(0x8F0023, 1), bytes{0xFF});
    // Open, three fuses, the erases, one page write per piece (512 + 488 bytes), boot, close.
    EXPECT_THAT(kinds(),
                ElementsAre(ZCDSIM_PDI_OPEN, ZCDSIM_PDI_FUSE, ZCDSIM_PDI_FUSE, ZCDSIM_PDI_FUSE,
                            ZCDSIM_PDI_CHIP_ERASE, ZCDSIM_PDI_USERSIG_ERASE, ZCDSIM_PDI_APP_PAGE,
                            ZCDSIM_PDI_APP_PAGE, ZCDSIM_PDI_BOOT_PAGE, ZCDSIM_PDI_CLOSE));
    EXPECT_THAT(addresses(ZCDSIM_PDI_FUSE), ElementsAre(0x8F0020u, 0x8F0021u, 0x8F0022u));
    EXPECT_THAT(addresses(ZCDSIM_PDI_APP_PAGE), ElementsAre(0x800000u, 0x800200u));
    // 500 µs on open; 10 ms per fuse byte; 100 ms twice; 10 ms per piece.
    const std::vector<int64_t> expected = {500000,    10000000, 10000000, 10000000, 100000000,
                                           100000000, 10000000, 10000000, 10000000};
    EXPECT_EQ(sleeps(), expected);
}

TEST_F(PdiTest, UserSignatureSectionIsWrittenFromThePageBuffer) {
    open_card();
    const bytes sig = pattern(512, 5);
    ASSERT_EQ(program(image_of({{4, {0x7F}}, {3, sig}, {9, pattern(8, 1)}})), 0);
    EXPECT_EQ(memory(0x8E0400, sig.size()), sig);
    EXPECT_EQ(addresses(ZCDSIM_PDI_USERSIG_WRITE).size(), 1u);
}

TEST_F(PdiTest, SectionOutsideTheImageFailsInItsTurnAndKeepsWhatCameBefore) {
    open_card();
    const bytes app = pattern(64, 2);
    // In the second case 0xFFFFFF00 + 0x200 is 0x100000100, which cut to 32 bits is 0x100, so a
    // bounds check on the 32-bit sum would see just a small number.
    const section cases[] = {{2, pattern(16, 1), 0, 0x10000},          // past the end
                             {2, pattern(16, 1), 0xFFFFFF00u, 0x200},  // wraps in 32 bits
                             {4, pattern(9, 1)}};                      // more than 8 fuses
    for (const section &bad : cases) {
        EXPECT_EQ(program(image_of({{4, {1}}, {1, app}, bad})), -1);
        EXPECT_EQ(memory(0x800000, app.size()), app);
        EXPECT_EQ(kinds().back(), static_cast<uint32_t>(ZCDSIM_PDI_CLOSE));
    }
}

// Status 0xCAFECAFE is paired with the text about unavailable PDI, 0xFFFFFFFF with the one about
// lost communication. In the second case 1073741831 is 0x40000007, yet the message must say
// version 7.
TEST_F(PdiTest, AvailabilityNamesTheFirmwareVersion) {
    struct availability_case {
        const char *registers;
        uint32_t status;
        const char *message;
    };
    const availability_case cases[] = {
        {R"({"0x80D0": 105900, "0x920C": 5})", 0xCAFECAFE,
         "Error: Unable to update SMP, PDI unavailable in current firmware (Firmware Version "
         "100005).\n"},
        {R"({"0x80D0": 3405695742, "0x920C": 1073741831})", 0xFFFFFFFF,
         "Error: Unable to update SMP, can't communicate with device (Firmware Version 7).\n"},
    };
    for (const availability_case &c : cases) {
        start(1);
        zcdsim_log_enable(0);
        ASSERT_EQ(zcdsim_set_json("nodes.0.card.registers.values", c.registers), 0);
        configure("{\"status\": " + std::to_string(c.status) + "}");
        open_card();
        stream_capture err(stderr);
        EXPECT_EQ(program(image_of({{4, {1}}})), -1);
        EXPECT_EQ(err.finish(), c.message);
        EXPECT_TRUE(kinds().empty());
        close_card();
    }
}

TEST_F(PdiTest, SixteenFailedReadBacksEndTheSection) {
    // Address 8388608 is 0x800000, the first application page. A count of 100 is well above
    // sixteen, so the programmer's limit ends the run and not the fault running out.
    configure(R"({"corrupt": {"address": 8388608, "count": 100}})");
    open_card();
    stream_capture out(stdout);
    stream_capture err(stderr);
    EXPECT_EQ(program(image_of({{4, {1}}, {1, pattern(512, 4)}})), -1);
    std::string expected;
    for (int i = 0; i < 16; ++i) {
        expected += "verify failed 00800000\n";
    }
    EXPECT_EQ(out.finish(), expected);
    EXPECT_EQ(err.finish(), "Too many AVR flash page verification failures\n");
    EXPECT_EQ(kinds().back(), static_cast<uint32_t>(ZCDSIM_PDI_CLOSE));
}

TEST_F(PdiTest, ReadBackThatFailsFifteenTimesStillSucceeds) {
    // One below the limit: tries 1 to 15 read back wrong and print a line each, then try 16
    // matches and the section goes through.
    configure(R"({"corrupt": {"address": 8388608, "count": 15}})");
    open_card();
    stream_capture out(stdout);
    const bytes app = pattern(512, 4);
    EXPECT_EQ(program(image_of({{4, {1}}, {1, app}})), 0);
    const std::string printed = out.finish();
    EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 15);
    EXPECT_EQ(memory(0x800000, app.size()), app);
}

// Neither fault may leave the data in the part or the session open.
TEST_F(PdiTest, PartFaultsFailTheProgramming) {
    // A part that never answers: see the receive deadline below.
    const char *faults[] = {R"({"key_refused": true})", R"({"busy_forever": true})"};
    for (const char *fault : faults) {
        start(1);
        zcdsim_log_enable(0);
        configure(fault);
        open_card();
        EXPECT_EQ(program(image_of({{4, {1}}, {1, pattern(32, 1)}})), -1) << fault;
        EXPECT_NE(memory(0x800000, 32), pattern(32, 1)) << fault;
        EXPECT_EQ(kinds().back(), static_cast<uint32_t>(ZCDSIM_PDI_CLOSE)) << fault;
        close_card();
    }
}

// Calls the byte transfers directly. The wait is measured on the simulator's clock, and for the
// send alone.
TEST_F(PdiTest, TransfersGiveUpAfterASecond) {
    configure(R"({"tx_busy": true, "no_answer": true})");
    open_card();
    const long long before = zcdsim_clock_elapsed_ns();
    EXPECT_EQ(pdi_send_byte(&csr_, 0x80), -1);
    EXPECT_GE(zcdsim_clock_elapsed_ns() - before, 1000000000ull);
    EXPECT_EQ(stats().data_writes, 0u);
    uint8_t byte = 0;
    EXPECT_EQ(pdi_receive_byte(&csr_, &byte), -1);
}

// The close event is recorded even so, which leaves the return value to tell the caller that the
// reset stayed held.
TEST_F(PdiTest, ResetThatStaysHeldFailsTheClose) {
    configure(R"({"reset_stuck": true})");
    open_card();
    pdi_open(&csr_);
    EXPECT_EQ(pdi_close(&csr_), -1);
    // 128 rounds of {store reset 0, load reset}, then one status load.
    EXPECT_EQ(kinds().back(), static_cast<uint32_t>(ZCDSIM_PDI_CLOSE));
}

// The first half depends on no lock existing yet, and must be refused before any control read.
// After a successful run the last two sleeps belong to the reset: 1000000 ns is 1 ms and
// 5000000000 ns is 5 s.
TEST_F(PdiTest, ControllerEntryNeedsTheLockAndPulsesTheResetAfterSuccess) {
    open_card();
    const bytes image = image_of({{4, {1}}, {1, pattern(16, 1)}});
    {
        stream_capture err(stderr);
        EXPECT_EQ(ctrl_pdi_program(&csr_, image.data(), image.size(), nullptr), -1);
        EXPECT_EQ(err.finish(), "PDI lock not initialized, can't synchronize.\n");
        EXPECT_EQ(stats().control_reads, 0u);
    }
    ASSERT_EQ(pdi_lock_create(), 0);
    zcdsim_sleep_log_clear();
    EXPECT_EQ(ctrl_pdi_program(&csr_, image.data(), image.size(), nullptr), 0);
    const auto k = kinds();
    ASSERT_GE(k.size(), 2u);
    EXPECT_THAT(std::vector<uint32_t>(k.end() - 2, k.end()),
                ElementsAre(ZCDSIM_PDI_RESET_PULSE, ZCDSIM_PDI_RESET_END));
    const auto s = sleeps();
    ASSERT_GE(s.size(), 2u);
    EXPECT_EQ(s[s.size() - 2], 1000000);
    EXPECT_EQ(s.back(), 5000000000);
    // The lock was given back.
    EXPECT_EQ(os_sem_trywait(pdi_lock_slot()), 0);
    // Undoes the successful try above, which took the lock.
    os_sem_post(pdi_lock_slot());
}

}  // namespace
}  // namespace zarn::test
