// Opening and closing control device nodes, the driver check on open and the request frame's
// hook, against the simulated driver.
#include <fcntl.h>

#include <cerrno>
#include <functional>
#include <ostream>
#include <string>

#include "driver_sim.hpp"
#include "qim/driver/uzcd.hpp"
#include "qim/driver/uzcd_requests.hpp"
#include "sim_node_fixture.hpp"

namespace {

using namespace driver_test;

constexpr uint32_t OPEN = ZCDSIM_OP_OPEN;
constexpr uint32_t CLOSE = ZCDSIM_OP_CLOSE;
constexpr uint32_t API = uzcd_code::api_version;
constexpr uint32_t VERSION = uzcd_code::driver_version;

class NodeTest : public DriverSimTest {};

TEST_F(NodeTest, OpenChecksTheDriverAndKeepsTheNodeOffExec) {
    int error = -1;
    uzcd_device *node = uzcd_open_r("/dev/zcd0", &error);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(node->users, 0);
    EXPECT_NE(fcntl(node->fd, F_GETFD) & FD_CLOEXEC, 0) << "opened without O_CLOEXEC";
    EXPECT_EQ(codes(), (std::vector<uint32_t>{OPEN, API, VERSION}));
    EXPECT_EQ(uzcd_close(node), 0);
}

struct open_failure {
    const char *name;
    std::function<void()> arrange;
    int error;                  // what uzcd_open_r reports
    std::vector<uint32_t> log;  // every call the open made, in order
};
void PrintTo(const open_failure &c, std::ostream *os) {
    *os << c.name;
}

class OpenFailure : public NodeTest, public testing::WithParamInterface<open_failure> {};

TEST_P(OpenFailure, ReportsTheCauseAndLeavesNothingOpen) {
    const open_failure &c = GetParam();
    c.arrange();
    int error = -1;
    EXPECT_EQ(uzcd_open_r("/dev/zcd0", &error), nullptr);
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(codes(), c.log);

    // The plain form leaves errno as the failure left it; the index form stores the error.
    zcdsim_clear_faults();
    c.arrange();
    errno = EILSEQ;
    EXPECT_EQ(uzcd_open_index(0), nullptr);
    EXPECT_EQ(errno, c.error);
}

const open_failure open_failures[] = {
    {"absent", [] { zcdsim_set_node_present(0, 0); }, ENOENT, {OPEN}},
    {"denied", [] { zcdsim_set_node_open_errno(0, EACCES); }, EACCES, {OPEN}},
    {"interface_minor",
     [] { zcdsim_set_interface_version(ZCDSIM_ALL_NODES, 63, 6); },
     api_version_mismatch,
     {OPEN, API, CLOSE}},
    {"interface_major",
     [] { zcdsim_set_interface_version(ZCDSIM_ALL_NODES, 64, 5); },
     api_version_mismatch,
     {OPEN, API, CLOSE}},
    // Interface right, driver version wrong: a failure with error value 0.
    {"driver_micro",
     [] { zcdsim_set_driver_version(ZCDSIM_ALL_NODES, 3, 2, 14, 1699); },
     0,
     {OPEN, API, VERSION, CLOSE}},
    {"driver_minor",
     [] { zcdsim_set_driver_version(ZCDSIM_ALL_NODES, 3, 3, 15, 1699); },
     0,
     {OPEN, API, VERSION, CLOSE}},
    // The check issues its requests directly: an ENOTTY answer does not run it again.
    {"interface_request_unknown", [] { inject_fault(0, API, ENOTTY); }, ENOTTY, {OPEN, API, CLOSE}},
    {"interface_request_fails", [] { inject_fault(0, API, EIO); }, EIO, {OPEN, API, CLOSE}},
    {"version_request_fails",
     [] { inject_fault(0, VERSION, EIO); },
     EIO,
     {OPEN, API, VERSION, CLOSE}},
};

INSTANTIATE_TEST_SUITE_P(Open, OpenFailure, testing::ValuesIn(open_failures),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(NodeTest, DriverBuildNumberIsNotCompared) {
    zcdsim_set_driver_version(ZCDSIM_ALL_NODES, 3, 2, 15, 1);
    uzcd_device *node = uzcd_open("/dev/zcd0");
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(uzcd_close(node), 0);
}

TEST_F(NodeTest, IndexIsASixteenBitNodeNumber) {
    uzcd_device *wrapped = uzcd_open_index(65536 + 2);
    ASSERT_NE(wrapped, nullptr);
    const std::vector<logged_call> log = calls();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front().code, OPEN);
    EXPECT_EQ(log.front().node, 2);
    EXPECT_EQ(uzcd_close(wrapped), 0);
}

TEST_F(NodeTest, CloseIsRefusedWhileAChannelIsOpen) {
    uzcd_device *node = uzcd_open("/dev/zcd0");
    ASSERT_NE(node, nullptr);
    uzcd_channel *channel = uzcd_channel_open(node, 0);
    ASSERT_NE(channel, nullptr);
    EXPECT_EQ(node->users, 1);

    int error = 0;
    EXPECT_EQ(uzcd_close_r(node, &error), -1);
    EXPECT_EQ(error, EBUSY);
    errno = 0;
    EXPECT_EQ(uzcd_close(node), -1);
    EXPECT_EQ(errno, EBUSY);
    uint8_t beacon = 0xff;
    EXPECT_EQ(uzcd_beacon_get(node->fd, &beacon), 0) << "the refused close closed the node";

    EXPECT_EQ(uzcd_channel_close(channel), 0);
    EXPECT_EQ(node->users, 0);
    EXPECT_EQ(uzcd_close(node), 0);
    EXPECT_EQ(codes().back(), CLOSE);
}

TEST_F(NodeTest, CloseOfNoNodeIsInvalid) {
    int error = 0;
    EXPECT_EQ(uzcd_close_r(nullptr, &error), -1);
    EXPECT_EQ(error, EINVAL);
    errno = 0;
    EXPECT_EQ(uzcd_close(nullptr), -1);
    EXPECT_EQ(errno, EINVAL);
}

// The system released the descriptor, so the node is freed (LeakSanitizer reports a kept
// record) and never closed a second time (the log would show a second close).
TEST_F(NodeTest, FailedSystemCloseReportsAndFreesTheNode) {
    uzcd_device *node = uzcd_open("/dev/zcd0");
    ASSERT_NE(node, nullptr);
    for (const int err : {EIO, EBUSY, EINTR}) {
        SCOPED_TRACE(err);
        uzcd_device *other = uzcd_open("/dev/zcd0");
        ASSERT_NE(other, nullptr);
        fail(0, CLOSE, err);
        int error = 0;
        EXPECT_EQ(uzcd_close_r(other, &error), -1);
        EXPECT_EQ(error, err);
    }
    EXPECT_EQ(uzcd_close(node), 0);
    int closes = 0;
    for (const uint32_t code : codes()) {
        closes += code == CLOSE ? 1 : 0;
    }
    EXPECT_EQ(closes, 4);
}

// A node opened for a short look is freed whatever the system close answers; the build's
// LeakSanitizer reports the record if it is kept.
TEST_F(NodeTest, ReleaseFreesTheNodeEvenWhenTheSystemCloseFails) {
    for (const int err : {EIO, EBUSY}) {  // EBUSY is also what a node with channels answers
        SCOPED_TRACE(err);
        uzcd_device *node = uzcd_open("/dev/zcd0");
        ASSERT_NE(node, nullptr);
        fail(0, CLOSE, err);
        errno = ENOSPC;
        uzcd_release(node);
        EXPECT_EQ(errno, ENOSPC);
    }
}

TEST_F(NodeTest, ReleaseLeavesANodeWithAnOpenChannel) {
    uzcd_device *node = uzcd_open("/dev/zcd0");
    ASSERT_NE(node, nullptr);
    uzcd_channel *channel = uzcd_channel_open(node, 0);
    ASSERT_NE(channel, nullptr);
    uzcd_release(node);
    EXPECT_EQ(node->users, 1);
    EXPECT_EQ(uzcd_channel_close(channel), 0);
    EXPECT_EQ(uzcd_close(node), 0);
}

// The request frame and its hook, on a node opened while the driver matched.
class FrameTest : public zcdsim::test::with_open_node<NodeTest> {};

TEST_F(FrameTest, SuccessClearsErrno) {
    errno = EIO;
    uint8_t beacon = 0xff;
    EXPECT_EQ(uzcd_beacon_get(node_->fd, &beacon), 0);
    EXPECT_EQ(errno, 0);
    EXPECT_EQ(codes(), (std::vector<uint32_t>{uzcd_code::beacon_get}));
}

TEST_F(FrameTest, UnknownRequestOfACompatibleDriverStaysEnotty) {
    EXPECT_EQ(uzcd_request_15(node_->fd), -1);
    EXPECT_EQ(errno, ENOTTY);
    EXPECT_EQ(codes(), (std::vector<uint32_t>{uzcd_code::request_15, API, VERSION}));
}

TEST_F(FrameTest, UnknownRequestAfterADriverSwapBecomesMismatch) {
    zcdsim_swap_driver(0);
    uint8_t beacon = 0xff;
    EXPECT_EQ(uzcd_beacon_get(node_->fd, &beacon), -1);
    EXPECT_EQ(errno, api_version_mismatch);
    EXPECT_EQ(beacon, 0xff);
    EXPECT_EQ(codes(), (std::vector<uint32_t>{uzcd_code::beacon_get, API}));
}

TEST_F(FrameTest, UnknownRequestOfAnotherDriverVersionStaysEnotty) {
    zcdsim_set_driver_version(ZCDSIM_ALL_NODES, 3, 2, 14, 1699);
    EXPECT_EQ(uzcd_request_15(node_->fd), -1);
    EXPECT_EQ(errno, ENOTTY);
}

TEST_F(FrameTest, HookReportsItsOwnFailedCheck) {
    fail(0, VERSION, EIO);
    EXPECT_EQ(uzcd_request_15(node_->fd), -1);
    EXPECT_EQ(errno, EIO);
}

TEST_F(FrameTest, OtherFailuresSkipTheCheck) {
    fail(0, uzcd_code::beacon_get, EBUSY);
    uint8_t beacon = 0xff;
    EXPECT_EQ(uzcd_beacon_get(node_->fd, &beacon), -1);
    EXPECT_EQ(errno, EBUSY);
    EXPECT_EQ(codes(), (std::vector<uint32_t>{uzcd_code::beacon_get}));
}

}  // namespace
