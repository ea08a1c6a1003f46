// Finding the driver: the probe, the version texts, the incompatibility report and the node
// kind, against the simulated driver.
#include <cerrno>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>

#include "capture.hpp"
#include "driver_sim.hpp"
#include "qim/driver/uzcd.hpp"
#include "qim/driver/uzcd_requests.hpp"
#include "sim_node_fixture.hpp"

namespace {

using namespace driver_test;

// Record fields are packed and may be misaligned: expectations compare copies (+field), never
// references to them.

constexpr uint32_t OPEN = ZCDSIM_OP_OPEN;
constexpr uint32_t CLOSE = ZCDSIM_OP_CLOSE;
constexpr uint32_t API = uzcd_code::api_version;
constexpr uint32_t VERSION = uzcd_code::driver_version;
constexpr uint32_t TEXT = uzcd_code::driver_version_string;

// Takes every simulated node away, so each later open fails and no driver can be asked anything.
void remove_all_nodes() {
    for (int n = 0; n < ZCDSIM_NODE_COUNT; ++n) {
        zcdsim_set_node_present(n, 0);
    }
}

class ProbeTest : public DriverSimTest {};

// Four absent nodes log one failed open each. Node 4 then logs open, the two check requests and
// close, which makes 4 + 4 = 8 entries. A probe that went on to node 5 would add a ninth.
TEST_F(ProbeTest, FirstCompatibleNodeIsOpenedAndClosedAndNothingAfterIt) {
    for (int n = 0; n < 4; ++n) {
        zcdsim_set_node_present(n, 0);
    }
    zcdsim_set_node_present(4, 1);
    // The indices below count from the probe's first open, so whatever was logged earlier has to
    // go.
    zcdsim_log_clear();
    EXPECT_TRUE(uzcd_driver_loaded());
    const std::vector<logged_call> log = calls();
    // Fatal on a mismatch, because the lines below index up to log[7].
    ASSERT_EQ(log.size(), 8u);
    for (int n = 0; n < 4; ++n) {
        EXPECT_EQ(log[n].code, OPEN);
        EXPECT_EQ(log[n].node, n);
    }
    EXPECT_EQ(log[4].code, OPEN);
    EXPECT_EQ(log[7].code, CLOSE);
    // Entries 5 and 6 are compared by node only; that the check runs on the node just opened is
    // what matters here.
    for (size_t i = 4; i < log.size(); ++i) {
        EXPECT_EQ(log[i].node, 4);
    }
}

// The answer is a plain yes or no: a caller cannot tell a driver that fails the check from one
// that is absent.
TEST_F(ProbeTest, AnIncompatibleOrMissingDriverCountsAsNotLoaded) {
    const std::function<void()> arrangements[] = {
        [] { zcdsim_set_interface_version(ZCDSIM_ALL_NODES, 63, 6); },
        [] { zcdsim_set_driver_version(ZCDSIM_ALL_NODES, 3, 2, 14, 1699); },
        [] { remove_all_nodes(); },
    };
    for (const auto &arrange : arrangements) {
        arrange();
        EXPECT_FALSE(uzcd_driver_loaded());
    }
}

TEST_F(ProbeTest, VersionTextComesFromTheFirstNodeThatAnswers) {
    // One scripted failure of the text request on node 0 must not end the search; the call still
    // returns 0 with the complete text.
    fail(0, TEXT, EIO);
    char text[64];
    EXPECT_EQ(uzcd_driver_version_text(text, sizeof text), 0);
    EXPECT_STREQ(text, "3.2.15.1699 brendal");
}

// An incompatible driver and a text request that fails on every node both come back as 14, so the
// result does not tell them apart.
TEST_F(ProbeTest, VersionTextNeedsALoadedDriverAndAnAnswer) {
    char text[64];
    zcdsim_set_driver_version(ZCDSIM_ALL_NODES, 3, 2, 14, 1699);
    EXPECT_EQ(uzcd_driver_version_text(text, sizeof text), 14);
    // The requests of the version check itself may be in the log; only the text request must be
    // missing.
    for (const logged_call &c : requests()) {
        EXPECT_NE(c.code, TEXT) << "asked an incompatible driver for its text";
    }

    // The matching version has to be back in place, or the second 14 would again come from the
    // check and never reach the text request.
    zcdsim_set_driver_version(ZCDSIM_ALL_NODES, 3, 2, 15, 1699);
    // A count of -1 on any node makes the failure permanent; a single failure would be survived by
    // asking the next node, as in the test above.
    fail(ZCDSIM_ANY_NODE, TEXT, EIO, -1);
    EXPECT_EQ(uzcd_driver_version_text(text, sizeof text), 14);
}

class VersionStringTest : public zcdsim::test::with_open_node<ProbeTest> {};

// Two bytes of the length are kept back: 19 leaves room for 17 characters, "3.2.15.1699 brend",
// and 2 leaves none. A length of 64 holds all 19 characters of the text.
TEST_F(VersionStringTest, CopiesAtMostLengthLessTwoCharacters) {
    struct {
        uint32_t length;
        const char *text;
    } const cases[] = {{2, ""}, {5, "3.2"}, {19, "3.2.15.1699 brend"}, {64, "3.2.15.1699 brendal"}};
    for (const auto &c : cases) {
        // Larger than the longest case, so the byte just past a length of 64 is still inside the
        // array and can serve as a guard.
        char buffer[80];
        std::memset(buffer, 'x', sizeof buffer);
        EXPECT_EQ(uzcd_driver_version_string(node_->fd, buffer, c.length), 0) << c.length;
        EXPECT_STREQ(buffer, c.text) << c.length;
        // The rest of the given length must be zeros, not just one terminator: for length 5 these
        // are bytes 3 and 4.
        for (uint32_t i = std::strlen(c.text); i < c.length; ++i) {
            EXPECT_EQ(buffer[i], '\0') << "byte " << i << " of a buffer of " << c.length;
        }
        EXPECT_EQ(buffer[c.length], 'x') << "wrote past a buffer of " << c.length;
    }
}

// Other wrappers, such as uzcd_beacon_get, set errno to 0 on success; this one leaves the caller's
// value alone.
TEST_F(VersionStringTest, RequestIsIssuedWithoutClearingErrno) {
    char buffer[64];
    errno = EILSEQ;
    EXPECT_EQ(uzcd_driver_version_string(node_->fd, buffer, sizeof buffer), 0);
    EXPECT_EQ(errno, EILSEQ);
    EXPECT_EQ(codes(), (std::vector<uint32_t>{TEXT}));
}

// Length 0 must leave the buffer untouched, while length 1 still gets a terminator. Both return -1
// before anything is sent.
TEST_F(VersionStringTest, BuffersTooSmallForATextGetNoRequest) {
    char buffer[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(uzcd_driver_version_string(node_->fd, buffer, 0), -1);
    EXPECT_EQ(buffer[0], 'x');
    EXPECT_EQ(uzcd_driver_version_string(node_->fd, buffer, 1), -1);
    EXPECT_EQ(buffer[0], '\0');
    EXPECT_EQ(buffer[1], 'x');
    EXPECT_TRUE(codes().empty());
}

// The substitute text is cut at length less one, unlike the driver's own text: 6 gives the five
// characters "No ve" and a terminator. Since the buffer holds readable text after a failure,
// callers must go by the return value.
TEST_F(VersionStringTest, FailedRequestLeavesTheNoVersionTextCutToFit) {
    struct {
        uint32_t length;
        const char *text;
    } const cases[] = {{6, "No ve"}, {64, "No version info provided"}};
    for (const auto &c : cases) {
        fail(0, TEXT, EIO);
        char buffer[64];
        std::memset(buffer, 'x', sizeof buffer);
        EXPECT_EQ(uzcd_driver_version_string(node_->fd, buffer, c.length), -1);
        EXPECT_EQ(errno, EIO);
        EXPECT_STREQ(buffer, c.text);
    }
}

TEST_F(VersionStringTest, DriverVersionRecordIsZeroedAndNamesAFailure) {
    uzcd_version_record record;
    // The fill makes a field the call never wrote show up as 0xee bytes.
    std::memset(&record, 0xee, sizeof record);
    EXPECT_EQ(uzcd_driver_version(node_->fd, &record), 0);
    EXPECT_EQ(+record.api_major, 63u);
    EXPECT_EQ(+record.api_minor, 5u);
    EXPECT_EQ(+record.driver_micro, 15u);
    EXPECT_EQ(+record.driver_build, 1699u);
    EXPECT_STREQ(record.text, "3.2.15.1699 brendal");

    std::memset(&record, 0xee, sizeof record);
    fail(0, VERSION, EIO);
    EXPECT_EQ(uzcd_driver_version(node_->fd, &record), -1);
    EXPECT_EQ(errno, EIO);
    EXPECT_STREQ(record.text, "No version info provided");
    // After a failure every byte in front of the text must be zero, so no stale version number can
    // be taken for an answer.
    const uzcd_version_record zero{};
    EXPECT_EQ(std::memcmp(&record, &zero, offsetof(uzcd_version_record, text)), 0);
    EXPECT_EQ(record.text[sizeof record.text - 1], '\0');
}

// The shown member is what follows "ZARN driver version: " in the report.
struct report_case {
    const char *name;
    std::function<void()> arrange;
    const char *shown;
};
void PrintTo(const report_case &c, std::ostream *os) {
    *os << c.name;
}

class ReportTest : public ProbeTest, public testing::WithParamInterface<report_case> {};

TEST_P(ReportTest, NamesTheRunningDriverUpToItsThirdNumber) {
    GetParam().arrange();
    // Capturing starts after the arrangement, so only the report's own output is compared, and it
    // must match completely.
    zarn::test::stream_capture err(stderr);
    report_driver_incompatible("qim-x");
    EXPECT_EQ(err.finish(),
              std::string("Error: This version of qim-x is not compatible with the running "
                          "driver.\n"
                          "Please install a qim-x that matches the driver's version.\n"
                          "qim-x version: 3.2.15\n"
                          "ZARN driver version: ") +
                  GetParam().shown + "\n");
}

// The text is cut before its third dot, so "3.2.14.1600 x" shows as 3.2.14, and a text with fewer
// numbers is shown whole. When no node gives a text, a fixed phrase takes its place.
const report_case report_cases[] = {
    {"compatible", [] {}, "3.2.15"},
    // The report is for drivers that fail the check, so it must still reach their text.
    {"older_driver",
     [] {
         zcdsim_set_driver_version(ZCDSIM_ALL_NODES, 3, 2, 14, 1600);
         zcdsim_set_version_text(ZCDSIM_ALL_NODES, "3.2.14.1600 x");
     },
     "3.2.14"},
    {"other_interface",
     [] {
         // Only the interface version moves here, so 4.0.1 can have come from nowhere but the
         // version text.
         zcdsim_set_interface_version(ZCDSIM_ALL_NODES, 63, 6);
         zcdsim_set_version_text(ZCDSIM_ALL_NODES, "4.0.1.2 y");
     },
     "4.0.1"},
    {"two_numbers", [] { zcdsim_set_version_text(ZCDSIM_ALL_NODES, "3.2"); }, "3.2"},
    {"text_fails", [] { inject_fault(ZCDSIM_ANY_NODE, TEXT, EIO, -1); },
     "Version is not available"},
    {"no_nodes", [] { remove_all_nodes(); }, "Version is not available"},
};

INSTANTIATE_TEST_SUITE_P(Report, ReportTest, testing::ValuesIn(report_cases),
                         [](const auto &info) { return std::string(info.param.name); });

class NodeKindTest : public ProbeTest {};

// 0 means the node is of the wanted kind and 1 that it is of the other; the tests below add 2 for
// no answer.
TEST_F(NodeKindTest, AnswersWhetherTheNodeIsOfTheWantedKind) {
    struct {
        uint32_t answered;
        uint32_t wanted;
        int expected;
    } const cases[] = {{2, 2, 0}, {3, 2, 1}, {3, 3, 0}, {2, 3, 1}};
    for (const auto &c : cases) {
        zcdsim_set_node_kind(0, c.answered);
        zcdsim_log_clear();
        EXPECT_EQ(uzcd_check_node_kind("/dev/zcd0", c.wanted), c.expected)
            << "answered " << c.answered << ", wanted " << c.wanted;
        const std::vector<logged_call> sent = requests();
        // A single request shows that this open skips the interface and driver version check.
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].code, uzcd_code::node_kind);
        EXPECT_EQ(word_at(sent[0].in, 0), 0u);
        EXPECT_EQ(codes().back(), CLOSE);
    }
}

// The kind is judged after the open, so the node is opened and closed although nothing is asked,
// and EINVAL must survive that close.
TEST_F(NodeKindTest, UnknownKindIsInvalidWithoutARequest) {
    errno = 0;
    EXPECT_EQ(uzcd_check_node_kind("/dev/zcd0", 5), 2);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(codes(), (std::vector<uint32_t>{OPEN, CLOSE}));
}

TEST_F(NodeKindTest, UnopenableNodeOrFailedRequestAnswersTwo) {
    EXPECT_EQ(uzcd_check_node_kind("/dev/zcd9", 2), 2);
    fail(0, uzcd_code::node_kind, EIO);
    EXPECT_EQ(uzcd_check_node_kind("/dev/zcd0", 2), 2);
    // This is the close of the second call: a failed request must not leave the node open.
    EXPECT_EQ(codes().back(), CLOSE);
}

}  // namespace
