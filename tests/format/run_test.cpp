// The format run: the request it sends, how it follows the driver's progress, and the
// driver's answers it turns into errors.
#include <zarn/zarn.h>

#include <cerrno>
#include <string>

#include "format_fixture.hpp"
#include "nor_control.h"
#include "zarn/core/error.hpp"
#include "zarn/handles/update/vc_stats.hpp"

namespace format_test {
namespace {

// Runs whole formats against the simulated card and reads the call log to see what reached the
// driver. Before the format request a run validates the handle and, during a controller change of
// a newer card, restores the statistics carried over in the NOR; afterwards it polls the status
// until the job ends. A failure in the first part means that no format is sent, and a failure of
// the request or the job becomes the run's error code. These three request numbers show in the log
// whether a restore was tried.
constexpr std::uint32_t set_statistics = 0x7e9c6899, register_read = 0xc028682f,
                        bar_location = 0x8010681e;

class RunTest : public FormatTest {
  protected:
    qim_error_code_t run_format(zarn_handle_t *f, qim_error_t *err) { return run(f, err); }
};

TEST_F(RunTest, FormatsWithTheRequestedLayoutAndFollowsTheDriver) {
    zarn_handle_t *f = format();
    qim_error_t err;
    ASSERT_EQ(zarn_kiv_format_set_size_pct(f, 50, &err), 0u);
    ASSERT_EQ(zarn_kiv_format_set_sector_size_bytes(f, 512, &err), 0u);
    ASSERT_EQ(zarn_kiv_format_set_create_pstore(f, 1, &err), 0u);
    ASSERT_EQ(zarn_kiv_format_set_pstore_reserved_bytes(f, 4096, &err), 0u);
    // Read before the run, because the expected sector counts derive from the sizes the handle
    // settled on, not from the raw 50 percent and 4096.
    const std::uint64_t size = zarn_kiv_format_size_bytes(f, &err);
    const std::uint64_t pstore = zarn_kiv_format_pstore_reserved_bytes(f, &err);
    set_card("transition_polls", "4");
    clear_log();
    ASSERT_EQ(run_format(f, &err), 0u) << err.message;
    EXPECT_EQ(zarn_op_get_progress_percent(f), 100);

    const auto in = last_input(code::format);
    ASSERT_TRUE(in.has_value());
    EXPECT_EQ(le(*in, 0, 4), 512u);
    EXPECT_EQ(le(*in, 4, 4), 1u);
    // The store is rounded up to whole sectors: 4096 bytes give 8 and 4097 would give 9. The
    // format size below is divided without rounding up.
    EXPECT_EQ(le(*in, 8, 4), (pstore + 511) / 512);
    EXPECT_EQ(le(*in, 16, 8), size / 512);
    // Or-ing both halves accepts any identifier but an all-zero one, since its value is not known
    // in advance.
    EXPECT_NE(le(*in, 24, 8) | le(*in, 32, 8), 0u);  // a UUID of this run
    EXPECT_EQ(le(*in, 41, 1), 1u);
    EXPECT_EQ(le(*in, 45, 1), 1u);

    // The run asked for the status until the driver's job was over: four busy answers and
    // the one that ended it.
    int polls_after_format = 0;
    bool formatted = false;
    for (const zcdsim::test::Call &c : calls()) {
        // Latches at the format request, so status polls made before it are not counted.
        formatted = formatted || c.code == code::format;
        polls_after_format += formatted && c.code == code::status ? 1 : 0;
    }
    EXPECT_EQ(polls_after_format, 5);

    // The card reports the new layout to anyone who asks.
    zarn_handle_t *fresh = nullptr;
    // A newly opened handle has to learn the layout from the card. It was not made by format(), so
    // the fixture does not destroy it.
    ASSERT_EQ(zarn_kiv_create_by_name("/dev/zcd0", &fresh, nullptr), 0u);
    EXPECT_EQ(zarn_sector_count(fresh, &err), size / 512);
    zarn_destroy(&fresh, nullptr);
}

// The driver may answer any non-negative value for success: the format and the status polls
// that follow it count as answered.
TEST_F(RunTest, PositiveDriverAnswersAreSuccesses) {
    zarn_handle_t *f = format();
    qim_error_t err;
    ASSERT_EQ(zarn_kiv_format_set_size_pct(f, 50, &err), 0u);
    for (const std::uint32_t request : {code::format, code::status}) {
        answer(0, request, 0, {}, 0, -1, 3);
    }
    ASSERT_EQ(run_format(f, &err), 0u) << err.message;
    // Full progress shows that the positive status answers were followed to the end and not taken
    // for errors.
    EXPECT_EQ(zarn_op_get_progress_percent(f), 100);
    EXPECT_TRUE(last_input(code::format).has_value());
}

TEST_F(RunTest, SendsTheCodedValuesOfTheOptions) {
    zarn_handle_t *f = format();
    qim_error_t err;
    ASSERT_EQ(zarn_kiv_format_set_eb_index_type(f, 7, &err), 0u);
    ASSERT_EQ(zarn_kiv_format_set_target(f, 1, &err), 0u);
    ASSERT_EQ(zarn_kiv_format_set_size_mode(f, 12, &err), 0u);
    ASSERT_EQ(zarn_kiv_format_set_force(f, 1, &err), 0u);
    ASSERT_EQ(zarn_kiv_format_set_ptrim_available(f, 1, &err), 0u);
    ASSERT_EQ(zarn_kiv_format_set_atomic_writes_available(f, 1, &err), 0u);
    ASSERT_EQ(run_format(f, &err), 0u) << err.message;
    const auto in = last_input(code::format);
    ASSERT_TRUE(in.has_value());
    // Offsets 4, 41 and 45 held 1 in the run with the default type, target and mode; here they
    // hold 2. The option numbers 7 and 12 appear in none of the checked fields.
    EXPECT_EQ(le(*in, 4, 4), 2u);
    EXPECT_EQ(le(*in, 41, 1), 2u);
    EXPECT_EQ(le(*in, 42, 1), 1u);
    EXPECT_EQ(le(*in, 45, 1), 2u);
    EXPECT_EQ(le(*in, 46, 1), 1u);
    EXPECT_EQ(le(*in, 47, 1), 1u);
}

TEST_F(RunTest, DriverFailuresBecomeTheirErrors) {
    struct Case {
        const char *name;
        const char *card_key;  // shaped before the run (null: none)
        const char *card_json;
        int format_errno;       // the format request fails with it (0: it succeeds)
        qim_error_code_t code;  // success: the errno map's code of EIO
    };
    // The first three rows fail the request itself; the others let it through and fail on the
    // job's outcome or the reserve left after it. Errno 16 is EBUSY and 11 is EAGAIN, so both
    // routes must give the same codes.
    const Case cases[] = {
        {"request EAGAIN", nullptr, nullptr, EAGAIN, ZARN_ERR_NO_PERSISTENT_LEB_MAP},
        {"request EBUSY", nullptr, nullptr, EBUSY, ZARN_ERR_DEVICE_NOT_DETACHED},
        {"request EIO", nullptr, nullptr, EIO, ZARN_ERR_SUCCESS},
        {"job ends with EBUSY", "format_job", R"({"errno":16})", 0, ZARN_ERR_DEVICE_NOT_DETACHED},
        {"job ends with EAGAIN", "format_job", R"({"errno":11})", 0,
         ZARN_ERR_NO_PERSISTENT_LEB_MAP},
        {"reserve exhausted afterwards", "format_job",
         R"({"reserve_after":{"packets_available":0}})", 0, ZARN_ERR_INSUFFICIENT_RESERVE_SPACE},
    };
    // EIO gets no format-specific code, so the general errno map decides; the table marks that row
    // with success.
    const qim_error_code_t eio = zarn::error_from_errno(EIO, nullptr);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        zarn_handle_t *f = format();
        if (c.card_key != nullptr) {
            set_card(c.card_key, c.card_json);
        }
        if (c.format_errno != 0) {
            fail(0, code::format, c.format_errno);
        }
        qim_error_t err;
        EXPECT_EQ(run_format(f, &err), c.code != 0 ? c.code : eio) << err.message;
        // The card outlives the loop pass, so a planted job result or an emptied reserve would
        // spill into the next case.
        set_card("format_job", "{}");
        set_card("reserve", "{}");
    }
}

TEST_F(RunTest, ValidationFailureStopsBeforeTheDriverIsAsked) {
    zarn_handle_t *f = format();
    // The state changes after the handle exists, so the run itself has to notice it.
    set_state("attached");
    qim_error_t err;
    EXPECT_EQ(run_format(f, &err), ZARN_ERR_DEVICE_NOT_DETACHED);
    EXPECT_EQ(count(code::format), 0);
    EXPECT_EQ(zarn_op_get_progress_percent(f), 0);
}

// A device in the middle of a virtual-controller change gets the history the update carried
// over in the card's NOR before the format request; a failed restore sends no format.
TEST_F(RunTest, DeviceInTheMiddleOfAControllerChangeGetsItsHistoryFirst) {
    ASSERT_EQ(zcdsim_set_json("driver.upgrade_in_progress", "1"), 0);
    set_card("info.hardware_generation", "2");
    std::vector<std::uint8_t> block(zarn::vc_stats_block_bytes);
    zarn::device_stats_record record{};
    // Byte 28 serves as a marker that must arrive at the same offset in the statistics request.
    record.bytes[28] = 42;
    qim_error_t err;
    ASSERT_EQ(
        zarn::vc_stats_pack(block.data(), record, std::vector<std::uint32_t>(2760, 0xFFFFFFFFu),
                            "<media_event_log />", &err),
        0u);
    // The run looks for the block at this NOR offset, so it has to be in place before the run
    // starts.
    ASSERT_EQ(zcdsim_nor_write(0, 0x1DE0000, block.data(), block.size()), 0);
    zarn_handle_t *f = format();
    ASSERT_EQ(run_format(f, &err), 0u) << err.message;
    const auto stats = last_input(set_statistics);
    ASSERT_TRUE(stats.has_value());
    EXPECT_EQ((*stats)[28], 42);
    std::size_t restored_at = 0, formatted_at = 0;
    const auto logged = calls();
    for (std::size_t i = 0; i < logged.size(); ++i) {
        restored_at = logged[i].code == set_statistics ? i : restored_at;
        formatted_at = logged[i].code == code::format ? i : formatted_at;
    }
    // Both indexes start at 0 and end at the last match. The statistics request is known to be
    // logged, and a missing format would leave 0 and fail this strict comparison.
    EXPECT_LT(restored_at, formatted_at);
    EXPECT_EQ(count(code::format), 1);
}

TEST_F(RunTest, RestoreRunsOnlyDuringAChangeOfANewerCard) {
    // Each row meets just one of the two conditions: a change on generation 1, then generation 2
    // without a change.
    const struct {
        const char *upgrading;
        const char *generation;
    } cases[] = {{"1", "1"}, {"0", "2"}};
    for (const auto &c : cases) {
        ASSERT_EQ(zcdsim_set_json("driver.upgrade_in_progress", c.upgrading), 0);
        set_card("info.hardware_generation", c.generation);
        clear_log();
        zarn_handle_t *f = format();
        qim_error_t err;
        EXPECT_EQ(run_format(f, &err), 0u) << err.message;
        EXPECT_EQ(count(set_statistics), 0) << c.upgrading << c.generation;
        EXPECT_EQ(count(register_read), 0) << "no NOR read";
        EXPECT_EQ(count(code::format), 1);
    }
}

TEST_F(RunTest, FailedRestoreSendsNoFormat) {
    ASSERT_EQ(zcdsim_set_json("driver.upgrade_in_progress", "1"), 0);
    set_card("info.hardware_generation", "2");
    // The registers cannot be mapped: the attempt ends with the map's error, not retried.
    ASSERT_EQ(zcdsim_set_json("dev_mem", "\"window\""), 0);
    fail(0, bar_location, EIO, -1);
    zarn_handle_t *f = format();
    qim_error_t err;
    EXPECT_EQ(run_format(f, &err), ZARN_ERR_INTERNAL_FAILURE);
    EXPECT_EQ(count(bar_location), 1);
    // Going on would format the card without its history restored.
    EXPECT_EQ(count(code::format), 0);
}

}  // namespace
}  // namespace format_test
