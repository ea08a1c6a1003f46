// The driver's ioctl lock ('h'51) on raw records: what each operation answers with the lock
// free, held by the caller and held by another process id, and a holder that has ended.
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "card_calls.hpp"
#include "zcdsim_fixture.hpp"

namespace {

using namespace cardtest;

class IoctlLock : public zcdsim::test::SimTest {};

constexpr uint32_t ioctl_lock = 0xc0086833;
// Record: u32 +0 operation, u32 +4 process id.
constexpr uint32_t op_release = 0, op_acquire = 1, op_query = 2, op_clear = 3;
constexpr size_t at_op = 0, at_pid = 4;

Answer lock_request(int node, uint32_t op, uint32_t pid = 0) {
    Rec in(8);
    in.put(at_op, 4, op);
    in.put(at_pid, 4, pid);
    return ask(node, ioctl_lock, in);
}

// The holder as the state records it: "null" while free.
std::string holder(int node) {
    char buf[64] = {};
    const std::string path = "nodes." + std::to_string(node) + ".ioctl_lock";
    return zcdsim_get_json(path.c_str(), buf, sizeof buf) == 0 ? std::string(buf) : "?";
}

void set_holder(int node, const std::string &json) {
    const std::string path = "nodes." + std::to_string(node) + ".ioctl_lock";
    ASSERT_EQ(zcdsim_set_json(path.c_str(), json.c_str()), 0);
}

TEST_F(IoctlLock, EachOperationAgainstEachHolder) {
    const std::string self = std::to_string(::getpid());
    struct Case {
        const char *name;
        std::string before;  // the holder set first
        uint32_t op;
        uint32_t pid;  // word 1 going in
        int err;
        uint32_t answered_pid;  // word 1 coming back
        std::string after;
    } cases[] = {
        {"acquire free", "null", op_acquire, 70000, 0, 70000, "70000"},
        {"acquire held", "4242", op_acquire, 70000, EBUSY, 70000, "4242"},
        {"acquire by the holder", self, op_acquire, 0, EBUSY, 0, self},
        {"query free", "null", op_query, 0, 0, 0, "null"},
        {"query held", "70000", op_query, 0, EBUSY, 70000, "70000"},
        {"release by the holder", self, op_release, 0, 0, 0, "null"},
        {"release free", "null", op_release, 0, EINVAL, 0, "null"},
        {"release of another's lock", "4242", op_release, 0, EINVAL, 0, "4242"},
        {"clear held", "4242", op_clear, 0, 0, 0, "null"},
        {"clear free", "null", op_clear, 0, 0, 0, "null"},
        {"unknown operation", "4242", 4, 0, EINVAL, 0, "4242"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        set_holder(0, c.before);
        const Answer a = lock_request(0, c.op, c.pid);
        EXPECT_EQ(a.err, c.err);
        EXPECT_EQ(a.rec.u32(at_op), c.op);
        EXPECT_EQ(a.rec.u32(at_pid), c.answered_pid);
        EXPECT_EQ(holder(0), c.after);
    }
}

TEST_F(IoctlLock, OneLockPerCard) {
    ASSERT_EQ(lock_request(0, op_acquire, 4242).err, 0);
    EXPECT_EQ(lock_request(1, op_query).err, 0);
    EXPECT_EQ(lock_request(1, op_acquire, 4343).err, 0);
    EXPECT_EQ(lock_request(0, op_query).rec.u32(at_pid), 4242u);
    EXPECT_EQ(lock_request(1, op_query).rec.u32(at_pid), 4343u);
}

TEST_F(IoctlLock, StaysWithItsPidAfterTheHolderEnded) {
    const pid_t child = ::fork();
    if (child == 0) {
        // The child takes the lock under its own id and ends without releasing it.
        ::_exit(lock_request(0, op_acquire, static_cast<uint32_t>(::getpid())).err == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    const Answer q = lock_request(0, op_query);
    EXPECT_EQ(q.err, EBUSY);
    EXPECT_EQ(q.rec.u32(at_pid), static_cast<uint32_t>(child));
    EXPECT_EQ(lock_request(0, op_acquire, static_cast<uint32_t>(::getpid())).err, EBUSY);
    EXPECT_EQ(lock_request(0, op_release).err, EINVAL);
    EXPECT_EQ(lock_request(0, op_clear).err, 0);
    EXPECT_EQ(lock_request(0, op_acquire, static_cast<uint32_t>(::getpid())).err, 0);
}

}  // namespace
