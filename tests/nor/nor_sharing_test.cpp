// The simulated card as other processes and other state directories see it: one process's
// programming reaches another that has only read the flash so far, and each state directory
// has cards of its own.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "nor_fixture.hpp"
#include "zarn/handles/update/firmware_registers.hpp"

namespace zarn::test {
namespace {

constexpr uint32_t block1 = 0x20000;  // a 128 KiB block of the top-boot part

class NorSharingTest : public NorTest {};

TEST_F(NorSharingTest, ProgramOfAnotherProcessReachesAReader) {
    open_card();
    const std::vector<uint8_t> image = pattern(64);
    std::vector<uint8_t> before(image.size());
    ASSERT_EQ(nor_read(&csr_, block1, before.size(), before.data()), before.size());
    EXPECT_EQ(before, std::vector<uint8_t>(image.size(), 0xFF));
    // A read needs no program counts, so this process has not made their file.
    const std::string counts = state_dir() + "/nor/card-0-programs";
    EXPECT_FALSE(std::filesystem::exists(counts));

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const int r = nor_program(&csr_, image.data(), image.size(), block1, nullptr);
        ::_exit(r == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    std::vector<uint8_t> after(image.size());
    ASSERT_EQ(nor_read(&csr_, block1, after.size(), after.data()), after.size());
    EXPECT_EQ(after, image);
    uint32_t programs = 0;
    ASSERT_EQ(zcdsim_nor_program_count(0, block1 + 62, &programs), 0);
    EXPECT_EQ(programs, 1u);
    EXPECT_EQ(stats().programs, 1u);  // 32 words: one buffer
    EXPECT_EQ(register_value(firmware_register::nor_programmed), 1u);
}

// The process moves from one state directory to another and back: the registers, the NOR
// part's counters and the flash it sees are always those of the directory it works in.
TEST_F(NorSharingTest, EachStateDirectoryHasCardsOfItsOwn) {
    const std::string first = state_dir();
    const std::vector<uint8_t> image = pattern(32, 5);
    open_card();
    csr_write32(&csr_, 0x1234, csr_.block_8000 + firmware_register::programmed_revision);
    put_flash(block1, image);
    EXPECT_EQ(nor_read_word(&csr_, block1), image[0] | image[1] << 8);
    close_card();
    const uint64_t first_accesses = stats().register_accesses;
    ASSERT_GT(first_accesses, 0u);

    char tmpl[] = "/tmp/zcdsim-test.XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    const std::string second = tmpl;
    ASSERT_EQ(zcdsim_init_state(second.c_str(), nullptr, -1), 0);
    ASSERT_EQ(zcdsim_attach(second.c_str()), 0);
    EXPECT_EQ(stats().register_accesses, 0u);
    open_card();
    EXPECT_EQ(register_value(firmware_register::programmed_revision), 0u);
    EXPECT_EQ(nor_read_word(&csr_, block1), 0xFFFF);
    csr_write32(&csr_, 0x5678, csr_.block_8000 + firmware_register::programmed_revision);
    close_card();

    // Back in the first, then once more in the second for the registers alone: the flash of
    // the first is still its own when the process comes back to it.
    ASSERT_EQ(zcdsim_attach(first.c_str()), 0);
    EXPECT_EQ(stats().register_accesses, first_accesses);
    open_card();
    EXPECT_EQ(register_value(firmware_register::programmed_revision), 0x1234u);
    EXPECT_EQ(flash(block1, image.size()), image);
    close_card();
    ASSERT_EQ(zcdsim_attach(second.c_str()), 0);
    {
        uzcd_device *device = uzcd_open("/dev/zcd0");
        ASSERT_NE(device, nullptr);
        csr_context csr{};
        ASSERT_EQ(csr_init_by_device(device, &csr), 0);
        EXPECT_EQ(csr_read32(&csr, csr.block_8000 + firmware_register::programmed_revision),
                  0x5678u);
        csr_fini(&csr);
        uzcd_close(device);
    }
    ASSERT_EQ(zcdsim_attach(first.c_str()), 0);
    const uint64_t accesses = stats().register_accesses;
    open_card();
    EXPECT_EQ(nor_read_word(&csr_, block1), image[0] | image[1] << 8);
    close_card();
    EXPECT_GT(stats().register_accesses, accesses);
    std::error_code ec;
    std::filesystem::remove_all(second, ec);
}

}  // namespace
}  // namespace zarn::test
