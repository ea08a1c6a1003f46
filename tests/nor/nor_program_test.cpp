// Programming with compare, retries and verification against the simulated part's faults.
#include <gmock/gmock.h>

#include "capture.hpp"
#include "nor_fixture.hpp"
#include "zarn/handles/update/firmware_registers.hpp"
#include "zarn/handles/update/nor_layout.hpp"

namespace zarn::test {
namespace {

using ::testing::MatchesRegex;

constexpr uint32_t block1 = 0x20000;  // a 128 KiB block of the top-boot part

class NorProgramTest : public NorTest {
  protected:
    uint32_t programmed_flag() const { return register_value(firmware_register::nor_programmed); }
    static uint32_t program_count(uint32_t address) {
        uint32_t n = 0;
        EXPECT_EQ(zcdsim_nor_program_count(0, address, &n), 0);
        return n;
    }
};

TEST_F(NorProgramTest, ImageRoundTripsAndOnlyChangedBlocksAreWritten) {
    open_card();
    const std::vector<uint8_t> image = pattern(3000);
    {
        stream_capture err(stderr);
        EXPECT_EQ(nor_program(&csr_, image.data(), image.size(), block1, nullptr), 0);
        EXPECT_EQ(err.finish(), "");
    }
    EXPECT_EQ(flash(block1, image.size()), image);
    EXPECT_EQ(flash(block1 + 3000, 2), (std::vector<uint8_t>{0xFF, 0xFF}));
    EXPECT_EQ(erase_count(block1), 1u);
    EXPECT_EQ(program_count(block1), 1u);
    EXPECT_EQ(program_count(block1 + 2998), 1u);
    EXPECT_EQ(programmed_flag(), 1u);
    const zcdsim_nor_stats first = stats();
    EXPECT_EQ(first.programs, (3000u / 2 + 31) / 32);  // chunks of the 32-word buffer
    // Every cycle was a full one.
    EXPECT_EQ(first.cycles_by_accesses[11], first.write_cycles + first.read_cycles);

    // The same image again: compared, never erased or programmed; the flag is still set.
    csr_write32(&csr_, 0, csr_.block_8000 + firmware_register::nor_programmed);
    EXPECT_EQ(nor_program(&csr_, image.data(), image.size(), block1, nullptr), 0);
    EXPECT_EQ(erase_count(block1), 1u);
    EXPECT_EQ(stats().programs, first.programs);
    EXPECT_EQ(programmed_flag(), 1u);
    expect_clean_protocol();
}

// The last word of an odd-sized image is programmed and compared with 0xFF as its high byte:
// the byte after the image stays erased and the image does not count as changed next time.
TEST_F(NorProgramTest, OddSizedImageEndsWithAnErasedByte) {
    open_card();
    const std::vector<uint8_t> image = pattern(101, 3);
    EXPECT_EQ(nor_program(&csr_, image.data(), image.size(), block1, nullptr), 0);
    std::vector<uint8_t> expected = image;
    expected.push_back(0xFF);
    EXPECT_EQ(flash(block1, 102), expected);
    EXPECT_EQ(nor_program(&csr_, image.data(), image.size(), block1, nullptr), 0);
    EXPECT_EQ(erase_count(block1), 1u);
    expect_clean_protocol();
}

TEST_F(NorProgramTest, OnIndirectCardsEveryReadGoesThroughTheWindow) {
    ASSERT_EQ(zcdsim_set_json("nodes.0.card.registers.indirect", "true"), 0);
    open_card();
    const std::vector<uint8_t> image = pattern(64, 5);
    EXPECT_EQ(nor_program(&csr_, image.data(), image.size(), block1, nullptr), 0);
    EXPECT_EQ(flash(block1, 64), image);
    const zcdsim_nor_stats s = stats();
    EXPECT_EQ(s.cycles_by_accesses[11], s.write_cycles);
    EXPECT_EQ(s.cycles_by_accesses[12], s.read_cycles);
    expect_clean_protocol();
}

struct refusal_case {
    const char *name;
    uint32_t address;
    uint32_t bytes;
    const char *message;
};

class NorProgramRefusal : public NorProgramTest,
                          public ::testing::WithParamInterface<refusal_case> {};

// Refusals come before anything is erased.
TEST_P(NorProgramRefusal, NothingIsErased) {
    open_card();
    const std::vector<uint8_t> image = pattern(GetParam().bytes);
    stream_capture err(stderr);
    EXPECT_EQ(nor_program(&csr_, image.data(), image.size(), GetParam().address, nullptr), -1);
    EXPECT_EQ(err.finish(), GetParam().message);
    EXPECT_EQ(stats().erases, 0u);
    EXPECT_EQ(stats().programs, 0u);
    EXPECT_EQ(programmed_flag(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NorProgramRefusal,
    ::testing::Values(refusal_case{"inside_a_block", block1 + 2, 16,
                                   "Error: Target address 0x00020002 is not block aligned.\n"},
                      refusal_case{"beyond_the_last_block", 0x2000000, 16,
                                   "Error: Target address 0x02000000 is not block aligned.\n"},
                      refusal_case{
                          "image_past_the_end", 0x1FF8000, 0x8002,
                          "Error: Image of 32770 bytes at 0x01ff8000 runs past the end of the "
                          "flash.\n"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(NorProgramTest, UnknownPartIsRefused) {
    configure(R"({"device_id": 4660})");
    open_card();
    const std::vector<uint8_t> image = pattern(8);
    stream_capture err(stderr);
    EXPECT_EQ(nor_program(&csr_, image.data(), image.size(), block1, nullptr), -1);
    EXPECT_EQ(err.finish(), "Error: Unknown flash part.  Device ID=0x1234\n");
}

struct fault_case {
    const char *name;
    const char *config;
    int answer;
    uint32_t erases;  // of the block
    const char *message;
};

class NorProgramFault : public NorProgramTest, public ::testing::WithParamInterface<fault_case> {};

// Each erase or program attempt uses one of the block's five retries; a fault that outlasts
// six attempts fails the run, and a failed run is never reported as success.
TEST_P(NorProgramFault, RetriesAndAnswer) {
    const fault_case &c = GetParam();
    configure(c.config);
    open_card();
    const std::vector<uint8_t> image = pattern(40, 7);
    stream_capture err(stderr);
    EXPECT_EQ(nor_program(&csr_, image.data(), image.size(), block1, nullptr), c.answer);
    EXPECT_EQ(err.finish(), c.message);
    EXPECT_EQ(erase_count(block1), c.erases);
    if (c.answer == 0) {
        EXPECT_EQ(flash(block1, image.size()), image);
    }
    EXPECT_EQ(programmed_flag(), c.answer == 0 ? 1u : 0u);
    expect_clean_protocol();
}

constexpr const char *erase_failed = "Error: erase failed: block 00020000  status 0xa0\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, NorProgramFault,
    ::testing::Values(fault_case{"program_fails_twice",
                                 R"({"program_fail": {"block": 131072, "count": 2}})", 0, 3, ""},
                      fault_case{"program_fails_six_times",
                                 R"({"program_fail": {"block": 131072, "count": 6}})", -1, 6, ""},
                      fault_case{"erase_fails_once",
                                 R"({"erase_fail": {"block": 131072, "count": 1}})", 0, 1,
                                 erase_failed},
                      fault_case{"locked_block", R"({"locked": [131072]})", 0, 1, ""},
                      fault_case{"busy_part", R"({"busy": 3, "buffer_busy": 2})", 0, 1, ""},
                      // A word that never reads back right: six attempts, then the programming pass
                      // gives up before the verification runs.
                      fault_case{"word_never_reads_right",
                                 R"({"flip": {"address": 131076, "after": 0}})", -1, 6, ""}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(NorProgramTest, SixFailedErasesFailTheRun) {
    configure(R"({"erase_fail": {"block": 131072, "count": 6}})");
    open_card();
    const std::vector<uint8_t> image = pattern(8);
    stream_capture err(stderr);
    EXPECT_EQ(nor_program(&csr_, image.data(), image.size(), block1, nullptr), -1);
    std::string expected;
    for (int i = 0; i < 6; ++i) {
        expected += erase_failed;
    }
    EXPECT_EQ(err.finish(), expected);
    EXPECT_EQ(stats().programs, 0u);
}

// A word that reads right while it is programmed and wrong afterwards is caught by the
// verification, which answers 1 and leaves the programmed flag alone.
TEST_F(NorProgramTest, VerificationFindsAWordThatChangedAfterProgramming) {
    // Reads of the word: the first comparison (differs), the comparison after programming,
    // then the verification (flipped) and its second look.
    configure(R"({"flip": {"address": 131072, "after": 2}})");
    open_card();
    const std::vector<uint8_t> image = pattern(16, 9);
    stream_capture err(stderr);
    EXPECT_EQ(nor_program(&csr_, image.data(), image.size(), block1, nullptr), 1);
    char tail[64];
    const unsigned word = image[0] | image[1] << 8;
    std::snprintf(tail, sizeof tail, "\\[%04x\\] NOR 00020000\\[%04x\\]\n", word, word ^ 1);
    EXPECT_THAT(err.finish(),
                MatchesRegex(std::string("Error: NOR comparison error: BUF 0x[0-9a-f]+") + tail));
    EXPECT_EQ(programmed_flag(), 0u);
}

TEST_F(NorProgramTest, PollTimeoutsFailTheRunAtOnce) {
    const struct {
        const char *config;
        const char *message;
    } cases[] = {
        {R"({"never_ready": true})", "Error: flash not ready: addr 00020000  status 0x0\n"},
        {R"({"buffer_busy": 1000000000})",
         "Error: write buffer not available: addr 00020000  status 0x0\n"},
    };
    for (const auto &c : cases) {
        close_card();
        configure(c.config);
        ASSERT_EQ(zcdsim_nor_power_cycle(0), 0);
        open_card();
        nor_set_poll_timeout_us(500);
        const std::vector<uint8_t> image = pattern(8);
        stream_capture err(stderr);
        EXPECT_EQ(nor_program(&csr_, image.data(), image.size(), block1, nullptr), -1);
        EXPECT_EQ(err.finish(), c.message) << c.config;
    }
}

TEST_F(NorProgramTest, DefaultAddressOfAControllerImage) {
    open_card();
    const std::vector<uint8_t> image = pattern(4);
    EXPECT_EQ(nor_program(&csr_, image.data(), image.size(), nor_layout::default_address, nullptr),
              0);
    EXPECT_EQ(flash(nor_layout::controller_image_low, 4), image);
}

// Clearing the version block: 168 bytes of 0xFF erase the whole block and verify only them.
TEST_F(NorProgramTest, ErasedBytesOverTheVersionBlockClearTheMarker) {
    open_card();
    put_flash(nor_layout::version_block + 0x10000, {0x12, 0x34});
    EXPECT_TRUE(nor_version_marker_present(&csr_));
    const std::vector<uint8_t> erased(168, 0xFF);
    EXPECT_EQ(nor_program(&csr_, erased.data(), erased.size(), nor_layout::version_block, nullptr),
              0);
    EXPECT_FALSE(nor_version_marker_present(&csr_));
    EXPECT_EQ(erase_count(nor_layout::version_block), 1u);
    EXPECT_EQ(flash(nor_layout::version_block + 0x10000, 2), (std::vector<uint8_t>{0xFF, 0xFF}));
}

void record_percent(uint32_t, uint32_t, int16_t percent, void *context) {
    static_cast<std::vector<int16_t> *>(context)->push_back(percent);
}

// Programming reports 0-50 %, the verification 50-100 %; interval 0 reports every block.
TEST_F(NorProgramTest, ProgressOfBothPasses) {
    configure(R"({"device_id": 35100})");  // 32 KiB blocks at the bottom
    open_card();
    std::vector<uint8_t> image(0x8000 + 4, 0xFF);  // one full block and the start of the next
    image[0x8000] = 0x00;
    std::vector<int16_t> reports;
    const progress_callback progress{0, 0, record_percent, 0, &reports};
    EXPECT_EQ(nor_program(&csr_, image.data(), image.size(), 0, &progress), 0);
    // 32768 of 32772 bytes: 49 %; all of them: 50 %; then 99 % and 100 % verified.
    EXPECT_EQ(reports, (std::vector<int16_t>{49, 50, 99, 100}));
    EXPECT_EQ(erase_count(0), 0u);       // already all ones
    EXPECT_EQ(erase_count(0x8000), 1u);  // the next 32 KiB block came second
}

TEST(NorProgress, ReportCapsAndPassesThrough) {
    std::vector<int16_t> seen;
    const progress_callback progress{1, 2, record_percent, 0, &seen};
    progress_report(&progress, 150);
    progress_report(&progress, 42);
    progress_report(nullptr, 10);
    progress_report(&progress, 40000);  // beyond the callback's signed range: still 100
    EXPECT_EQ(seen, (std::vector<int16_t>{100, 42, 100}));
}

}  // namespace
}  // namespace zarn::test
