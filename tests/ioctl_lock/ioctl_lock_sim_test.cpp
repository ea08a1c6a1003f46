// The driver ioctl lock through its exported functions, against the simulated driver: what
// each operation answers for a free lock, a lock held elsewhere and a failing request, the
// restricted owner_pid, handles that are not lock handles, and a lock left behind by a
// process that has ended.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zarn/zarn.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>

#include "../kiv/kiv_sim_fixture.hpp"

namespace {

constexpr std::uint32_t ioctl_lock = 0xc0086833;  // 'h'51
constexpr std::uint32_t op_acquire = 1, op_clear = 3;

std::uint32_t self_pid() {
    return static_cast<std::uint32_t>(::getpid());
}

class IoctlLock : public kiv_test::KivSim {
  protected:
    zarn_handle_t *lock_on(const char *name) {
        zarn_handle_t *h = nullptr;
        qim_error_t e;
        EXPECT_EQ(zarn_kiv_ioctl_lock_create_by_name(name, &h, &e), 0u) << e.message;
        EXPECT_NE(h, nullptr);
        keep(h);
        return h;
    }
    // The holder the simulated driver records for node 0: its pid, or "free".
    static std::string holder() {
        char buf[64] = {};
        const bool set = zcdsim_get_json("nodes.0.ioctl_lock", buf, sizeof buf) == 0;
        return !set || std::string(buf) == "null" ? "free" : buf;
    }
    static void set_holder(const char *json) { set_json("nodes.0.ioctl_lock", json); }
    static std::uint32_t owner(zarn_handle_t *lock) {
        qim_error_t e;
        const std::uint32_t pid = zarn_kiv_ioctl_lock_owner_pid(lock, &e);
        EXPECT_EQ(e.code, 0u) << e.message;
        return pid;
    }
    // The 'h'51 records sent since the log was cleared, as {operation, pid} pairs.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> lock_records() const {
        std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
        for (const auto &c : calls()) {
            if (c.code == ioctl_lock && c.in.size() == 8) {
                std::uint32_t w[2];
                std::memcpy(w, c.in.data(), sizeof w);
                out.emplace_back(w[0], w[1]);
            }
        }
        return out;
    }
};

TEST_F(IoctlLock, AcquireTakesTheFreeLockUnderThisProcess) {
    zarn_handle_t *lock = lock_on("/dev/zcd0");
    EXPECT_EQ(owner(lock), 0u);
    clear_log();
    bool acquired = false;
    qim_error_t e;
    ASSERT_EQ(zarn_kiv_ioctl_lock_acquire(lock, &acquired, &e), 0u) << e.message;
    EXPECT_TRUE(acquired);
    EXPECT_EQ(owner(lock), self_pid());
    EXPECT_TRUE(zarn_kiv_ioctl_lock_has_owner_pid(lock, &e));
    EXPECT_EQ(holder(), std::to_string(self_pid()));
    EXPECT_EQ(lock_records(),
              (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{op_acquire, self_pid()}}));
    // The node is opened for the request and closed again.
    EXPECT_EQ(codes().front(), ZCDSIM_OP_OPEN);
    EXPECT_EQ(codes().back(), ZCDSIM_OP_CLOSE);

    // The holder asking again is refused like anybody else; release then frees the lock.
    ASSERT_EQ(zarn_kiv_ioctl_lock_acquire(lock, &acquired, &e), 0u) << e.message;
    EXPECT_FALSE(acquired);
    EXPECT_EQ(zarn_kiv_ioctl_lock_release(lock, &e), 0u) << e.message;
    EXPECT_EQ(holder(), "free");
}

TEST_F(IoctlLock, LockHeldByAnotherProcess) {
    zarn_handle_t *lock = lock_on("/dev/zcd0");
    qim_error_t e;
    bool held = false;

    set_holder("70000");
    ASSERT_EQ(zarn_kiv_ioctl_lock_query(lock, &held, &e), 0u) << e.message;
    EXPECT_TRUE(held);
    EXPECT_EQ(owner(lock), 70000u);  // the full 32-bit id

    // Another holder: acquire is refused without an error and leaves owner_pid as it was.
    set_holder("4242");
    bool acquired = true;
    ASSERT_EQ(zarn_kiv_ioctl_lock_acquire(lock, &acquired, &e), 0u);
    EXPECT_FALSE(acquired);
    EXPECT_EQ(e.code, 0u);
    EXPECT_STREQ(e.message, "");
    EXPECT_EQ(owner(lock), 70000u);

    // Release is this process's only: the other's lock stays.
    EXPECT_EQ(zarn_kiv_ioctl_lock_release(lock, &e), 26u);
    EXPECT_STREQ(e.message, "The device is already in the requested state.");
    EXPECT_EQ(holder(), "4242");

    // Clear removes it whoever holds it; a query then finds it free, owner_pid unchanged.
    clear_log();
    ASSERT_EQ(zarn_kiv_ioctl_lock_clear_lock(lock, &e), 0u) << e.message;
    EXPECT_EQ(lock_records(),
              (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{op_clear, 0}}));
    held = true;
    ASSERT_EQ(zarn_kiv_ioctl_lock_query(lock, &held, &e), 0u) << e.message;
    EXPECT_FALSE(held);
    EXPECT_EQ(owner(lock), 70000u);
    EXPECT_EQ(zarn_kiv_ioctl_lock_release(lock, &e), 26u);  // free: nothing to release
}

// Every operation, run on a lock handle with its out bool where it has one.
struct Operation {
    const char *name;
    bool answers;  // whether it writes an out bool
    std::function<qim_error_code_t(zarn_handle_t *, bool *, qim_error_t *)> run;
};
const Operation operations[] = {
    {"acquire", true,
     [](zarn_handle_t *h, bool *b, qim_error_t *e) {
         return zarn_kiv_ioctl_lock_acquire(h, b, e);
     }},
    {"query", true,
     [](zarn_handle_t *h, bool *b, qim_error_t *e) { return zarn_kiv_ioctl_lock_query(h, b, e); }},
    {"release", false,
     [](zarn_handle_t *h, bool *, qim_error_t *e) { return zarn_kiv_ioctl_lock_release(h, e); }},
    {"clear", false,
     [](zarn_handle_t *h, bool *, qim_error_t *e) { return zarn_kiv_ioctl_lock_clear_lock(h, e); }},
};

TEST_F(IoctlLock, FailedRequestIsAnInternalFailureNamingTheNode) {
    zarn_handle_t *lock = lock_on("/dev/zcd0");
    for (const Operation &op : operations) {
        SCOPED_TRACE(op.name);
        fail(0, ioctl_lock, EIO);
        bool answer = true;
        qim_error_t e;
        EXPECT_EQ(op.run(lock, &answer, &e), 11u);
        EXPECT_STREQ(e.message, "Internal failure. /dev/zcd0");
        EXPECT_NE(answer, op.answers);
    }
    EXPECT_EQ(holder(), "free");
}

TEST_F(IoctlLock, NameThatIsNoControlNodeGivesDeviceNotFound) {
    zcdsim_set_node_kind(1, 1);
    const char *names[] = {"/dev/zcd9", "/dev/zcd1", "/tmp/not-a-node", nullptr};
    for (const char *name : names) {
        SCOPED_TRACE(name != nullptr ? name : "(null)");
        zarn_handle_t *lock = lock_on(name);
        clear_log();
        for (const Operation &op : operations) {
            SCOPED_TRACE(op.name);
            bool answer = true;
            qim_error_t e;
            EXPECT_EQ(op.run(lock, &answer, &e), 2u);
            EXPECT_STREQ(e.message, "Device not found.");
            EXPECT_NE(answer, op.answers);
        }
        EXPECT_EQ(count(ioctl_lock), 0u);
    }
}

TEST_F(IoctlLock, HandlesThatAreNotLockHandles) {
    zarn_handle_t *device = this->device(0);
    zarn_handle_t *format = nullptr;
    qim_error_t e;
    ASSERT_EQ(zarn_kiv_format_create(device, &format, &e), 0u) << e.message;
    keep(format);
    clear_log();
    for (zarn_handle_t *other : {format, device, static_cast<zarn_handle_t *>(nullptr)}) {
        for (const Operation &op : operations) {
            SCOPED_TRACE(op.name);
            bool answer = true;
            EXPECT_EQ(op.run(other, &answer, &e), 1u);
            EXPECT_STREQ(e.message, "Invalid handle.");
            EXPECT_TRUE(answer);  // unwritten
        }
    }
    EXPECT_EQ(zarn_kiv_ioctl_lock_owner_pid(device, &e), 0u);
    EXPECT_EQ(e.code, 20u);
    EXPECT_EQ(zarn_kiv_ioctl_lock_owner_pid(nullptr, &e), 0u);
    EXPECT_EQ(e.code, 1u);
    EXPECT_EQ(count(ioctl_lock), 0u);

    // A lock handle with nowhere to put the answer: refused before the driver is asked.
    zarn_handle_t *lock = lock_on("/dev/zcd0");
    EXPECT_EQ(zarn_kiv_ioctl_lock_acquire(lock, nullptr, &e), 36u);
    EXPECT_EQ(zarn_kiv_ioctl_lock_query(lock, nullptr, &e), 36u);
    EXPECT_EQ(count(ioctl_lock), 0u);
    EXPECT_EQ(holder(), "free");
    EXPECT_EQ(zarn_kiv_ioctl_lock_create_by_name("/dev/zcd0", nullptr, &e), 36u);
}

TEST_F(IoctlLock, OwnerPidIsRestricted) {
    zarn_fini();
    unlock(false);
    zarn_handle_t *lock = lock_on("/dev/zcd0");
    bool acquired = false;
    qim_error_t e;
    ASSERT_EQ(zarn_kiv_ioctl_lock_acquire(lock, &acquired, &e), 0u) << e.message;
    ASSERT_TRUE(acquired);
    EXPECT_EQ(zarn_kiv_ioctl_lock_owner_pid(lock, &e), 0u);
    EXPECT_EQ(e.code, 17u);
    EXPECT_STREQ(e.message, "owner_pid is not available.");
    EXPECT_FALSE(zarn_kiv_ioctl_lock_has_owner_pid(lock, &e));
    EXPECT_EQ(e.code, 17u);
}

TEST_F(IoctlLock, DestroyKeepsTheLockAndHandlesAreIndependent) {
    zarn_handle_t *first = lock_on("/dev/zcd0");
    zarn_handle_t *second = lock_on("/dev/zcd0");
    bool acquired = false;
    qim_error_t e;
    ASSERT_EQ(zarn_kiv_ioctl_lock_acquire(first, &acquired, &e), 0u) << e.message;
    ASSERT_TRUE(acquired);
    EXPECT_EQ(owner(second), 0u);
    ASSERT_EQ(zarn_kiv_ioctl_lock_acquire(second, &acquired, &e), 0u);
    EXPECT_FALSE(acquired);

    clear_log();
    forget(first);
    ASSERT_EQ(zarn_destroy(&first, &e), 0u) << e.message;
    EXPECT_EQ(count(ioctl_lock), 0u);
    EXPECT_EQ(holder(), std::to_string(self_pid()));
    // The lock is still this process's: the other handle releases it.
    EXPECT_EQ(zarn_kiv_ioctl_lock_release(second, &e), 0u) << e.message;
    EXPECT_EQ(holder(), "free");
}

TEST_F(IoctlLock, LockOfAProcessThatEndedStaysUntilCleared) {
    const pid_t child = ::fork();
    if (child == 0) {
        // Takes the lock through its own handle and ends without releasing it.
        zarn_handle_t *lock = nullptr;
        bool acquired = false;
        const bool ok =
            zarn_kiv_ioctl_lock_create_by_name("/dev/zcd0", &lock, nullptr) == 0 &&
            zarn_kiv_ioctl_lock_acquire(lock, &acquired, nullptr) == 0 && acquired &&
            zarn_kiv_ioctl_lock_owner_pid(lock, nullptr) == static_cast<std::uint32_t>(::getpid());
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    zarn_handle_t *lock = lock_on("/dev/zcd0");
    bool flag = false;
    qim_error_t e;
    ASSERT_EQ(zarn_kiv_ioctl_lock_acquire(lock, &flag, &e), 0u) << e.message;
    EXPECT_FALSE(flag);
    ASSERT_EQ(zarn_kiv_ioctl_lock_query(lock, &flag, &e), 0u) << e.message;
    EXPECT_TRUE(flag);
    EXPECT_EQ(owner(lock), static_cast<std::uint32_t>(child));
    EXPECT_EQ(zarn_kiv_ioctl_lock_release(lock, &e), 26u);

    ASSERT_EQ(zarn_kiv_ioctl_lock_clear_lock(lock, &e), 0u) << e.message;
    ASSERT_EQ(zarn_kiv_ioctl_lock_acquire(lock, &flag, &e), 0u) << e.message;
    EXPECT_TRUE(flag);
    EXPECT_EQ(owner(lock), self_pid());
    EXPECT_EQ(lock_records().back(),
              (std::pair<std::uint32_t, std::uint32_t>{op_acquire, self_pid()}));
}

}  // namespace
