// Firmware state registers: the revision rule, the update lock bit, and reads that take the
// indirect window on cards that hide block 0x8000.
#include <gtest/gtest.h>

#include "nor_fixture.hpp"
#include "zarn/handles/update/firmware_registers.hpp"

namespace zarn::test {
namespace {

class FirmwareRegisterTest : public NorTest {
  protected:
    void set(uint32_t offset, uint32_t value) {
        csr_write32(&csr_, value, csr_.block_8000 + offset);
    }
};

TEST_F(FirmwareRegisterTest, RevisionRule) {
    open_card();
    const struct {
        uint32_t d0, ext, revision;
    } cases[] = {{17350, 99, 17350}, {105900, 123, 100123}, {0xCAFECAFE, 4242, 4242}, {0, 7, 0}};
    for (const auto &c : cases) {
        set(firmware_register::revision, c.d0);
        set(firmware_register::revision_extension, c.ext);
        EXPECT_EQ(read_fw_revision(&csr_), c.revision) << c.d0;
    }
}

TEST_F(FirmwareRegisterTest, UpdateLockBitKeepsTheOtherBits) {
    open_card();
    set(firmware_register::update_lock, 0xF0);
    set_update_lock_bit(&csr_);
    EXPECT_EQ(register_value(firmware_register::update_lock), 0xF1u);
    clear_update_lock_bit(&csr_);
    EXPECT_EQ(register_value(firmware_register::update_lock), 0xF0u);
}

TEST_F(FirmwareRegisterTest, ProgrammedVersionAndRevision) {
    open_card();
    write_programmed_version_reg(&csr_, packed_programmed_version(3, 0x402, 9));
    write_programmed_revision_reg(&csr_, 118027);
    EXPECT_EQ(read_programmed_version_reg(&csr_), (3u << 20) | (2u << 10) | 9u);
    EXPECT_EQ(read_programmed_revision_reg(&csr_), 118027u);
}

// A card that hides block 0x8000 answers the marker to direct reads; the readers still see
// the true values (the simulated card's defaults: layout 3, option ROM at 0x1E00000).
TEST_F(FirmwareRegisterTest, IndirectCardsAreReadThroughTheWindow) {
    ASSERT_EQ(zcdsim_set_json("nodes.0.card.registers.indirect", "true"), 0);
    ASSERT_EQ(zcdsim_set_json("nodes.0.card.registers.values", R"({"0x9208": 4198407})"), 0);
    open_card();
    ASSERT_EQ(csr_.indirect, 1);
    EXPECT_EQ(register_value(firmware_register::layout), CSR_INDIRECT_MARKER);
    EXPECT_EQ(read_fw_layout_reg(&csr_), 3u);
    EXPECT_EQ(read_optrom_base_reg(&csr_), 0x1E00000u);
    EXPECT_EQ(read_fw_version_reg(&csr_), 4198407u);
    set(firmware_register::revision, 105900);
    set(firmware_register::revision_extension, 5);
    EXPECT_EQ(read_fw_revision(&csr_), 100005u);
}

}  // namespace
}  // namespace zarn::test
