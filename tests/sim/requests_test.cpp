// The simulated driver's answers, fault injection, driver swap and request log, seen
// through raw open/ioctl calls in this process.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "sim_calls.hpp"
#include "zcdsim_fixture.hpp"

namespace {

using namespace simtest;

class Requests : public zcdsim::test::SimTest {};

std::string text_at(const std::vector<uint8_t> &b, size_t off) {
    return std::string(reinterpret_cast<const char *>(b.data() + off));
}

constexpr uint32_t req_status = 0xc0286815;

// The state directory's generation word: it moves with every write of the state.
uint32_t generation(const std::string &dir) {
    uint32_t g = 0;
    FILE *f = std::fopen((dir + "/generation").c_str(), "rb");
    if (f) {
        if (std::fread(&g, sizeof g, 1, f) != 1) {
            g = 0;
        }
        std::fclose(f);
    }
    return g;
}

TEST_F(Requests, VersionRecordsCarryTheDefaultDriverAtTheirOffsets) {
    int fd = open_node(0);
    ASSERT_GE(fd, 0);
    std::vector<uint8_t> iface(8, 0xee);
    ASSERT_EQ(call(fd, req_interface, iface.data()).result, 0);
    EXPECT_EQ(u32_at(iface, 0), 63u);
    EXPECT_EQ(u32_at(iface, 4), 5u);

    std::vector<uint8_t> v(1064, 0);
    ASSERT_EQ(call(fd, req_version, v.data()).result, 0);
    EXPECT_EQ(u32_at(v, 4), 63u);
    EXPECT_EQ(u32_at(v, 8), 5u);
    EXPECT_EQ(u32_at(v, 20), 3u);
    EXPECT_EQ(u32_at(v, 24), 2u);
    EXPECT_EQ(u32_at(v, 28), 15u);
    EXPECT_EQ(u32_at(v, 32), 1699u);
    EXPECT_EQ(v[36], 1u);  // the default profile's LEB map
    EXPECT_EQ(v[37], 0u);
    EXPECT_EQ(text_at(v, 40), "3.2.15.1699 brendal");

    std::vector<uint8_t> t(1024, 0xee);
    ASSERT_EQ(call(fd, req_version_text, t.data()).result, 0);
    EXPECT_EQ(text_at(t, 0), "3.2.15.1699 brendal");
    EXPECT_EQ(t[1023], 0);  // zero-filled to the end

    std::vector<uint8_t> kind(88, 0);
    ASSERT_EQ(call(fd, req_node_kind, kind.data()).result, 0);
    EXPECT_EQ(u32_at(kind, 4), 2u);
    put_u32(kind, 0, 1);
    EXPECT_EQ(call(fd, req_node_kind, kind.data()).err, EINVAL);
    ::close(fd);
}

TEST_F(Requests, VersionSettersApplyDriverWideOrPerNode) {
    ASSERT_EQ(zcdsim_set_driver_version(ZCDSIM_ALL_NODES, 3, 2, 14, 1600), 0);
    ASSERT_EQ(zcdsim_set_version_text(1, "3.2"), 0);
    ASSERT_EQ(zcdsim_set_interface_version(1, 63, 6), 0);
    ASSERT_EQ(zcdsim_set_node_kind(1, 3), 0);
    struct Case {
        int node;
        uint32_t minor, micro;
        const char *text;
        uint32_t kind;
    } cases[] = {{0, 5, 14, "3.2.15.1699 brendal", 2}, {1, 6, 14, "3.2", 3}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.node);
        int fd = open_node(c.node);
        ASSERT_GE(fd, 0);
        std::vector<uint8_t> v(1064, 0), kind(88, 0);
        ASSERT_EQ(call(fd, req_version, v.data()).result, 0);
        ASSERT_EQ(call(fd, req_node_kind, kind.data()).result, 0);
        EXPECT_EQ(u32_at(v, 8), c.minor);
        EXPECT_EQ(u32_at(v, 28), c.micro);
        EXPECT_EQ(text_at(v, 40), c.text);
        EXPECT_EQ(u32_at(kind, 4), c.kind);
        ::close(fd);
    }
}

TEST_F(Requests, ChannelInformationByOffsetAndProfileOverride) {
    ASSERT_EQ(zcdsim_set_json("nodes.0.card.channel_info.planes", "4"), 0);
    int fd = open_node(0);
    ASSERT_GE(fd, 0);
    std::vector<uint8_t> info(240, 0);
    ASSERT_EQ(call(fd, req_channel_info, info.data()).result, 0);
    EXPECT_EQ(u32_at(info, 12), 4u);  // overridden
    EXPECT_EQ(u32_at(info, 60), 256u);
    EXPECT_EQ(u32_at(info, 96), 393216u);
    EXPECT_EQ(u32_at(info, 128), 512u);
    EXPECT_EQ(u32_at(info, 184), 100u);
    EXPECT_EQ(u32_at(info, 0), 0u);  // the channel index stays
    for (size_t off : {216u, 236u}) {
        EXPECT_EQ(u32_at(info, off), 0u) << off;  // beyond the answered fields
    }
    put_u32(info, 0, 1);  // the card has one channel
    EXPECT_EQ(call(fd, req_channel_info, info.data()).err, EINVAL);
    ::close(fd);
}

TEST_F(Requests, BeaconSwitchesAndIsKeptInTheState) {
    int fd = open_node(2);
    ASSERT_GE(fd, 0);
    auto beacon = [&](uint32_t op, uint32_t &word0) {
        std::vector<uint8_t> r(8, 0);
        put_u32(r, 0, op);
        const Answer a = call(fd, req_beacon, r.data());
        word0 = u32_at(r, 0);
        return a.err;
    };
    uint32_t w = 99;
    EXPECT_EQ(beacon(2, w), 0);
    EXPECT_EQ(w, 0u);
    EXPECT_EQ(beacon(1, w), 0);
    EXPECT_EQ(beacon(2, w), 0);
    EXPECT_EQ(w, 1u);
    char buf[16];
    ASSERT_EQ(zcdsim_get_json("nodes.2.card.beacon", buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "1");
    EXPECT_EQ(beacon(7, w), EINVAL);
    EXPECT_EQ(beacon(0, w), 0);
    EXPECT_EQ(beacon(2, w), 0);
    EXPECT_EQ(w, 0u);
    ::close(fd);
}

TEST_F(Requests, UnknownRequestAnswersEnottyAndSuccessKeepsErrno) {
    int fd = open_node(0);
    ASSERT_GE(fd, 0);
    std::vector<uint8_t> r(8, 0);
    errno = 1234;
    EXPECT_EQ(::ioctl(fd, req_interface, r.data()), 0);
    EXPECT_EQ(errno, 1234);
    errno = 0;
    EXPECT_EQ(::ioctl(fd, req_unknown, r.data()), -1);
    EXPECT_EQ(errno, ENOTTY);
    ::close(fd);
}

// One scripted fault against a sequence of four calls of 'h'23: which calls fail.
TEST_F(Requests, FaultCountsAndSkips) {
    struct Case {
        const char *name;
        int node;
        uint32_t code;
        int32_t count;
        uint32_t skip;
        std::vector<int> errs;  // errno of calls 1..4
    } cases[] = {
        {"once", 0, req_interface, 1, 0, {EIO, 0, 0, 0}},
        {"twice", 0, req_interface, 2, 0, {EIO, EIO, 0, 0}},
        {"always", 0, req_interface, -1, 0, {EIO, EIO, EIO, EIO}},
        {"third call", 0, req_interface, 1, 2, {0, 0, EIO, 0}},
        {"any request", 0, ZCDSIM_ANY_REQUEST, 1, 1, {0, EIO, 0, 0}},
        {"any node", ZCDSIM_ANY_NODE, req_interface, 1, 0, {EIO, 0, 0, 0}},
        {"other node", 1, req_interface, -1, 0, {0, 0, 0, 0}},
        {"other request", 0, req_version, -1, 0, {0, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        start();
        fail(c.node, c.code, EIO, c.count, c.skip);
        int fd = open_node(0);
        ASSERT_GE(fd, 0);
        for (size_t i = 0; i < c.errs.size(); ++i) {
            std::vector<uint8_t> r(8, 0);
            EXPECT_EQ(call(fd, req_interface, r.data()).err, c.errs[i]) << "call " << i + 1;
        }
        ::close(fd);
    }
}

TEST_F(Requests, ScriptedAnswerBytes) {
    // Over the model's answer: 'h'23 answering 63.6, bytes at an offset only.
    answer(0, req_interface, 4, le32(6));
    // With an errno: the bytes are still written (a query that copies on failure).
    answer(0, req_beacon, 4, le32(4321), EBUSY, 1);
    // A request without a model answers only the bytes, with the given result.
    answer(0, req_unknown, 0, {1, 2, 3}, 0, -1, 7);
    int fd = open_node(0);
    ASSERT_GE(fd, 0);
    std::vector<uint8_t> r(8, 0);
    ASSERT_EQ(call(fd, req_interface, r.data()).result, 0);
    EXPECT_EQ(u32_at(r, 0), 63u);
    EXPECT_EQ(u32_at(r, 4), 6u);

    std::vector<uint8_t> b(8, 0);
    put_u32(b, 0, 1);
    EXPECT_EQ(call(fd, req_beacon, b.data()).err, EBUSY);
    EXPECT_EQ(u32_at(b, 4), 4321u);
    char buf[8];
    ASSERT_EQ(zcdsim_get_json("nodes.0.card.beacon", buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "0");  // the failed request changed nothing

    std::vector<uint8_t> u(8, 0);
    EXPECT_EQ(call(fd, req_unknown, u.data()).result, 7);
    EXPECT_EQ(u[0] + u[1] + u[2], 6);
    ::close(fd);
}

TEST_F(Requests, DriverSwapAfterCalls) {
    int fd = open_node(0);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(zcdsim_swap_driver(1), 0);
    std::vector<uint8_t> r(8, 0), v(1064, 0);
    EXPECT_EQ(call(fd, req_version, v.data()).err, 0);  // the one call before the swap
    EXPECT_EQ(call(fd, req_version, v.data()).err, ENOTTY);
    ASSERT_EQ(call(fd, req_interface, r.data()).err, 0);
    EXPECT_EQ(u32_at(r, 0), 63u);
    EXPECT_EQ(u32_at(r, 4), 6u);
    int other = open_node(1);  // every node speaks the new interface
    ASSERT_GE(other, 0);
    EXPECT_EQ(call(other, req_channel_info, std::vector<uint8_t>(240, 0).data()).err, ENOTTY);
    ::close(other);
    ::close(fd);
}

// With the request log off, requests that only read take the dispatcher's short way; a
// fault and the driver swap must still reach them.
TEST_F(Requests, FaultsAndTheSwapApplyWithTheLogOff) {
    ASSERT_EQ(zcdsim_log_enable(0), 0);
    int fd = open_node(0);
    ASSERT_GE(fd, 0);
    std::vector<uint8_t> r(8, 0), v(1064, 0);
    EXPECT_EQ(call(fd, req_interface, r.data()).err, 0);
    fail(0, req_interface, EIO);
    EXPECT_EQ(call(fd, req_interface, r.data()).err, EIO);
    EXPECT_EQ(call(fd, req_interface, r.data()).err, 0);
    EXPECT_EQ(call(fd, req_version, v.data()).err, 0);
    ASSERT_EQ(zcdsim_swap_driver(0), 0);
    EXPECT_EQ(call(fd, req_version, v.data()).err, ENOTTY);
    ASSERT_EQ(call(fd, req_interface, r.data()).err, 0);
    EXPECT_EQ(u32_at(r, 4), 6u);
    ::close(fd);
}

TEST_F(Requests, LogHoldsCallsWithTheirBytes) {
    int fd = open_node(1);
    ASSERT_GE(fd, 0);
    std::vector<uint8_t> r(8, 0xaa);
    call(fd, req_interface, r.data());
    call(fd, req_unknown, r.data());
    // A record longer than the size in its code: {0, n = 3, 8 zero bytes} and 3 counts.
    std::vector<uint8_t> counts(16 + 12, 0);
    put_u32(counts, 4, 3);
    call(fd, req_erase_counts, counts.data());
    ::close(fd);

    const auto log = calls();
    ASSERT_EQ(log.size(), 5u);
    EXPECT_EQ(log[0].code, ZCDSIM_OP_OPEN);
    EXPECT_EQ(log[0].result, fd);
    EXPECT_EQ(log[1].code, req_interface);
    EXPECT_EQ(log[1].node, 1);
    EXPECT_EQ(log[1].pid, static_cast<int32_t>(::getpid()));
    EXPECT_EQ(log[1].in, std::vector<uint8_t>(8, 0xaa));
    EXPECT_EQ(log[1].out, (std::vector<uint8_t>{63, 0, 0, 0, 5, 0, 0, 0}));
    EXPECT_EQ(log[2].result, -1);
    EXPECT_EQ(log[2].err, ENOTTY);
    EXPECT_EQ(log[3].in.size(), 28u);
    EXPECT_EQ(log[4].code, ZCDSIM_OP_CLOSE);
    EXPECT_EQ(log[4].result, 0);

    // The same calls as lines of requests.log.
    std::string text;
    FILE *f = std::fopen((state_dir() + "/requests.log").c_str(), "r");
    ASSERT_NE(f, nullptr);
    char line[4096];
    int lines = 0;
    while (std::fgets(line, sizeof line, f)) {
        text += line;
        ++lines;
    }
    std::fclose(f);
    EXPECT_EQ(lines, 5);
    EXPECT_NE(text.find(" 1 0x80086817 8 0 0 in=aaaaaaaaaaaaaaaa out=3f00000005000000"),
              std::string::npos)
        << text;
}

TEST_F(Requests, ChannelLockIsHeldAcrossProcesses) {
    int fd = open_node(0);
    ASSERT_GE(fd, 0);
    uint32_t channel = 0;
    ASSERT_EQ(call(fd, req_lock, &channel).err, 0);
    EXPECT_EQ(call(fd, req_lock, &channel).err, 0);  // the holder again

    // Another process: busy while held, free once the holder closed its descriptor.
    auto child_lock = [&]() {
        pid_t pid = ::fork();
        if (pid == 0) {
            int cfd = open_node(0);
            uint32_t ch = 0;
            const Answer a = call(cfd, req_lock, &ch);
            ::_exit(a.err == 0 ? 0 : a.err == EBUSY ? 1 : 2);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    EXPECT_EQ(child_lock(), 1);
    ::close(fd);
    EXPECT_EQ(child_lock(), 0);  // and that child has exited: its lock is gone with it

    fd = open_node(0);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(call(fd, req_lock, &channel).err, 0);
    ASSERT_EQ(call(fd, req_unlock, &channel).err, 0);
    EXPECT_EQ(call(fd, req_unlock, &channel).err, EINVAL);  // not held
    uint32_t bad = 1;
    EXPECT_EQ(call(fd, req_lock, &bad).err, EINVAL);
    ::close(fd);
}

TEST_F(Requests, StateChangesReachAnotherProcess) {
    int fd = open_node(0);
    ASSERT_GE(fd, 0);
    std::vector<uint8_t> on(8, 0);
    put_u32(on, 0, 1);
    ASSERT_EQ(call(fd, req_beacon, on.data()).err, 0);
    ASSERT_EQ(zcdsim_set_interface_version(ZCDSIM_ALL_NODES, 63, 6), 0);
    pid_t pid = ::fork();
    if (pid == 0) {
        int cfd = open_node(0);
        std::vector<uint8_t> q(8, 0), v(8, 0);
        put_u32(q, 0, 2);
        const bool ok = call(cfd, req_beacon, q.data()).err == 0 && q[0] == 1 &&
                        call(cfd, req_interface, v.data()).err == 0 && u32_at(v, 4) == 6;
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ::close(fd);
}

// The state file leaves out the empty nodes after the last one that holds anything; a
// process that reads the file back has every node as before, the empty ones included.
TEST_F(Requests, EmptyNodesLeftOutOfTheFileReadBackAsBefore) {
    ASSERT_EQ(zcdsim_set_json("nodes.150.kind", "3"), 0);
    ASSERT_EQ(zcdsim_set_json("nodes.200.card.note", "7"), 0);  // absent, yet with state
    zcdsim_detach();
    ASSERT_EQ(zcdsim_attach(state_dir().c_str()), 0);
    char buf[256];
    const std::vector<std::pair<const char *, std::string>> expected = {
        {"nodes.1.present", "true"},    {"nodes.150.kind", "3"},
        {"nodes.150.card", "{}"},       {"nodes.200.card.note", "7"},
        {"nodes.200.present", "false"}, {"nodes.201.present", "false"},
        {"nodes.201.card", "{}"},       {"nodes.255.present", "false"},
    };
    for (const auto &[path, value] : expected) {
        ASSERT_EQ(zcdsim_get_json(path, buf, sizeof buf), 0) << path;
        EXPECT_EQ(std::string(buf), value) << path;
    }
    // The file itself stops at node 200.
    FILE *f = std::fopen((state_dir() + "/state.json").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    std::string text;
    for (int c; (c = std::fgetc(f)) != EOF;) {
        text += static_cast<char>(c);
    }
    std::fclose(f);
    size_t nodes = 0;
    for (size_t at = 0; (at = text.find("\"present\"", at)) != std::string::npos; ++at) {
        ++nodes;
    }
    EXPECT_EQ(nodes, 201u);
}

// This process has answered from its copy of the state; what another process then sets
// (a version, a fault) applies from the next call on.
TEST_F(Requests, SettingsOfAnotherProcessApplyAtTheNextCall) {
    int fd = open_node(0);
    ASSERT_GE(fd, 0);
    std::vector<uint8_t> r(8, 0), v(1064, 0);
    ASSERT_EQ(call(fd, req_interface, r.data()).err, 0);
    ASSERT_EQ(call(fd, req_version, v.data()).err, 0);
    pid_t pid = ::fork();
    if (pid == 0) {
        const zcdsim_fault fault = zcdsim_fault_errno(0, req_version, EIO);
        const bool ok =
            zcdsim_set_interface_version(0, 63, 9) == 0 && zcdsim_add_fault(&fault) == 0;
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_EQ(call(fd, req_interface, r.data()).err, 0);
    EXPECT_EQ(u32_at(r, 4), 9u);
    EXPECT_EQ(call(fd, req_version, v.data()).err, EIO);
    ASSERT_EQ(call(fd, req_version, v.data()).err, 0);  // the fault was used up
    EXPECT_EQ(u32_at(v, 8), 9u);
    ::close(fd);
}

// What another process sets for a node (gone, or refusing opens) applies from this process's
// next open, also of a node it has opened before.
TEST_F(Requests, NodeSettingsOfAnotherProcessApplyAtTheNextOpen) {
    const auto open_answer = [](int node) {
        errno = 0;
        const int fd = open_node(node);
        if (fd >= 0) {
            ::close(fd);
        }
        return fd >= 0 ? 0 : errno;
    };
    ASSERT_EQ(open_answer(1), 0);
    ASSERT_EQ(open_answer(2), 0);
    pid_t pid = ::fork();
    if (pid == 0) {
        const bool ok =
            zcdsim_set_node_open_errno(1, EACCES) == 0 && zcdsim_set_node_present(2, 0) == 0;
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(open_answer(1), EACCES);
    EXPECT_EQ(open_answer(2), ENOENT);
    EXPECT_NE(::access("/dev/zcd2", F_OK), 0);
    EXPECT_EQ(::access("/dev/zcd1", F_OK), 0);  // present, only refusing opens
}

// A status query takes the state's exclusive lock only while it moves a transition on: at
// rest it answers while another process holds that lock.
TEST_F(Requests, StatusQueryLocksAndWritesOnlyDuringATransition) {
    int fd = open_node(0);
    ASSERT_GE(fd, 0);
    std::vector<uint8_t> s(40, 0);
    const int lock = ::open((state_dir() + "/lock").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(::flock(lock, LOCK_EX), 0);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::alarm(10);  // a query waiting for the lock never answers
        const bool ok = call(fd, req_status, s.data()).err == 0 && u32_at(s, 4) == 6u;
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::flock(lock, LOCK_UN);
    ::close(lock);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "attached, without the lock";

    ASSERT_EQ(zcdsim_set_json("nodes.0.card.state", "\"attaching\""), 0);
    const uint32_t started = generation(state_dir());
    std::vector<uint32_t> codes;
    for (int i = 0; i < 8 && (codes.empty() || codes.back() != 6u); ++i) {
        std::fill(s.begin(), s.end(), 0);
        ASSERT_EQ(call(fd, req_status, s.data()).err, 0);
        codes.push_back(u32_at(s, 4));
    }
    EXPECT_GT(codes.size(), 1u);
    EXPECT_NE(codes.front(), 6u);
    EXPECT_EQ(codes.back(), 6u);
    EXPECT_NE(generation(state_dir()), started);
    ::close(fd);
}

// A beacon query and a read of an identification area only read: they answer while another
// process holds the state's exclusive lock. Setting the beacon still writes the state.
TEST_F(Requests, QueriesOfWritingRequestsAnswerWithoutTheExclusiveLock) {
    constexpr uint32_t req_read_identification = 0x44206826;
    int fd = open_node(0);
    ASSERT_GE(fd, 0);
    struct Query {
        const char *what;
        uint32_t code;
        std::vector<uint8_t> record;
    };
    std::vector<Query> queries = {
        {"beacon query", req_beacon, std::vector<uint8_t>(8, 0)},
        {"identification read", req_read_identification, std::vector<uint8_t>(0x420, 0)}};
    put_u32(queries[0].record, 0, 2);
    // The card area's header as a fresh card has it.
    std::vector<uint8_t> &ident = queries[1].record;
    ident[0] = 'K';
    ident[1] = 'V';
    ident[2] = 'I';
    ident[3] = 'D';
    ident[4] = 1;
    ident[15] = 0xa1;
    const int lock = ::open((state_dir() + "/lock").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(::flock(lock, LOCK_EX), 0);
    for (Query &q : queries) {
        pid_t pid = ::fork();
        if (pid == 0) {
            ::alarm(10);  // a query waiting for the lock never answers
            ::_exit(call(fd, q.code, q.record.data()).err == 0 ? 0 : 1);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << q.what;
    }
    ::flock(lock, LOCK_UN);
    ::close(lock);

    const uint32_t before = generation(state_dir());
    std::vector<uint8_t> on(8, 0);
    put_u32(on, 0, 1);
    ASSERT_EQ(call(fd, req_beacon, on.data()).err, 0);
    EXPECT_NE(generation(state_dir()), before);
    ::close(fd);
}

// What a request derives from a card's section (the sensor readings over their defaults) is
// kept between calls, yet follows a change that another process makes.
TEST_F(Requests, DerivedSectionsFollowAChangeOfAnotherProcess) {
    constexpr uint32_t req_power_thermal = 0x80486819;
    int fd = open_node(0);
    ASSERT_GE(fd, 0);
    std::vector<uint8_t> first(0x48, 0), again(0x48, 0);
    ASSERT_EQ(call(fd, req_power_thermal, first.data()).err, 0);
    ASSERT_EQ(call(fd, req_power_thermal, again.data()).err, 0);
    EXPECT_EQ(first, again);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::_exit(zcdsim_set_json("nodes.0.card.sensors.temp_c", "81.5") == 0 ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_EQ(call(fd, req_power_thermal, again.data()).err, 0);
    EXPECT_NE(std::vector<uint8_t>(first.begin(), first.begin() + 2),
              std::vector<uint8_t>(again.begin(), again.begin() + 2))
        << "the temperature word at +0";
    EXPECT_EQ(std::vector<uint8_t>(first.begin() + 2, first.end()),
              std::vector<uint8_t>(again.begin() + 2, again.end()));
    ::close(fd);
}

}  // namespace
