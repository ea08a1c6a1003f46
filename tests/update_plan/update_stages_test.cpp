// The update's run in-process: the state check and the driver locks of prepare, the stages
// on the worker with their results, the version block, pretend, and the combined percentage.
#include <errno.h>
#include <unistd.h>

#include <cstring>

#include "nor_window_holder.hpp"
#include "update_fixture.hpp"

namespace {

using namespace update_test;
using zcdsim::test::Call;

constexpr std::uint32_t lock_request = 0xc0086833;    // 'h'51
constexpr std::uint32_t channel_lock = 0x4004680b;    // 'h'11
constexpr std::uint32_t channel_unlock = 0x4004680c;  // 'h'12
constexpr std::uint32_t register_write = 0xc0286830;  // 'h'48
constexpr std::uint32_t update_lock_window = 0x9264;
constexpr std::uint32_t version_block = 0x1DC0000;

class UpdateStages : public UpdateFixture {
  protected:
    // An update of node 0 planned to program a newer controller image.
    void create_controller_update() {
        ASSERT_EQ(
            create(archive(controller_info("3.2.16.1750"), {{"ctrl.bin", std::string(256, '\x5a')}})
                       .c_str()),
            0u);
    }
    // Start and wait: prepare's answer when it refused, else the run's.
    qim_error_code_t run_update() {
        clear_log();
        const qim_error_code_t started = zarn_op_start(update_, &last_);
        const qim_error_code_t waited = zarn_op_wait_for_result(update_, &last_);
        return started != 0 ? started : waited;
    }
    // The driver's lock: free, held by another process (EBUSY), or failing with ERR.
    void lock_answers(int err) {
        if (err == EBUSY) {
            ASSERT_EQ(zcdsim_set_json("nodes.0.ioctl_lock", "4242"), 0);
        } else if (err != 0) {
            fail(0, lock_request, err, -1);
        }
    }
    // The 'h'48 writes to the register at WINDOW (its place in the simulated window).
    int register_writes(std::uint32_t window) const {
        int n = 0;
        for (const Call &c : calls()) {
            std::uint32_t offset = 0;
            if (c.code == register_write && c.in.size() >= 20) {
                std::memcpy(&offset, c.in.data() + 16, sizeof offset);
                n += offset == window ? 1 : 0;
            }
        }
        return n;
    }
    int count(std::uint32_t code) const {
        int n = 0;
        for (const std::uint32_t c : codes()) {
            n += c == code ? 1 : 0;
        }
        return n;
    }
    std::uint64_t result(std::uint64_t (*getter)(zarn_handle_t *, qim_error_t *)) {
        return getter(update_, nullptr);
    }
};

TEST_F(UpdateStages, PrepareChecksTheStateAndTakesTheLocks) {
    struct row {
        const char *state;
        bool attached_update;
        std::uint32_t bypass;
        int lock_errno;
        qim_error_code_t answer;
        int channel_locks, channel_unlocks;
    };
    const row rows[] = {
        {"detached", false, 0, 0, 0, 1, 1},
        {"attaching", false, 0, 0, ZARN_ERR_DEVICE_NOT_DETACHED, 0, 0},
        {"attached", false, 0, 0, ZARN_ERR_DEVICE_NOT_DETACHED, 0, 0},
        {"minimal", false, 0, 0, 0, 0, 0},
        {"failed", false, 0, 0, ZARN_ERR_INVALID_DEVICE_STATE, 0, 0},
        {"failed", false, 7, 0, 0, 0, 0},
        // The lock held by another process, or the request failing: the channel lock that
        // prepare took goes back at once.
        {"detached", false, 0, EBUSY, ZARN_ERR_IOCTL_LOCK_FAILED, 1, 1},
        {"detached", false, 0, EIO, ZARN_ERR_INTERNAL_FAILURE, 1, 1},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(std::string(r.state) + " bypass " + std::to_string(r.bypass) + " errno " +
                     std::to_string(r.lock_errno));
        restart(card_setup{});
        ASSERT_EQ(
            zcdsim_set_json("nodes.0.card.state", ("\"" + std::string(r.state) + "\"").c_str()), 0);
        lock_answers(r.lock_errno);
        create_controller_update();
        if (r.bypass != 0) {
            ASSERT_EQ(zarn_kiv_update_set_bypass_check(update_, r.bypass, nullptr), 0u);
        }
        EXPECT_EQ(run_update(), r.answer) << last_.message;
        EXPECT_EQ(count(channel_lock), r.channel_locks);
        EXPECT_EQ(count(channel_unlock), r.channel_unlocks);
        if (r.answer == 0 && r.channel_locks == 1) {
            // The lock is asked for this process: {op 1 acquire, pid}.
            bool asked = false;
            for (const Call &c : calls()) {
                if (c.code == lock_request && !asked) {
                    std::uint32_t words[2] = {};
                    ASSERT_GE(c.in.size(), sizeof words);
                    std::memcpy(words, c.in.data(), sizeof words);
                    EXPECT_EQ(words[0], 1u);
                    EXPECT_EQ(words[1], static_cast<std::uint32_t>(::getpid()));
                    asked = true;
                }
            }
            EXPECT_TRUE(asked);
        }
    }
}

TEST_F(UpdateStages, StagesRunOnAfterAFailureAndTheVersionBlockIsErased) {
    // The card's NOR holds the version marker; every program of the controller's block fails.
    ASSERT_EQ(
        zcdsim_set_json("nodes.0.card.nor.program_fail", R"({"block": 8388608, "count": 1000})"),
        0);
    create_controller_update();
    zcdsim_nor_stats before{};
    ASSERT_EQ(zcdsim_nor_get_stats(0, &before), 0);
    EXPECT_EQ(run_update(), ZARN_ERR_FIRMWARE_PROGRAMMING_FAILED);
    zcdsim_nor_stats after{};
    ASSERT_EQ(zcdsim_nor_get_stats(0, &after), 0);
    EXPECT_EQ(after.protocol_errors, before.protocol_errors) << after.last_protocol_error;
    // The card was marked for the run and unmarked after it: set, then cleared.
    EXPECT_EQ(register_writes(update_lock_window), 2);
    EXPECT_EQ(result(zarn_kiv_update_fpga_result), 2u);
    // The version stage still ran and erased the block that held the marker.
    EXPECT_EQ(result(zarn_kiv_update_version_result), 1u);
    std::uint8_t block[168];
    ASSERT_EQ(zcdsim_nor_read(0, version_block, block, sizeof block), 0);
    for (const std::uint8_t b : block) {
        ASSERT_EQ(b, 0xFF);
    }
}

TEST_F(UpdateStages, PretendReportsEveryStageWithoutTouchingTheCard) {
    create_controller_update();
    ASSERT_EQ(zarn_kiv_update_set_pretend(update_, 1, nullptr), 0u);
    zcdsim_nor_stats before{};
    ASSERT_EQ(zcdsim_nor_get_stats(0, &before), 0);
    EXPECT_EQ(run_update(), 0u) << last_.message;
    EXPECT_EQ(result(zarn_kiv_update_fpga_result), 1u);
    EXPECT_EQ(result(zarn_kiv_update_version_result), 1u);
    zcdsim_nor_stats after{};
    ASSERT_EQ(zcdsim_nor_get_stats(0, &after), 0);
    EXPECT_EQ(after.programs, before.programs);
    EXPECT_EQ(after.erases, before.erases);
    EXPECT_EQ(register_writes(update_lock_window), 0) << "the card was marked as being updated";
}

// A planned merge runs before the first stage: the driver's change with the ioctl lock given
// up around it, then the single image written again. (A card with one active controller
// carries no history, so no statistics block is written: programming the whole block through
// the simulated registers would take a minute.)
TEST_F(UpdateStages, MergeOfVirtualControllersRunsBeforeTheStages) {
    constexpr std::uint32_t vc_change = 0x44206826;  // 'h'38
    shape_virtual_controllers(0, {"0", 10, 2, 1});
    std::vector<std::string> info = controller_info("3.2.15.1699");
    info.emplace_back("dpfile = dp.bin");
    info.emplace_back("dpformat = bin");
    ASSERT_EQ(
        create(archive(info, {{"ctrl.bin", std::string(256, '\x5a')}, {"dp.bin", "dual"}}).c_str()),
        0u);
    ASSERT_EQ(zarn_kiv_update_set_virtual_controller_convert(update_, 1, nullptr), 0u);
    ASSERT_EQ(validate(), 0u) << last_.message;
    EXPECT_EQ(run_update(), 0u) << last_.message;
    EXPECT_EQ(result(zarn_kiv_update_fpga_result), 1u);

    // Lock operations ({op, pid}: 1 acquire, 0 release), the change and the first NOR
    // register write of the controller stage, in order.
    std::vector<std::string> order;
    for (const Call &c : calls()) {
        if (c.code == lock_request && c.in.size() >= 4) {
            std::uint32_t op = 0;
            std::memcpy(&op, c.in.data(), sizeof op);
            order.push_back(op == 1 ? "acquire" : op == 0 ? "release" : "other");
        } else if (c.code == vc_change) {
            ASSERT_EQ(c.in.size(), 1056u);
            EXPECT_EQ(c.in[20], 1) << "merge";
            EXPECT_EQ(c.in[22] | c.in[23] << 8, 2);
            order.push_back("change");
        }
    }
    const std::vector<std::string> expected = {"acquire", "release", "change", "acquire",
                                               "release"};
    EXPECT_EQ(order, expected);
    // The driver took the change: the device waits for its format.
    char upgrading[16] = "";
    ASSERT_EQ(zcdsim_get_json("nodes.0.driver.upgrade_in_progress", upgrading, sizeof upgrading),
              0);
    EXPECT_STREQ(upgrading, "1");
}

// While another user keeps the card's NOR window, the stages that program through it (the
// controller image, the option ROM, the version block) fail with their own codes and drive
// none of its cycles; once the window is free, the same update programs every image.
TEST_F(UpdateStages, AWindowHeldElsewhereIsNotProgrammedUntilItIsFree) {
    // The card's option ROM (4.2.7.1331) is older than the archive's, its NOR holds the
    // version marker (kept[] below), and the controller image is newer.
    const std::string image(256, '\x5a');
    const std::string rom =
        std::string("\x55\xAA\x01\x00\xF1\x0E\x00\x00", 8) + std::string(504, '\x33');
    const std::string path =
        archive({"[ABC-100]", "file = ctrl.bin", "version = 3.2.16.1750", "format = bin",
                 "optromfile = uefi.rom", "optromversion = 4.2.8.1400"},
                {{"ctrl.bin", image}, {"uefi.rom", rom}});
    std::uint8_t kept[4] = {};
    ASSERT_EQ(zcdsim_nor_read(0, version_block, kept, sizeof kept), 0);

    for (const bool held : {true, false}) {
        SCOPED_TRACE(held ? "window held" : "window free");
        zarn::test::nor_window_holder other("/dev/zcd0");
        if (!held) {
            other.release();
        }
        ASSERT_EQ(create(path.c_str()), 0u) << last_.message;
        ASSERT_EQ(zarn_kiv_update_set_program_optrom(update_, 1, nullptr), 0u);
        zcdsim_nor_stats before{};
        ASSERT_EQ(zcdsim_nor_get_stats(0, &before), 0);
        const qim_error_code_t answer = run_update();
        zcdsim_nor_stats after{};
        ASSERT_EQ(zcdsim_nor_get_stats(0, &after), 0);
        const std::uint64_t expected = held ? 2u : 1u;  // failed, succeeded
        EXPECT_EQ(result(zarn_kiv_update_fpga_result), expected);
        EXPECT_EQ(result(zarn_kiv_update_optrom_result), expected);
        EXPECT_EQ(result(zarn_kiv_update_version_result), expected);
        std::uint8_t programmed[256] = {};
        ASSERT_EQ(zcdsim_nor_read(0, 0x800000, programmed, sizeof programmed), 0);
        std::uint8_t block[4] = {};
        ASSERT_EQ(zcdsim_nor_read(0, version_block, block, sizeof block), 0);
        if (held) {
            EXPECT_EQ(answer, ZARN_ERR_FIRMWARE_PROGRAMMING_FAILED) << last_.message;
            EXPECT_EQ(after.register_accesses, before.register_accesses)
                << "the window was driven while another user kept it";
            EXPECT_EQ(after.programs, before.programs);
            EXPECT_NE(std::string(reinterpret_cast<const char *>(programmed), 256), image);
            EXPECT_EQ(std::memcmp(block, kept, sizeof block), 0) << "the version block changed";
        } else {
            EXPECT_EQ(answer, 0u) << last_.message;
            EXPECT_EQ(std::string(reinterpret_cast<const char *>(programmed), 256), image);
            for (const std::uint8_t b : block) {
                EXPECT_EQ(b, 0xFF);
            }
        }
    }
}

TEST(UpdateProgress, CombinedPercentOverThePlannedStages) {
    zarn::update_plan_flags three;
    three.program_fpga = three.program_smp = three.program_smpbase = true;
    zarn::update_plan_flags wipe;
    wipe.wipe_optrom = true;
    struct row {
        const zarn::update_plan_flags *plan;
        std::uint32_t stage;
        std::int16_t percent;
        unsigned expected;
    };
    const row rows[] = {
        {&three, zarn::update_stage_controller, 50, 12},
        {&three, zarn::update_stage_smpbase, 0, 25},
        {&three, zarn::update_stage_smp, 100, 75},
        {&three, zarn::update_stage_version, 40, 85},
        {&three, zarn::update_stage_none, 0, 0},
        {&wipe, zarn::update_stage_optrom, 50, 25},
        {&wipe, zarn::update_stage_version, 0, 50},
        {&wipe, zarn::update_stage_version, 100, 100},
    };
    for (const row &r : rows) {
        SCOPED_TRACE("stage " + std::to_string(r.stage) + " at " + std::to_string(r.percent));
        EXPECT_EQ(zarn::update_combined_percent(*r.plan, r.stage, r.percent), r.expected);
    }
}

}  // namespace
