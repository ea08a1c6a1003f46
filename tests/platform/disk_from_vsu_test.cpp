// Finding the disk that a VSU backs: the VSU's device is made through the simulator, the
// disks come from this build's back end (none) or from a scripted one.
#include <gtest/gtest.h>
#include <zcdsim/control.h>

#include <zarn/accessors.h>
#include <zarn/kiv.h>
#include <zarn/lifecycle.h>
#include <zarn/storage.h>
#include <zarn/vsu.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "scripted_platform.hpp"
#include "zarn/platform/storage_backend.hpp"
#include "zcdsim_fixture.hpp"

namespace zarn::test {
namespace {

constexpr std::uint32_t device_info_request = 0xc388681b;  // 'h'27, holds the serial number
// An address that is never dereferenced. Out parameters start with it, so a null afterwards proves
// that the call wrote them.
zarn_handle_t *const sentinel = reinterpret_cast<zarn_handle_t *>(0x7070);

// The disks of the scripted back end: {device name, serial number, is_kiv}.
struct scripted_disk_row {
    std::string name;
    std::string serial;
    bool is_kiv;
};
std::vector<scripted_disk_row> disk_rows;
std::size_t next_row = 0;

// A null cursor starts from the first row. The position is kept in next_row and not in the cursor,
// so two iterations cannot run side by side. A step answers true with a new disk, which nothing
// here keeps or frees; the end answers false and sets the cursor to null.
bool iterate_rows(disk_handle_platform **cursor, const void *, qim_error_t *) {
    if (*cursor == nullptr) {
        next_row = 0;
    }
    if (next_row == disk_rows.size()) {
        *cursor = nullptr;
        return false;
    }
    // The row is copied, and the lambda below captures that copy, so a disk stays valid when a
    // test assigns new rows.
    const scripted_disk_row row = disk_rows[next_row++];
    auto *disk = new scripted<disk_handle_platform>;
    // Fills the three fields whichever one is asked for, since the id is ignored.
    disk->fill_field = [row](disk_handle_platform &d, std::uint32_t) {
        d.device_name = row.name;
        d.serial_number = row.serial;
        d.is_kiv = row.is_kiv;
    };
    *cursor = disk;
    return true;
}

class DiskFromVsu : public zcdsim::test::SimTest {
  protected:
    void SetUp() override {
        SimTest::SetUp();
        ASSERT_EQ(zarn_kiv_create_by_index(0, &device_, nullptr), 0u);
        ASSERT_EQ(zarn_vsu_create_by_numeric_id(device_, 0, &vsu_, nullptr), 0u);
    }
    // Undone in reverse order: the VSU before the device it was made from, and both before the
    // simulator goes.
    void TearDown() override {
        zarn_destroy(&vsu_, nullptr);
        zarn_destroy(&device_, nullptr);
        SimTest::TearDown();
    }

    zarn_handle_t *device_ = nullptr;
    zarn_handle_t *vsu_ = nullptr;
};

TEST_F(DiskFromVsu, FindsNoDiskOnThisBuildsOperatingSystems) {
    qim_error_t e{};
    ASSERT_TRUE(zarn_has_serial_number(device_, &e));
    zarn_handle_t *disk = sentinel;
    EXPECT_EQ(zarn_disk_create_handle_from_vsu(vsu_, &disk, &e), 2u);
    EXPECT_EQ(e.code, ZARN_ERR_DEVICE_NOT_FOUND);
    EXPECT_STREQ(e.message, "Device not found.");
    EXPECT_EQ(disk, nullptr);
}

TEST_F(DiskFromVsu, RefusesADeviceWithoutSerialNumberOrASourceThatIsNoVsu) {
    zarn_handle_t *disk = sentinel;
    qim_error_t e;
    // Filling the record with 'x' makes the zero code below a value the call must have written.
    std::memset(&e, 'x', sizeof e);
    EXPECT_EQ(zarn_disk_create_handle_from_vsu(device_, &disk, &e), 1u);
    EXPECT_EQ(e.code, 0u) << "the device creation's answer, as it left the record";
    EXPECT_EQ(disk, nullptr);

    // With the device info request failing there is no serial number to compare disks by, so the
    // search is refused with 12 and not reported as a disk that was not found (2).
    fail(0, device_info_request, EIO, -1);
    disk = sentinel;
    EXPECT_EQ(zarn_disk_create_handle_from_vsu(vsu_, &disk, &e), 12u);
    EXPECT_EQ(e.code, ZARN_ERR_MISSING_REQUIREMENT);
    EXPECT_STREQ(e.message, "Missing required to perform function..");
    EXPECT_EQ(disk, nullptr);
}

TEST_F(DiskFromVsu, MatchesSerialAndIsKivAndHandsTheDiskOutWithoutInternalAccess) {
    qim_error_t e{};
    const std::string serial = zarn_serial_number(device_, &e);
    ASSERT_FALSE(serial.empty());
    // The first two rows each match in one respect: sda has the serial number but is_kiv false,
    // sdb the reverse. Getting sdc shows that both are required and that half matches are passed
    // over.
    disk_rows = {{"sda", serial, false}, {"sdb", "other", true}, {"sdc", serial, true}};
    disk_platform_hooks hooks = empty_disk_hooks();
    hooks.iterate = iterate_rows;
    // The previous hooks are kept and put back at the end, as the replacement outlasts this test.
    const disk_platform_hooks saved = replace_platform_hooks(hooks);

    zarn_handle_t *disk = nullptr;
    EXPECT_EQ(zarn_disk_create_handle_from_vsu(vsu_, &disk, nullptr), 0u);
    ASSERT_NE(disk, nullptr);
    EXPECT_STREQ(zarn_device_name(disk, &e), "sdc");
    // The library is locked (access code 0): the restricted is_kiv stays hidden.
    EXPECT_FALSE(zarn_has_is_kiv(disk, &e));
    EXPECT_EQ(e.code, ZARN_ERR_NOT_AVAILABLE);
    EXPECT_STREQ(e.message, "is_kiv is not available.");
    zarn_destroy(&disk, nullptr);

    // With the half match alone in the list the search fails and clears the out handle; there is
    // no fallback to the serial number.
    disk_rows = {{"sda", serial, false}};
    disk = sentinel;
    EXPECT_EQ(zarn_disk_create_handle_from_vsu(vsu_, &disk, &e), 2u);
    EXPECT_EQ(disk, nullptr);
    replace_platform_hooks(saved);
}

}  // namespace
}  // namespace zarn::test
