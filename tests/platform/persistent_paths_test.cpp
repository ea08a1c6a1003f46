// The string lists of the storage platform objects: the persistent-path manager and the
// file system's mount points.
#include <gtest/gtest.h>

#include <string>

#include "scripted_platform.hpp"
#include "zarn/platform/persistent_path_manager.hpp"
#include "zarn/platform/storage_platforms.hpp"

namespace zarn::test {
namespace {

// The paths are read back after the caller's string has changed and after the source manager was
// cleared, so a manager that kept pointers instead of copies would fail here.
TEST(PersistentPathManager, KeepsOwnCopiesInOrder) {
    persistent_path_manager empty;
    // Starts at 5 so that the 0 checked below must have been written by the call on the empty
    // manager.
    std::uint16_t count = 5;
    EXPECT_EQ(persistent_path_list(empty, &count), nullptr);
    EXPECT_EQ(count, 0u);
    empty.clear();
    EXPECT_EQ(empty.paths(), nullptr);

    std::string text = "a";
    persistent_path_manager paths;
    ASSERT_TRUE(paths.add_path(text));
    // The same string object serves both adds and is changed once more afterwards; stored pointers
    // would not read "a" and "b".
    text = "b";
    ASSERT_TRUE(paths.add_path(text));
    text = "changed";
    persistent_path_manager copy(paths);
    char **list = persistent_path_list(paths, &count);
    ASSERT_EQ(count, 2u);
    EXPECT_STREQ(list[0], "a");
    EXPECT_STREQ(list[1], "b");
    ASSERT_EQ(copy.count(), 2u);
    EXPECT_NE(copy.paths()[0], list[0]);
    paths.clear();
    EXPECT_EQ(paths.count(), 0u);
    EXPECT_STREQ(copy.paths()[1], "b");
}

TEST(PersistentPathManager, RefusesAnAddWhenFull) {
    persistent_path_manager paths;
    // The count is a std::uint16_t, so 65535 entries is the most it can express; one more would
    // wrap it to 0.
    for (int i = 0; i < persistent_path_manager::max_paths; ++i) {
        ASSERT_TRUE(paths.add_path("p"));
    }
    EXPECT_FALSE(paths.add_path("one too many"));
    EXPECT_EQ(paths.count(), 65535u);
}

TEST(MountPointList, GrowsSetsItsBitsAndRefusesWhenFull) {
    scripted<file_system_handle_platform> fs;
    fs.add_mount_point("/");
    fs.add_mount_point(nullptr);
    ASSERT_EQ(fs.mount_point_count(), 2u);
    EXPECT_STREQ(fs.mount_points()[0], "/");
    EXPECT_EQ(fs.mount_points()[1], nullptr);
    EXPECT_TRUE(property_available(fs, file_system_handle_platform::mount_points_property));
    // Starts at 2 because "/" and the null entry, which takes a slot like any other, are already
    // in the list: 2 + 65533 = 65535.
    for (int i = 2; i < file_system_handle_platform::max_mount_points; ++i) {
        fs.add_mount_point("/m");
    }
    fs.add_mount_point("/refused");
    EXPECT_EQ(fs.mount_point_count(), 65535u);
    fs.clear_mount_points();
    EXPECT_EQ(fs.mount_points(), nullptr);
    EXPECT_EQ(fs.mount_point_count(), 0u);
    // Clearing the list leaves the masks alone.
    EXPECT_TRUE(property_available(fs, file_system_handle_platform::mount_points_property));
}

}  // namespace
}  // namespace zarn::test
