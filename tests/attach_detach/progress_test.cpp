// Progress of attach and detach: the formulas over the driver's status, and the private
// device copy through which the polling thread reads it.
#include <algorithm>
#include <cerrno>
#include <vector>

#include "attach_detach_fixture.hpp"
#include "zarn/handles/handle_base.hpp"
#include "zarn/handles/kiv_attach_handle.hpp"
#include "zarn/handles/kiv_detach_handle.hpp"
#include "zarn/handles/kiv_handle.hpp"

namespace attach_test {
namespace {

TEST(ProgressFormula, AttachPhasesAndDetachLimits) {
    struct Case {
        uint32_t state;
        int32_t percent;
        uint8_t attach, detach;
    };
    const Case cases[] = {
        {2, 50, 5, 50}, {2, 0, 0, 0},      {2, 99, 9, 99},    {4, 0, 10, 0},  {4, 100, 20, 99},
        {5, 0, 20, 0},  {5, 100, 100, 99}, {5, 37, 49, 37},   {6, 70, 0, 70}, {1, 150, 0, 99},
        {7, -3, 0, 0},  {5, -50, 0, 0},    {5, 400, 100, 99},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(zarn::attach_progress_from_status(c.state, c.percent), c.attach)
            << "state " << c.state << " p " << c.percent;
        EXPECT_EQ(zarn::detach_progress_from_status(c.percent), c.detach) << "p " << c.percent;
    }
}

using ProgressTest = AttachDetachTest;

// The kinds' progress reads the driver's status through their own device copy.
TEST_F(ProgressTest, ReadsTheStatusThroughAPrivateCopy) {
    auto *attach_op = dynamic_cast<zarn::kiv_attach_handle *>(zarn::handle_from_opaque(attach()));
    auto *detach_op = dynamic_cast<zarn::kiv_detach_handle *>(zarn::handle_from_opaque(detach()));
    ASSERT_NE(attach_op, nullptr);
    ASSERT_NE(detach_op, nullptr);
    struct Case {
        uint32_t code;
        int32_t progress;
        uint8_t attach, detach;
    };
    const Case cases[] = {{2, 50, 5, 50},    {4, 0, 10, 0},   {5, 0, 20, 0},
                          {5, 100, 100, 99}, {7, 150, 0, 99}, {7, -3, 0, 0}};
    for (const Case &c : cases) {
        const std::string words = "{\"code\":" + std::to_string(c.code) +
                                  ",\"progress\":" + std::to_string(c.progress) + "}";
        set_card("status", words.c_str());
        EXPECT_EQ(attach_op->progress_percent(), c.attach) << words;
        EXPECT_EQ(detach_op->progress_percent(), c.detach) << words;
    }
    zarn::kiv_handle *copy = attach_op->devices().progress_device();
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, zarn::as_kiv_handle(zarn::handle_from_opaque(device_)));
    EXPECT_TRUE(copy->internal_access());
    EXPECT_EQ(copy->channel_count(), 1);
    // The caller's device handle was never opened for it.
    EXPECT_EQ(zarn::as_kiv_handle(zarn::handle_from_opaque(device_))->open_count(), 0);

    // Cleanup releases and destroys the copy.
    qim_error_t err{};
    EXPECT_EQ(attach_op->cleanup(&err), 0u);
    EXPECT_EQ(attach_op->devices().progress_device(), nullptr);
}

TEST_F(ProgressTest, NoStatusReadsAsZero) {
    auto *op = dynamic_cast<zarn::kiv_attach_handle *>(zarn::handle_from_opaque(attach()));
    set_card("status", R"({"code":5,"progress":50})");
    fail(0, code::status, EIO);
    EXPECT_EQ(op->progress_percent(), 0);
    EXPECT_EQ(op->progress_percent(), 60);  // the copy stays and reads again

    // A copy whose channel would not open stays, and every later poll answers 0.
    auto *other = dynamic_cast<zarn::kiv_attach_handle *>(zarn::handle_from_opaque(attach()));
    fail(0, code::channel_info, EIO);
    EXPECT_EQ(other->progress_percent(), 0);
    EXPECT_NE(other->devices().progress_device(), nullptr);
    clear_log();
    EXPECT_EQ(other->progress_percent(), 0);
    EXPECT_EQ(count(code::status), 0);
}

// While the worker waits in the driver's attach or detach, the caller's polls read the
// card's phases live: rising values inside the phase ranges, and 100 once the run is over.
TEST_F(ProgressTest, PollsFollowTheRunningCard) {
    struct Case {
        const char *from;
        bool attaching;
    } cases[] = {{"detached", true}, {"attached", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.from);
        set_card("transition_polls", "3");
        set_state(c.from);
        zarn_handle_t *op = c.attaching ? attach() : detach();
        qim_error_t err{};
        ASSERT_EQ(zarn_op_start(op, &err), 0u) << err.message;
        std::vector<int> during;
        while (zarn_op_is_running(op)) {
            const int p = zarn_op_get_progress_percent(op);
            if (p > 0 && p < 100 && (during.empty() || during.back() != p)) {
                during.push_back(p);
            }
        }
        ASSERT_EQ(zarn_op_wait_for_result(op, &err), 0u) << err.message;
        EXPECT_EQ(zarn_op_get_progress_percent(op), 100);
        EXPECT_GE(during.size(), 2u);
        EXPECT_TRUE(std::is_sorted(during.begin(), during.end()));
        if (!during.empty() && c.attaching) {
            EXPECT_GE(during.back(), 20);  // the last phase was seen
        }
        EXPECT_EQ(card_value("state"), c.attaching ? "\"attached\"" : "\"detached\"");
    }
}

TEST_F(ProgressTest, FrameworkAnswersBeforeAndAfterTheRun) {
    zarn_handle_t *op = detach();
    EXPECT_EQ(zarn_op_get_progress_percent(op), 0);
    qim_error_t err{};
    ASSERT_EQ(zarn_op_start(op, &err), 0u);
    ASSERT_EQ(zarn_op_wait_for_result(op, &err), 0u) << err.message;
    EXPECT_EQ(zarn_op_get_progress_percent(op), 100);
    EXPECT_FALSE(zarn_op_is_running(op));
}

}  // namespace
}  // namespace attach_test
