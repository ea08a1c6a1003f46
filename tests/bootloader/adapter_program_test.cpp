// The adapter micro-controller's programming, relayed through the controller micro-controller
// to the simulated adapter part: the order of fuses, erases and pieces, the padding of the last
// piece, the resets afterwards, and the entry's failures.
#include <gmock/gmock.h>

#include <string>
#include <vector>

#include "capture.hpp"
#include "pdi_sim_fixture.hpp"
#include "zarn/handles/update/xmega_programmer.hpp"

namespace zarn::test {
namespace {

using ::testing::ElementsAre;

constexpr int adapter_part = 1;
constexpr uint8_t relay_page = 0x12, relay_control = 0x13;

class AdapterProgramTest : public PdiSimTest {
  protected:
    int program(const bytes &image) {
        return adapt_pdi_program(&csr_, image.data(), image.size(), nullptr);
    }

    // The relayed requests the controller micro-controller took, as {command, value}.
    static std::vector<std::pair<uint8_t, uint32_t>> relayed() {
        std::vector<std::pair<uint8_t, uint32_t>> out;
        for (const auto &f : frames()) {
            if (f.node == 0 && (f.command == relay_page || f.command == relay_control)) {
                out.emplace_back(f.command, f.value);
            }
        }
        return out;
    }
};

TEST_F(AdapterProgramTest, ImageReachesTheAdapterPartThroughTheController) {
    ASSERT_EQ(pdi_lock_create(), 0);
    open_card();
    const bytes fuses = {0x11, 0x22, 0x33}, app = pattern(100, 3), boot = pattern(64, 9);
    zcdsim_sleep_log_clear();
    ASSERT_EQ(program(image_of({{1, app}, {4, fuses}, {2, boot}})), 0);
    EXPECT_EQ(memory(adapter_part, 0x8F0020, 3), fuses);
    EXPECT_EQ(memory(adapter_part, 0x800000, app.size()), app);
    // The last piece of a section is whole, filled with erased bytes.
    EXPECT_EQ(memory(adapter_part, 0x800000 + 100, 28), bytes(28, 0xFF));
    EXPECT_EQ(memory(adapter_part, 0x820000, boot.size()), boot);
    EXPECT_THAT(kinds(adapter_part),
                ElementsAre(ZCDSIM_PDI_FUSE, ZCDSIM_PDI_FUSE, ZCDSIM_PDI_FUSE,
                            ZCDSIM_PDI_CHIP_ERASE, ZCDSIM_PDI_USERSIG_ERASE, ZCDSIM_PDI_RELAY_END));
    using r = std::pair<uint8_t, uint32_t>;
    EXPECT_THAT(relayed(),
                ElementsAre(r{relay_control, 0x8F0020}, r{relay_control, 0x8F0021},
                            r{relay_control, 0x8F0022}, r{relay_control, 0}, r{relay_control, 0},
                            r{relay_control, 0x8E0400}, r{relay_page, 0x800000},
                            r{relay_page, 0x800040}, r{relay_page, 0x820000}, r{relay_control, 0}));
    // The controller's own part is not touched.
    EXPECT_TRUE(kinds(0).empty());
    // 100 ms twice after the fuses; then the adapter at [1] and the neighbour are reset.
    EXPECT_THAT(sleeps(), ElementsAre(100000000, 100000000, 3000000000, 3000000000));
    const zcdsim_link_stats s = stats();
    EXPECT_EQ(s.resets[0], 1u);
    EXPECT_EQ(s.resets[1], 1u);
    EXPECT_EQ(os_sem_trywait(pdi_lock_slot()), 0);
    os_sem_post(pdi_lock_slot());
}

TEST_F(AdapterProgramTest, RelayedProgressCountsPiecesOnly) {
    ASSERT_EQ(pdi_lock_create(), 0);
    open_card();
    std::vector<uint16_t> reports;
    const bytes image = image_of({{4, {1, 2}}, {1, pattern(2000, 1)}});
    smp_link_path controller;
    controller.length = 2;
    controller.bytes[0] = controller.bytes[1] = 1;
    ASSERT_EQ(xmega_program(&csr_, &controller, image.data(), image.size(),
                            [](void *user, uint16_t percent) {
                                static_cast<std::vector<uint16_t> *>(user)->push_back(percent);
                            },
                            &reports, {0, 0}),
              0);
    // 32 pieces of 64 bytes of 2002 bytes in all; the fuses are not counted.
    ASSERT_EQ(reports.size(), 32u);
    EXPECT_EQ(reports.front(), 64 * 100 / 2002);
    EXPECT_EQ(reports.back(), 100);
}

TEST_F(AdapterProgramTest, EntryFailuresSayWhyAndGiveTheLockBack) {
    struct entry_case {
        const char *config;
        bool lock;
        const char *message;
    };
    const entry_case cases[] = {
        {"{}", false, "PDI lock not initialized, can't synchronize.\n"},
        {R"({"no_hello": true})", true, "Failed to initialize PMP.\n"},
        {R"({"controller": {"type": 2}})", true, "Unable to detect Controller AVR.\n"},
    };
    const bytes image = image_of({{4, {1}}, {1, pattern(64, 1)}});
    for (const entry_case &c : cases) {
        start(1);
        zcdsim_log_enable(0);
        configure(c.config);
        if (c.lock) {
            ASSERT_EQ(pdi_lock_create(), 0);
        }
        open_card();
        stream_capture err(stderr);
        EXPECT_EQ(program(image), -1) << c.config;
        EXPECT_EQ(err.finish(), c.message);
        EXPECT_TRUE(kinds(adapter_part).empty()) << c.config;
        if (c.lock) {
            EXPECT_EQ(os_sem_trywait(pdi_lock_slot()), 0) << c.config;
            os_sem_post(pdi_lock_slot());
        } else {
            EXPECT_EQ(stats().frames_from_host, 0u);
        }
        pdi_lock_destroy();
        close_card();
    }
}

TEST_F(AdapterProgramTest, UnacknowledgedPieceFailsAndStillEndsTheProgramming) {
    // Writes: 1 fuse, operations 2, 1 and 4, then the first piece's twelve tries.
    configure(R"({"drop_ack": [5, 16]})");
    ASSERT_EQ(pdi_lock_create(), 0);
    open_card();
    EXPECT_EQ(program(image_of({{4, {1}}, {1, pattern(64, 1)}})), -1);
    EXPECT_EQ(kinds(adapter_part).back(), static_cast<uint32_t>(ZCDSIM_PDI_RELAY_END));
    // No resets after a failed programming.
    EXPECT_EQ(stats().resets[0] + stats().resets[1], 0u);
}

}  // namespace
}  // namespace zarn::test
