// The interposed system calls: nodes, /dev/mem, redirected system paths and the virtual
// clock, in this process.
#include <dirent.h>
#include <semaphore.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "sim_calls.hpp"
#include "time64_stat.h"
#include "zcdsim_fixture.hpp"

namespace {

using namespace simtest;

// Makes ordinary C library calls in the test process and compares their results and errno with
// what the simulator was told to present. A test first arranges the state through zcdsim_ calls,
// injected faults or files under state_dir(). It then opens, stats, maps, sleeps or waits, and
// checks the answer through the same interposed calls, the real file in the state directory or the
// call log. The clock tests compare interposed readings with one another, and one also compares
// them with the kernel's clock, read by a raw system call.
class Shim : public zcdsim::test::SimTest {};

// Reduces an open to one number, 0 on success and the errno otherwise, so that tables can list it.
// A descriptor that does open is closed at once and does not leak into the next case.
int open_errno(const char *path, int flags = O_RDWR) {
    errno = 0;
    int fd = ::open(path, flags);
    if (fd >= 0) {
        ::close(fd);
        return 0;
    }
    return errno;
}

TEST_F(Shim, NodeOpenAnswers) {
    // Node 1 stays present but refuses opens, node 2 is taken away and node 255 is added. With
    // node 0 untouched, the table gets an allowed, a refused and a removed node.
    ASSERT_EQ(zcdsim_set_node_open_errno(1, EACCES), 0);
    ASSERT_EQ(zcdsim_set_node_present(2, 0), 0);
    ASSERT_EQ(zcdsim_set_node_present(255, 1), 0);
    struct Case {
        const char *path;
        int err;
    } cases[] = {
        {"/dev/zcd0", 0},       {"/dev/zcd1", EACCES}, {"/dev/zcd2", ENOENT},
        {"/dev/zcd3", ENOENT},  {"/dev/zcd255", 0},    {"/dev/zcd256", ENOENT},
        {"/dev/zcd00", ENOENT}, {"/dev/zcdx", ENOENT}, {"/dev/zcd", ENOENT},
    };
    // Each path goes through both open and openat, which are separate entry points and have to
    // agree. The number must be written exactly: zcd00 is not another spelling of zcd0, and names
    // without a number get ENOENT like an absent node.
    for (const Case &c : cases) {
        EXPECT_EQ(open_errno(c.path), c.err) << c.path;
        errno = 0;
        int fd = ::openat(AT_FDCWD, c.path, O_RDWR | O_CLOEXEC);
        EXPECT_EQ(fd >= 0 ? 0 : errno, c.err) << "openat " << c.path;
        if (fd >= 0) {
            // O_CLOEXEC has to survive the shim, so the flag is read back from the returned
            // descriptor.
            EXPECT_EQ(::fcntl(fd, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
            ::close(fd);
        }
    }
    // One open uses the fault up: the first fails with EIO, the second succeeds.
    fail(0, ZCDSIM_OP_OPEN, EIO);
    EXPECT_EQ(open_errno("/dev/zcd0"), EIO);
    EXPECT_EQ(open_errno("/dev/zcd0"), 0);

    // Successful calls leave errno as the caller had it.
    errno = 1234;
    int fd = open_node(0);
    EXPECT_GE(fd, 0);
    struct stat st {};
    EXPECT_EQ(::fstat(fd, &st), 0);
    EXPECT_EQ(::access("/dev/zcd0", W_OK), 0);
    EXPECT_EQ(::close(fd), 0);
    // Checked only after the close, so one comparison covers the open, fstat, access and close
    // before it.
    EXPECT_EQ(errno, 1234);
}

TEST_F(Shim, NodesStatAsCharacterDevices) {
    struct stat st {};
    ASSERT_EQ(::stat("/dev/zcd2", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    // The minor number is the node number, which lets a client tell nodes apart by st_rdev alone.
    EXPECT_EQ(minor(st.st_rdev), 2u);
    int fd = open_node(2);
    ASSERT_GE(fd, 0);
    struct stat fst {};
    ASSERT_EQ(::fstat(fd, &fst), 0);
    EXPECT_TRUE(S_ISCHR(fst.st_mode));
    // The path and the open descriptor must name the same device, since clients may compare the
    // two.
    EXPECT_EQ(fst.st_rdev, st.st_rdev);
    ::close(fd);
    errno = 0;
    EXPECT_EQ(::stat("/dev/zcd7", &st), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(::access("/dev/zcd0", R_OK | W_OK), 0);
    EXPECT_EQ(::access("/dev/zcd7", F_OK), -1);
    // A node that refuses opens still exists, so access reports EACCES here, unlike the ENOENT
    // that stat gave for absent node 7.
    ASSERT_EQ(zcdsim_set_node_open_errno(0, EACCES), 0);
    EXPECT_EQ(::access("/dev/zcd0", W_OK), -1);
    EXPECT_EQ(errno, EACCES);
}

// A block device exists while the driver lists it under /proc/trelvan/qim.
TEST_F(Shim, BlockDevicesFollowTheDriverEntries) {
    const std::string qim = state_dir() + "/root/proc/trelvan/qim";
    std::error_code ec;
    // Creating this directory is all it takes to make the device appear; the directory's name
    // becomes the name under /dev.
    ASSERT_TRUE(std::filesystem::create_directories(qim + "/qimtest", ec)) << ec.message();
    struct stat st {};
    ASSERT_EQ(::stat("/dev/qimtest", &st), 0);
    EXPECT_TRUE(S_ISBLK(st.st_mode));
    EXPECT_EQ(::access("/dev/qimtest", R_OK), 0);
    errno = 0;
    EXPECT_EQ(::open("/dev/qimtest", O_RDONLY), -1);
    EXPECT_EQ(errno, EACCES);  // no media behind it
    // The whole name has to match an entry: qimother has none, qim is the bare prefix, and
    // qimtest/x lies below a device that does exist.
    for (const char *absent : {"/dev/qimother", "/dev/qim", "/dev/qimtest/x"}) {
        errno = 0;
        EXPECT_EQ(::stat(absent, &st), -1) << absent;
        EXPECT_EQ(errno, ENOENT) << absent;
    }
    // Removing the directory takes the device away at the very next stat, with no call to the
    // simulator in between.
    ASSERT_EQ(::rmdir((qim + "/qimtest").c_str()), 0);
    EXPECT_EQ(::stat("/dev/qimtest", &st), -1);
}

// Programs built with 64-bit time (on 32-bit x86: their own stat entry points) see the same
// nodes, block devices and redirected paths as every other program, with the fields in
// their own record's places.
TEST_F(Shim, StatsWithSixtyFourBitTimeSeeTheSimulation) {
    const std::string qim = state_dir() + "/root/proc/trelvan/qim";
    std::error_code ec;
    ASSERT_TRUE(std::filesystem::create_directories(qim + "/qimtest", ec)) << ec.message();
    const std::string plain = state_dir() + "/plain";
    // The temporary stream is destroyed at the end of this statement, which flushes it, so all
    // 1234 bytes are in the file before a case stats it.
    std::ofstream(plain) << std::string(1234, 'x');

    struct Case {
        time64_call call;
        std::string path;
        mode_t type;  // 0: absent
    };
    const std::vector<Case> cases = {
        {TIME64_STAT, "/dev/qimtest", S_IFBLK},
        {TIME64_LSTAT, "/dev/qimtest", S_IFBLK},
        {TIME64_FSTATAT, "/dev/qimtest", S_IFBLK},
        {TIME64_STAT, "/dev/qimother", 0},
        {TIME64_LSTAT, "/dev/qimother", 0},
        {TIME64_FSTATAT, "/dev/qimother", 0},
        {TIME64_STAT, "/dev/zcd2", S_IFCHR},
        {TIME64_LSTAT, "/dev/zcd2", S_IFCHR},
        {TIME64_FSTATAT, "/dev/zcd2", S_IFCHR},
        {TIME64_FSTAT, "/dev/zcd2", S_IFCHR},
        {TIME64_STAT, "/dev/zcd7", 0},
        {TIME64_FSTATAT, "/proc/trelvan/qim/qimtest", S_IFDIR},
        {TIME64_STAT, plain, S_IFREG},
        {TIME64_FSTAT, plain, S_IFREG},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path + " call " + std::to_string(c.call));
        // 4321 is placed in errno before the call; finding it again after a success shows that the
        // call left errno alone.
        const time64_answer a = time64_stat(c.call, c.path.c_str(), 4321);
        if (c.type == 0) {
            EXPECT_EQ(a.result, -1);
            EXPECT_EQ(a.err, ENOENT);
            continue;
        }
        ASSERT_EQ(a.result, 0) << std::strerror(a.err);
        EXPECT_EQ(a.err, 4321);
        EXPECT_EQ(a.mode & S_IFMT, c.type);
        // The same path is statted through this file's own entry point as the reference. A field
        // filled in at the wrong offset of the other record would differ here.
        struct stat native {};
        ASSERT_EQ(::stat(c.path.c_str(), &native), 0);
        EXPECT_EQ(a.mode, native.st_mode);
        EXPECT_EQ(a.rdev, native.st_rdev);
        EXPECT_EQ(a.size, native.st_size);
        EXPECT_EQ(a.mtime_sec, native.st_mtim.tv_sec);
    }
    // Checked against the known length too, because two calls that were wrong in the same way
    // would still agree with each other.
    EXPECT_EQ(time64_stat(TIME64_STAT, plain.c_str(), 0).size, 1234);
}

TEST_F(Shim, DuplicatedDescriptorsReachTheirNode) {
    int fd = open_node(1);
    ASSERT_GE(fd, 0);
    // The copy has a number that no open returned, yet an ioctl on it must reach node 1.
    int dup = ::dup(fd);
    ASSERT_GE(dup, 0);
    std::vector<uint8_t> r(8, 0);
    EXPECT_EQ(call(dup, req_interface, r.data()).err, 0);
    EXPECT_EQ(u32_at(r, 0), 63u);
    ::close(dup);
    ::close(fd);
}

TEST_F(Shim, StreamsOnNodesLeaveNoStaleDescriptor) {
    FILE *f = std::fopen("/dev/zcd0", "r+");
    ASSERT_NE(f, nullptr);
    // The number is kept past fclose to recognise it when it is handed out again.
    const int fd = ::fileno(f);
    std::vector<uint8_t> r(8, 0);
    EXPECT_EQ(call(fd, req_interface, r.data()).err, 0);
    std::fclose(f);
    // The number goes to an ordinary file now, which must not answer as a node.
    const std::string plain = state_dir() + "/plain";
    const int other = ::open(plain.c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(other, 0);
    // The kernel gives out the lowest free number, so the plain file receives the one fclose
    // released. If the numbers differed, the ENOTTY check below would say nothing about a stale
    // entry.
    EXPECT_EQ(other, fd);
    EXPECT_EQ(call(other, req_interface, r.data()).err, ENOTTY);
    struct stat st {};
    ASSERT_EQ(::fstat(other, &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    ::close(other);
}

// Linux releases the descriptor even when close reports a failure; so does the shim.
TEST_F(Shim, FailingCloseStillReleasesTheDescriptor) {
    int fd = open_node(0);
    ASSERT_GE(fd, 0);
    fail(0, ZCDSIM_OP_CLOSE, EIO);
    errno = 0;
    EXPECT_EQ(::close(fd), -1);
    EXPECT_EQ(errno, EIO);
    // F_GETFD shows that the kernel has let go of the number, and the EBADF below that the ioctl
    // path has too. A caller must therefore not retry a failed close: the number may already
    // belong to another file.
    EXPECT_EQ(::fcntl(fd, F_GETFD), -1);
    std::vector<uint8_t> r(8, 0);
    EXPECT_EQ(call(fd, req_interface, r.data()).err, EBADF);
}

TEST_F(Shim, DevMemModes) {
    // The last four columns are errnos, with 0 for success. Read-only mode keeps the file visible
    // and readable, while write access and a read-write open both get EACCES.
    struct Case {
        int mode;
        int access_w, access_r, stat_err, open_rw;
    } cases[] = {
        {ZCDSIM_DEV_MEM_ABSENT, ENOENT, ENOENT, ENOENT, ENOENT},
        {ZCDSIM_DEV_MEM_READ_ONLY, EACCES, 0, 0, EACCES},
        {ZCDSIM_DEV_MEM_WINDOW, 0, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        // The mode changes while the simulator stays attached, so each setting has to take effect
        // on the next call.
        ASSERT_EQ(zcdsim_set_dev_mem(c.mode), 0);
        errno = 0;
        EXPECT_EQ(::access("/dev/mem", W_OK) == 0 ? 0 : errno, c.access_w);
        errno = 0;
        EXPECT_EQ(::access("/dev/mem", R_OK) == 0 ? 0 : errno, c.access_r);
        struct stat st {};
        errno = 0;
        EXPECT_EQ(::stat("/dev/mem", &st) == 0 ? 0 : errno, c.stat_err);
        EXPECT_EQ(open_errno("/dev/mem", O_RDWR | O_SYNC), c.open_rw);
    }
}

TEST_F(Shim, DevMemWindowIsSharedPassiveMemory) {
    ASSERT_EQ(zcdsim_set_dev_mem(ZCDSIM_DEV_MEM_WINDOW), 0);
    const off_t window = 0x0fb00000;  // below 2 GiB, so a 32-bit off_t holds it
    int fd = ::open("/dev/mem", O_RDWR | O_SYNC);
    ASSERT_GE(fd, 0);
    // Two independent mappings of the same offset. Volatile makes the compiler perform the store
    // and the load instead of assuming what b holds.
    auto *a = static_cast<volatile uint32_t *>(
        ::mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd, window));
    auto *b = static_cast<volatile uint32_t *>(
        ::mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd, window));
    ASSERT_NE(a, MAP_FAILED);
    ASSERT_NE(b, MAP_FAILED);
    // The value must show through b at once; a private copy for each mmap would leave b[3]
    // unchanged.
    a[3] = 0x12345678;
    EXPECT_EQ(b[3], 0x12345678u);
    ::munmap(const_cast<uint32_t *>(a), 4096);
    ::munmap(const_cast<uint32_t *>(b), 4096);
    ::close(fd);
    // Maps and unmaps of the window are logged with their offset and length.
    std::vector<uint32_t> window_codes;
    for (const auto &c : calls()) {
        if (c.code == ZCDSIM_OP_MMAP || c.code == ZCDSIM_OP_MUNMAP) {
            window_codes.push_back(c.code);
            // The window belongs to no node, so its log entries carry -1.
            EXPECT_EQ(c.node, -1);
            // The logged input is 16 bytes, with the offset at byte 0 and the length at byte 8.
            // u32_at reads four bytes, lowest first, which is enough for both values here.
            ASSERT_EQ(c.in.size(), 16u);
            EXPECT_EQ(u32_at(c.in, 0), 0x0fb00000u);
            EXPECT_EQ(u32_at(c.in, 8), 4096u);
            EXPECT_EQ(c.result, 0);
        }
    }
    // The log keeps the order of the calls: both maps, then both unmaps.
    EXPECT_EQ(window_codes, (std::vector<uint32_t>{ZCDSIM_OP_MMAP, ZCDSIM_OP_MMAP, ZCDSIM_OP_MUNMAP,
                                                   ZCDSIM_OP_MUNMAP}));
    // The backing file is named after the window's offset in hex without leading zeros, so
    // 0x0fb00000 becomes fb00000. It outlives the mappings.
    std::ifstream file(state_dir() + "/mem/fb00000", std::ios::binary);
    ASSERT_TRUE(file.good());
}

TEST_F(Shim, SystemPathsAreRedirectedIntoTheStateDirectory) {
    const std::string root = state_dir() + "/root";
    // Other parts of the model may have made some of these directories already.
    for (const char *d : {"/proc", "/sys", "/sys/bus", "/sys/bus/pci", "/sys/bus/pci/devices",
                          "/sys/bus/pci/devices/0000:7f:00.0"}) {
        // mkdir makes one level at a time, so the list has to run from parent to child.
        ASSERT_TRUE(::mkdir((root + d).c_str(), 0755) == 0 || errno == EEXIST) << d;
    }
    { std::ofstream((root + "/proc/meminfo").c_str()) << "MemTotal: 42 kB\n"; }

    FILE *f = std::fopen("/proc/meminfo", "r");
    ASSERT_NE(f, nullptr);
    char line[64] = {};
    ASSERT_NE(std::fgets(line, sizeof line, f), nullptr);
    std::fclose(f);
    EXPECT_STREQ(line, "MemTotal: 42 kB\n");

    const char *conf = "/etc/modprobe.d/kivara-zarn.conf";
    f = std::fopen(conf, "w");
    ASSERT_NE(f, nullptr);
    std::fputs("options kivara-zarn x=1\n", f);
    std::fclose(f);
    struct stat st {};
    // Looked up twice: under the state directory, where the data must have landed, and by its
    // system path, which must lead to the same place.
    EXPECT_EQ(::stat((root + conf).c_str(), &st), 0);
    EXPECT_EQ(::stat(conf, &st), 0);
    EXPECT_EQ(::access(conf, R_OK), 0);
    char tmpl[] = "/etc/modprobe.d/kivara-zarn.conf.XXXXXX";
    // mkstemp writes the chosen suffix into tmpl, which must still hold the system path
    // afterwards. With the state directory in front of it, root + tmpl would name nothing.
    int fd = ::mkstemp(tmpl);
    ASSERT_GE(fd, 0);
    ::close(fd);
    EXPECT_EQ(::stat((root + tmpl).c_str(), &st), 0) << tmpl;
    // Both names of a rename need redirecting, or the file would be sought or placed outside the
    // state directory.
    EXPECT_EQ(::rename(tmpl, conf), 0);
    EXPECT_EQ(::unlink(conf), 0);
    EXPECT_NE(::stat((root + conf).c_str(), &st), 0);

    DIR *d = ::opendir("/sys/bus/pci/devices");
    ASSERT_NE(d, nullptr);
    std::vector<std::string> names;
    while (dirent *e = ::readdir(d)) {
        if (e->d_name[0] != '.') {
            names.push_back(e->d_name);
        }
    }
    ::closedir(d);
    // Only membership is checked, since the directory may also hold devices the model made itself.
    EXPECT_NE(std::find(names.begin(), names.end(), "0000:7f:00.0"), names.end());
    // Paths that only begin like a redirected one pass through.
    EXPECT_NE(::access((root + "/proc/meminfo2").c_str(), F_OK), 0);
}

TEST_F(Shim, PathFaultsFailOrFillTheDisk) {
    const std::string dir = state_dir() + "/root/etc";  // made with the state directory
    const char *conf = "/etc/modprobe.d/kivara-zarn.conf";
    { std::ofstream((dir + "/modprobe.d/kivara-zarn.conf").c_str()) << "old\n"; }
    // The fault names a directory and hits a file below it. It is armed for one use, so this
    // failing open leaves the later ones unaffected.
    ASSERT_EQ(zcdsim_add_path_fault("/etc/modprobe.d/", EACCES, 1, 0), 0);
    errno = 0;
    EXPECT_EQ(std::fopen(conf, "w"), nullptr);
    EXPECT_EQ(errno, EACCES);

    // A full disk: the write-open works, the data never lands.
    ASSERT_EQ(zcdsim_add_path_fault("/etc/modprobe.d/", ENOSPC, 1, 0), 0);
    FILE *r = std::fopen(conf, "r");  // reading is not affected
    ASSERT_NE(r, nullptr);
    std::fclose(r);
    FILE *w = std::fopen("/etc/modprobe.d/kivara-zarn.conf.1.tmp", "w");
    ASSERT_NE(w, nullptr);
    std::fputs("options kivara-zarn x=1\n", w);
    errno = 0;
    // The short text still sits in the stream's buffer after fputs, so the flush is the first call
    // to meet the full disk.
    EXPECT_NE(std::fflush(w), 0);
    EXPECT_EQ(errno, ENOSPC);
    std::fclose(w);
    struct stat st {};
    // Although the open succeeded, no file may be left under this name in the state directory.
    EXPECT_NE(::stat((dir + "/modprobe.d/kivara-zarn.conf.1.tmp").c_str(), &st), 0);
    // Used up: the next open writes normally.
    int fd = ::open(conf, O_WRONLY | O_TRUNC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::write(fd, "new\n", 4), 4);
    ::close(fd);
}

// Real monotonic time, below the interposed clock_gettime.
int64_t real_ns() {
    struct timespec ts {};
    ::syscall(SYS_clock_gettime, CLOCK_MONOTONIC, &ts);
    // Widened before the multiplication: with 32-bit seconds the product would overflow from 3
    // seconds on.
    return int64_t{ts.tv_sec} * 1000000000 + ts.tv_nsec;
}

// Monotonic time as the program sees it, through the interposed call. It runs ahead of real_ns
// once virtual sleeps have been made.
int64_t mono_ns() {
    struct timespec ts {};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t{ts.tv_sec} * 1000000000 + ts.tv_nsec;
}

TEST_F(Shim, VirtualClockSleepsAdvanceTimeInstantly) {
    const int64_t t0 = mono_ns();
    const time_t wall0 = ::time(nullptr);
    ::sleep(3600);
    ::usleep(200000);
    struct timespec half {
        0, 500000000
    };
    ::nanosleep(&half, nullptr);
    struct timespec later {};
    ::clock_gettime(CLOCK_MONOTONIC, &later);
    // The absolute deadline starts from a reading taken after the earlier sleeps, so it adds a
    // full 10 s. Counted from t0 it would already have passed and add nothing.
    later.tv_sec += 10;
    ::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &later, nullptr);
    const int64_t t1 = mono_ns();
    // The relative and absolute sleeps add up: 3600 s + 0.2 s + 0.5 s + 10 s = 3610.7 s, or
    // 3610700000000 ns.
    const int64_t slept = int64_t{3600 + 10} * 1000000000 + 700000000;
    EXPECT_GE(t1 - t0, slept);
    EXPECT_LT(t1 - t0, slept + 1000000000);  // reads add only microseconds
    // The wall clock must move along with the monotonic one. It is read in whole seconds, so the
    // bound leaves out the 0.7 s.
    EXPECT_GE(::time(nullptr) - wall0, 3610);
    struct timeval tv {};
    ASSERT_EQ(::gettimeofday(&tv, nullptr), 0);
    EXPECT_GE(tv.tv_sec - wall0, 3610);
    // An hour of sleeping cost far less than an hour of real time.
    EXPECT_GE(zcdsim_clock_elapsed_ns(), static_cast<uint64_t>(slept));
}

// Timed waits take deadlines from the virtual clock; after an hour of virtual sleep, a
// 10 ms wait must not turn into an hour of real waiting.
TEST_F(Shim, TimedWaitsFollowTheVirtualClock) {
    ::sleep(3600);
    std::mutex m;
    std::condition_variable cv;
    std::unique_lock<std::mutex> lock(m);
    // Nothing notifies cv, so a timeout is the expected end. wait_for counts from the steady clock
    // and wait_until from the system clock, which covers both kinds of deadline.
    EXPECT_EQ(cv.wait_for(lock, std::chrono::milliseconds(10)), std::cv_status::timeout);
    EXPECT_EQ(cv.wait_until(lock, std::chrono::system_clock::now() + std::chrono::milliseconds(10)),
              std::cv_status::timeout);
    sem_t sem;
    ASSERT_EQ(::sem_init(&sem, 0, 0), 0);
    struct timespec deadline {};
    ::clock_gettime(CLOCK_REALTIME, &deadline);
    deadline.tv_nsec += 10000000;
    // Nanoseconds of 1000000000 or more make sem_timedwait fail with EINVAL instead of timing out.
    // For example, 995000000 + 10000000 is stored as 5000000 with one more second.
    if (deadline.tv_nsec >= 1000000000) {
        deadline.tv_nsec -= 1000000000;
        deadline.tv_sec += 1;
    }
    errno = 0;
    EXPECT_EQ(::sem_timedwait(&sem, &deadline), -1);
    EXPECT_EQ(errno, ETIMEDOUT);
    ::sem_destroy(&sem);
}

TEST_F(Shim, VirtualClockBusyWaitEnds) {
    const int64_t start = mono_ns();
    int64_t reads = 0;
    // Nothing here sleeps, so the clock reads alone must move virtual time on; if it stood still
    // between sleeps, this loop would never end.
    while (mono_ns() - start < 5000000) {  // 5 ms of clock reads
        ++reads;
    }
    // More than 100 reads within 5 ms means that one read advances the clock by less than 50
    // microseconds on average.
    EXPECT_GT(reads, 100);
}

TEST_F(Shim, RealClockWhenSwitchedOff) {
    ASSERT_EQ(zcdsim_clock_set_virtual(0), 0);
    // Both starting points are read after the switch, so the differences hold no virtual time.
    const int64_t virt0 = mono_ns(), real0 = real_ns();
    struct timespec ms {
        0, 2000000
    };
    ::nanosleep(&ms, nullptr);
    // Only lower bounds are tested, as a real sleep may last longer than asked. real_ns confirms
    // that the time truly passed, and mono_ns that the interposed clock followed it.
    EXPECT_GE(real_ns() - real0, 2000000);
    EXPECT_GE(mono_ns() - virt0, 2000000);
}

TEST_F(Shim, DetachedShimPassesEverythingThrough) {
    zcdsim_detach();
    EXPECT_EQ(zcdsim_is_attached(), 0);
    std::vector<uint8_t> r(8, 0);
    // With nothing attached, a control call is refused with ENXIO.
    EXPECT_EQ(zcdsim_set_node_present(0, 1), ENXIO);
    // Attaching again to the same state directory has to bring node 0 back into working order.
    EXPECT_EQ(zcdsim_attach(state_dir().c_str()), 0);
    int fd = open_node(0);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(call(fd, req_interface, r.data()).err, 0);
    ::close(fd);
}

}  // namespace
