// The Linux host back end: memory figures from /proc/meminfo (parsed from streams, and end
// to end through a host handle with the file redirected by the simulator) and the
// cluster-master flag from the cluster detection.
#include <gtest/gtest.h>
#include <stdio.h>

#include <zarn/fields.h>
#include <zarn/handle.h>
#include <zarn/host.h>
#include <zarn/lifecycle.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "fake_cluster_tools.hpp"
#include "zarn/handles/host_handle.hpp"
#include "zarn/platform/back_end_selection.hpp"
#include "zarn/platform/host_handle_linux.hpp"
#include "zcdsim_fixture.hpp"

namespace zarn::test {
namespace {

// The memory properties a back end holds after reading `text` as its meminfo.
struct memory_figures {
    std::uint32_t available;  // available mask
    std::uint64_t total_physical, available_physical, total_virtual, available_virtual,
        available_kernel;
};

// Runs the stream parser over a string. fmemopen wants a writable buffer, hence the copy, which
// must outlive the stream. The parser leaves the stream open, so it is closed here. The masks are
// compared because a property that was not found must not count as fetched either.
memory_figures read_text(const std::string &text) {
    host_handle_linux backend;
    std::string copy = text;
    FILE *stream = ::fmemopen(copy.data(), copy.size(), "r");
    if (stream == nullptr) {
        ADD_FAILURE() << "fmemopen";
        return {};
    }
    backend.read_meminfo(stream);
    std::fclose(stream);
    EXPECT_EQ(backend.fetched_properties, backend.available_properties);
    return {backend.available_properties,   backend.ram_total_physical,
            backend.ram_available_physical, backend.ram_total_virtual,
            backend.ram_available_virtual,  backend.ram_available_kernel};
}

// A property's number is its bit position in the masks, so it must be below 32.
constexpr std::uint32_t bit(host_property p) {
    return UINT32_C(1) << p;
}
constexpr std::uint32_t all_memory =
    bit(host_ram_total_physical) | bit(host_ram_available_physical) | bit(host_ram_total_virtual) |
    bit(host_ram_available_virtual) | bit(host_ram_available_kernel);

const char *normal_meminfo =
    "MemTotal:       16318412 kB\n"
    "MemFree:         1203456 kB\n"
    "MemAvailable:    9876543 kB\n"
    "Buffers:          234567 kB\n"
    "Cached:          7654321 kB\n"
    "Active:          5432109 kB\n"
    "Inactive:        4321098 kB\n"
    "SwapTotal:       2097148 kB\n"
    "SwapFree:        2000000 kB\n";

// Free memory alone is the kernel figure, while available physical memory is Inactive plus
// MemFree: 4321098 + 1203456 = 5524554 kB, or 5657143296 bytes. The file's MemAvailable is not
// used. The ull suffixes keep the products in 64 bits, since 16318412 * 1024 does not fit in 32.
TEST(Meminfo, FillsEveryMemoryPropertyInBytes) {
    const memory_figures f = read_text(normal_meminfo);
    EXPECT_EQ(f.available, all_memory);
    EXPECT_EQ(f.total_physical, 16318412ull * 1024);
    EXPECT_EQ(f.available_kernel, 1203456ull * 1024);
    EXPECT_EQ(f.available_physical, (4321098ull + 1203456ull) * 1024);
    EXPECT_EQ(f.total_virtual, 2097148ull * 1024);
    EXPECT_EQ(f.available_virtual, 2000000ull * 1024);
}

// The unit is not needed: "2" alone is taken as kB and gives 2048. A key counts when it matches
// whole, colon included, so neither a longer key nor one that merely ends in MemTotal: (31 + 9 =
// 40 characters) fills anything. In the long line "Comment: " and 246 letters make exactly 255
// characters, so the next piece begins at MemTotal: and is read as a line of its own, giving 3072.
TEST(Meminfo, LineRules) {
    const std::string long_key(40, 'K');
    struct meminfo_case {
        const char *what;
        std::string text;
        std::uint32_t available;
        std::uint64_t total_physical;
        std::uint64_t available_kernel;
    } cases[] = {
        {"a value without unit", "MemTotal: 2\n", bit(host_ram_total_physical), 2048, 0},
        {"a key without value", "MemTotal:\nMemFree: 1 kB\n", bit(host_ram_available_kernel), 0,
         1024},
        {"a key of 40 characters", long_key + ": 5 kB\nMemFree: 1 kB\n",
         bit(host_ram_available_kernel), 0, 1024},
        {"a 40-character key ending in MemTotal:", std::string(31, 'x') + "MemTotal: 5 kB\n", 0, 0,
         0},
        {"a line over 255 characters, its rest read as a line",
         "Comment: " + std::string(246, 'c') + "MemTotal: 3 kB\n", bit(host_ram_total_physical),
         3072, 0},
        {"a key that only starts like one", "MemTotalx: 5 kB\nMemTotal 5 kB\n", 0, 0, 0},
        {"Inactive before MemFree", "Inactive: 50 kB\nMemFree: 100 kB\n",
         bit(host_ram_available_kernel), 0, 102400},
        {"an empty file", "", 0, 0, 0},
    };
    for (const meminfo_case &c : cases) {
        SCOPED_TRACE(c.what);
        const memory_figures f = read_text(c.text);
        EXPECT_EQ(f.available, c.available);
        EXPECT_EQ(f.total_physical, c.total_physical);
        EXPECT_EQ(f.available_kernel, c.available_kernel);
    }
    // The order matters. Here MemFree comes first and the sum is (100 + 50) * 1024 = 153600; in
    // the table's reversed case Inactive has nothing to be added to, and available physical memory
    // stays unset.
    const memory_figures ordered = read_text("MemFree: 100 kB\nInactive: 50 kB\n");
    EXPECT_EQ(ordered.available_physical, 153600u);
    EXPECT_EQ(ordered.available_kernel, 102400u);
}

// A file that cannot be opened is no error for the caller: both masks stay 0, so nothing is taken
// for a real zero.
TEST(Meminfo, AMissingFileFillsNothing) {
    host_handle_linux backend;
    backend.read_meminfo("/nonexistent/zarn-meminfo");
    EXPECT_EQ(backend.fetched_properties, 0u);
    EXPECT_EQ(backend.available_properties, 0u);
}

// Host handles made by zarn_host_create with the Linux back ends selected; /proc/meminfo is
// the state directory's root/proc/meminfo.
class LinuxHost : public zcdsim::test::SimTest {
  protected:
    // zarn_fini drops any process-wide cluster client left by an earlier test, which would
    // otherwise answer in place of this test's tools. The earlier back end selection is kept for
    // TearDown.
    void SetUp() override {
        SimTest::SetUp();
        zarn_fini();
        previous_ = select_linux_back_ends(true);
    }
    void TearDown() override {
        // The loop runs over references so that zarn_destroy gets the address of the stored
        // handle. The handles go before the back end selection is restored and the library is shut
        // down.
        for (zarn_handle_t *&h : handles_) {
            zarn_destroy(&h, nullptr);
        }
        select_linux_back_ends(previous_);
        zarn_fini();
        SimTest::TearDown();
    }

    // Replaces the whole file, as opening it for writing truncates it, so a test can call this
    // again to change the figures.
    void write_meminfo(const std::string &text) {
        const std::filesystem::path dir = state_dir() + "/root/proc";
        std::filesystem::create_directories(dir);
        std::ofstream(dir / "meminfo") << text;
    }

    // Makes a handle that the fixture destroys; tests must not do so themselves. The cast proves
    // that the Linux back end is really behind it, without which the checks on the file's figures
    // would mean nothing.
    zarn_handle_t *new_host() {
        zarn_handle_t *h = nullptr;
        qim_error_t e{};
        EXPECT_EQ(zarn_host_create(&h, &e), 0u);
        EXPECT_NE(dynamic_cast<host_handle_linux *>(
                      static_cast<host_handle *>(handle_from_opaque(h))->platform()),
                  nullptr);
        handles_.push_back(h);
        return h;
    }

    // Being a member, it has already put its directory on PATH when SetUp runs. Until a test gives
    // it answers the directory holds no tool, which is how a host without a cluster manager looks.
    fake_cluster_tools tools;

  private:
    bool previous_ = false;
    std::vector<zarn_handle_t *> handles_;
};

TEST_F(LinuxHost, MemoryAttributesAreTheFilesFigures) {
    write_meminfo(
        "MemTotal: 2 kB\nMemFree: 100 kB\nInactive: 50 kB\nSwapTotal: 4\n"
        "SwapFree: 8 kB\n");
    zarn_handle_t *host = new_host();
    qim_error_t e{};
    EXPECT_EQ(zarn_ram_total_physical_bytes(host, &e), 2048u);
    EXPECT_EQ(e.code, 0u);
    EXPECT_EQ(zarn_ram_available_kernel_bytes(host, &e), 102400u);
    EXPECT_EQ(zarn_ram_available_physical_bytes(host, &e), 153600u);
    // SwapTotal has no unit in the text and still counts as kB: 4 * 1024 = 4096.
    EXPECT_EQ(zarn_ram_total_virtual_bytes(host, &e), 4096u);
    EXPECT_EQ(zarn_ram_available_virtual_bytes(host, &e), 8192u);
    EXPECT_EQ(e.code, 0u);
    // The trim attributes are never filled: success without values.
    EXPECT_FALSE(zarn_has_trim_enabled(host, &e));
    EXPECT_EQ(e.code, ZARN_ERR_NOT_AVAILABLE);
    EXPECT_STREQ(e.message, "trim_enabled is not available.");
}

TEST_F(LinuxHost, MissingValuesAreUnavailableWithoutAnError) {
    struct missing_case {
        const char *what;
        const char *meminfo;  // null: no file
        bool (*has)(zarn_handle_t *, qim_error_t *);
        const char *name;
    } cases[] = {
        {"no file", nullptr, zarn_has_ram_total_physical_bytes, "ram_total_physical_bytes"},
        {"Inactive before MemFree", "Inactive: 50 kB\nMemFree: 100 kB\n",
         zarn_has_ram_available_physical_bytes, "ram_available_physical_bytes"},
        {"MemTotal without a number", "MemTotal:\nMemFree: 1 kB\n",
         zarn_has_ram_total_physical_bytes, "ram_total_physical_bytes"},
    };
    for (const missing_case &c : cases) {
        SCOPED_TRACE(c.what);
        // Removes the file of the row before, so that the "no file" state does not depend on the
        // order of rows. Removing a file that is not there is no error.
        std::filesystem::remove(state_dir() + "/root/proc/meminfo");
        if (c.meminfo != nullptr) {
            write_meminfo(c.meminfo);
        }
        // A new handle per row, because a handle reads the file once and would keep the figures of
        // the row before.
        zarn_handle_t *host = new_host();
        qim_error_t e{};
        EXPECT_FALSE(c.has(host, &e));
        EXPECT_EQ(e.code, ZARN_ERR_NOT_AVAILABLE);
        EXPECT_EQ(std::string(e.message), std::string(c.name) + " is not available.");
    }
}

TEST_F(LinuxHost, FiguresAreReadOncePerHandle) {
    write_meminfo("MemTotal: 2 kB\n");
    zarn_handle_t *host = new_host();
    qim_error_t e{};
    EXPECT_EQ(zarn_ram_total_physical_bytes(host, &e), 2048u);

    write_meminfo("MemTotal: 3 kB\n");
    // Clearing empties the handle's own cache, but the back end still counts the figure as fetched
    // and hands it out again: 2048 from the old file. A new handle has a new back end and sees
    // 3072.
    ASSERT_EQ(zarn_clear_cache(host, &e), 0u);
    EXPECT_EQ(zarn_ram_total_physical_bytes(host, &e), 2048u) << "the back end keeps its value";
    EXPECT_EQ(e.code, 0u);
    EXPECT_EQ(zarn_ram_total_physical_bytes(new_host(), &e), 3072u);
}

TEST_F(LinuxHost, ClusterMasterFromTheDetection) {
    // PATH still ends in /usr/bin:/bin, so a real tool there would be found and the first half of
    // the test could not rely on its absence.
    if (fake_cluster_tools::installed_elsewhere("cibadmin") ||
        fake_cluster_tools::installed_elsewhere("hasys")) {
        GTEST_SKIP() << "a cluster manager is installed on this machine";
    }
    zarn_handle_t *lonely = new_host();
    qim_error_t e{};
    EXPECT_FALSE(zarn_is_cluster_master(lonely, &e));
    EXPECT_EQ(e.code, ZARN_ERR_INTERNAL_FAILURE);
    EXPECT_STREQ(e.message, "Internal failure. Linux clustering not installed or configured");
    // The failure is recorded: a later read reports it without a new detection.
    EXPECT_FALSE(zarn_has_is_cluster_master(lonely, &e));
    EXPECT_EQ(e.code, ZARN_ERR_INTERNAL_FAILURE);

    tools.configure_pacemaker();
    // The first handle keeps its recorded failure, so a new one is needed to see the tools. No
    // zarn_fini lies between the two, which shows that a failed detection does not block a later
    // one.
    zarn_handle_t *master = new_host();
    // The canned crm_mon output names this very host as DC, hence true.
    EXPECT_TRUE(zarn_is_cluster_master(master, &e));
    EXPECT_EQ(e.code, 0u);
    EXPECT_TRUE(zarn_has_is_cluster_master(master, &e));
}

}  // namespace
}  // namespace zarn::test
