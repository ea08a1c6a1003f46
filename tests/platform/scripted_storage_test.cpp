// The storage handles over scripted back ends (installed through the kinds' hook tables):
// what a working back end would deliver reaches the caller, creation and iteration adopt
// only objects a hook delivered, and the group loaders follow the group result rule.
#include <gtest/gtest.h>

#include <zarn/accessors.h>
#include <zarn/fields.h>
#include <zarn/handle.h>
#include <zarn/lifecycle.h>
#include <zarn/storage.h>

#include <cstring>
#include <string>
#include <vector>

#include "scripted_platform.hpp"
#include "zarn/handles/disk_handle.hpp"
#include "zarn/handles/extent_handle.hpp"
#include "zarn/handles/file_system_handle.hpp"
#include "zarn/handles/kind_blocks.hpp"
#include "zarn/handles/pool_handle.hpp"
#include "zarn/handles/raid_handle.hpp"
#include "zarn/platform/storage_backend.hpp"

namespace zarn::test {
namespace {

using scripted_disk = scripted<disk_handle_platform>;

// What the scripted disk back end does; the hooks are plain functions, so they read it from
// here.
struct disk_script {
    // Only walk delivers objects. The other two modes return false or true and leave the cursor
    // exactly as it was passed in, which lets a test see how the caller treats an object that is
    // not new.
    enum class iterate_mode { walk, false_keeping_cursor, true_keeping_cursor };
    int disks = 0;  // objects a walk yields
    // Number of the next disk in the running walk. scripted_iterate sets it back to 0 when it is
    // called with a null cursor.
    int yielded = 0;
    iterate_mode mode = iterate_mode::walk;
    // A nonzero value makes creation by path fail with this code; creation by copy does not look
    // at it.
    qim_error_code_t create_failure = 0;
    // Counts calls of the two creation hooks, failed ones included. Disks made by a walk are not
    // counted.
    int creations = 0;
    // All disks made under one script share this counter, so a count is the sum over every object,
    // copies included, and not the loads of a single disk.
    load_counter calls = new_counter();
};
// Its address has a second use: the kind-test hook installed by SetUp accepts this one object and
// refuses every other pointer.
disk_script script;

// Disk number n: device name "disk<n>", persistent uid "uid<n>", serial "S<n>", two paths.
scripted_disk *new_disk(int n) {
    // The raw pointer leaves through a hook's out parameter, and the handle that adopts the object
    // then owns it.
    auto *disk = new scripted_disk(script.calls);
    // The number is captured by value because loads run long after new_disk has returned.
    disk->fill_field = [n](disk_handle_platform &d, std::uint32_t id) {
        const std::string number = std::to_string(n);
        switch (id) {
            case disk_handle_platform::device_name_property:
                d.device_name = "disk" + number;
                break;
            case disk_handle_platform::persistent_uid_property:
                d.persistent_uid = "uid" + number;
                break;
            case disk_handle_platform::serial_number_property:
                d.serial_number = "S" + number;
                break;
            case disk_handle_platform::size_property:
                d.size = 1000u + static_cast<unsigned>(n);
                break;
            case disk_handle_platform::persistent_paths_property:
                // Adding appends, so without this a reload into a list that still holds paths
                // would give four entries instead of two.
                d.clear_persistent_paths();
                d.add_persistent_path(("/dev/disk/by-id/a" + number).c_str());
                d.add_persistent_path(("/dev/disk/by-id/b" + number).c_str());
                break;
            // Nothing is assigned for the remaining properties, yet load_property still marks them
            // filled, so they read as available with their default values.
            default:
                break;
        }
    };
    return disk;
}

qim_error_code_t scripted_create_by_path(disk_handle_platform **out, qim_error_t *err,
                                         std::uint32_t key) {
    // Counted before the failure check, so a refused creation shows up as well.
    ++script.creations;
    // The failing branch returns without writing *out; the caller's handle must then stay as it
    // was.
    if (script.create_failure != 0) {
        return set_error_plain(script.create_failure, err);
    }
    *out = new_disk(static_cast<int>(key));
    return 0;
}

// A copy is a new object with the source's values and its own copies of the paths.
qim_error_code_t scripted_create_by_copy(disk_handle_platform **out,
                                         const disk_handle_platform *source, qim_error_t *) {
    ++script.creations;
    // The copy gets no fill_field: its own loads mark properties as filled but assign no values.
    // What a test wants to read from a copy must therefore have been loaded in the source before
    // copying.
    auto *copy = new scripted_disk(script.calls);
    copy->device_name = source->device_name;
    for (std::uint16_t i = 0; i < source->persistent_paths.count(); ++i) {
        copy->add_persistent_path(source->persistent_paths.paths()[i]);
    }
    // With the source's bits, the name and paths copied above count as loaded, so reading them
    // from the copy needs no load.
    copy->fetched_properties = source->fetched_properties;
    copy->available_properties = source->available_properties;
    *out = copy;
    return 0;
}

// Plays the back end's part in a walk: a null cursor starts it, each call replaces the cursor with
// a new object, and the end is a null cursor together with false.
bool scripted_iterate(disk_handle_platform **cursor, const void *, qim_error_t *) {
    switch (script.mode) {
        case disk_script::iterate_mode::false_keeping_cursor:
            return false;
        case disk_script::iterate_mode::true_keeping_cursor:
            return true;
        case disk_script::iterate_mode::walk:
            break;
    }
    // Restarting the numbering here lets one test run several walks under the same script, each
    // beginning with disk0.
    if (*cursor == nullptr) {
        script.yielded = 0;
    }
    // With disks = 3, calls one to three yield numbers 0, 1 and 2, and the fourth finds yielded ==
    // 3 and ends the walk. With disks = 0 the first call ends it.
    if (script.yielded == script.disks) {
        *cursor = nullptr;
        return false;
    }
    *cursor = new_disk(script.yielded++);
    // The object the cursor pointed at before is overwritten, not deleted, because it belongs to
    // the handle that adopted it.
    return true;
}

// Swaps the disk hooks for the scripted ones around each test, so that the public zarn_disk
// functions run against the script.
class ScriptedDisks : public ::testing::Test {
  protected:
    void SetUp() override {
        // A whole new script also means a new load counter; counts from an earlier test cannot
        // leak into this one.
        script = disk_script{};
        // The call hands back the hooks that were installed before. They must be kept, since the
        // table is shared by the whole process and TearDown has to put them back for the other
        // tests.
        saved_ = replace_platform_hooks(
            disk_platform_hooks{scripted_create_by_path, scripted_create_by_copy, scripted_iterate,
                                [](const void *object) { return object == &script; }});
    }
    void TearDown() override { replace_platform_hooks(saved_); }

    // Walks every disk, keeping or releasing the handles; returns the device names seen.
    static std::vector<std::string> walk(bool release, std::vector<zarn_handle_t *> *kept) {
        std::vector<std::string> names;
        zarn_handle_t *cursor = nullptr;
        qim_error_t e{};
        while (zarn_disk_iterate(&cursor, release, &e)) {
            // The name is copied into a std::string at once, because in a releasing walk the next
            // iteration destroys the handle it was read from.
            names.emplace_back(zarn_device_name(cursor, &e));
            // Only a keeping walk touches kept, which is why a releasing walk may pass null for
            // it.
            if (!release) {
                kept->push_back(cursor);
            }
        }
        EXPECT_EQ(cursor, nullptr);
        EXPECT_EQ(e.code, 0u);
        return names;
    }

  private:
    disk_platform_hooks saved_{};
};

TEST_F(ScriptedDisks, WalkYieldsEveryObjectAndLeavesNothingBehind) {
    script.disks = 3;
    const std::vector<std::string> expected = {"disk0", "disk1", "disk2"};
    EXPECT_EQ(walk(true, nullptr), expected);

    // The second walk keeps its handles, so each one is still alive after the end and has to be
    // destroyed by the test.
    std::vector<zarn_handle_t *> kept;
    EXPECT_EQ(walk(false, &kept), expected);
    ASSERT_EQ(kept.size(), 3u);
    for (zarn_handle_t *handle : kept) {
        EXPECT_EQ(zarn_destroy(&handle, nullptr), 0u);
    }
}

// A hook that leaves the cursor at the previous object must not make the new handle own it:
// the walk ends, and the previous handle is destroyed once (release) or stays whole (keep).
TEST_F(ScriptedDisks, WalkAdoptsOnlyObjectsTheHookDelivered) {
    for (auto mode : {disk_script::iterate_mode::false_keeping_cursor,
                      disk_script::iterate_mode::true_keeping_cursor}) {
        for (bool release : {true, false}) {
            SCOPED_TRACE(std::string(mode == disk_script::iterate_mode::false_keeping_cursor
                                         ? "false"
                                         : "true") +
                         (release ? ", releasing" : ", keeping"));
            script.disks = 2;
            script.mode = disk_script::iterate_mode::walk;
            zarn_handle_t *cursor = nullptr;
            // One regular step puts disk0 into the cursor; only then is the mode switched, so the
            // odd hook answer meets a cursor that already holds an object.
            ASSERT_TRUE(zarn_disk_iterate(&cursor, release, nullptr));
            // Remembered separately because the next call sets the cursor to null. In a releasing
            // walk that call also destroys the handle, so previous is used only in the keeping
            // case.
            zarn_handle_t *previous = cursor;

            script.mode = mode;
            // False is expected in both modes: even when the hook answers true, an unchanged
            // cursor means that nothing was delivered.
            EXPECT_FALSE(zarn_disk_iterate(&cursor, release, nullptr));
            EXPECT_EQ(cursor, nullptr);
            if (!release) {
                qim_error_t e{};
                // The name has not been read before, so this load has to go through the platform
                // object and would reach freed memory if a second handle had owned and destroyed
                // it.
                EXPECT_STREQ(zarn_device_name(previous, &e), "disk0");
                EXPECT_EQ(zarn_destroy(&previous, nullptr), 0u);
            }
        }
    }
}

TEST_F(ScriptedDisks, CreationByPathAndByCopyHandOutTheDeliveredObject) {
    zarn_handle_t *disk = nullptr;
    qim_error_t e{};
    // The hook takes the key 7 as the disk number, which gives the name "disk7", the size 1000 + 7
    // = 1007 and paths ending in 7.
    ASSERT_EQ(zarn_disk_create_handle_by_path(&disk, &e, 7), 0u);
    EXPECT_EQ(e.code, 0u);
    EXPECT_STREQ(zarn_device_name(disk, &e), "disk7");
    EXPECT_EQ(zarn_size_bytes(disk, &e), 1007u);
    const char **paths = nullptr;
    std::uint16_t count = 0;
    ASSERT_EQ(zarn_persistent_paths(disk, &paths, &count, &e), 0u);
    ASSERT_EQ(count, 2u);
    EXPECT_STREQ(paths[0], "/dev/disk/by-id/a7");
    EXPECT_STREQ(paths[1], "/dev/disk/by-id/b7");

    zarn_handle_t *copy = nullptr;
    // Copying comes after the name and paths were read, as the scripted copy takes over only what
    // the source already holds.
    ASSERT_EQ(zarn_disk_create_by_copy(disk, &copy, &e), 0u);
    ASSERT_NE(copy, disk);
    // Different handles could still share one back-end object; comparing the platform pointers
    // rules that out.
    EXPECT_NE(static_cast<disk_handle *>(handle_from_opaque(copy))->platform(),
              static_cast<disk_handle *>(handle_from_opaque(disk))->platform());
    // The copy's paths are its own: they outlive the source.
    EXPECT_EQ(zarn_destroy(&disk, nullptr), 0u);
    ASSERT_EQ(zarn_persistent_paths(copy, &paths, &count, &e), 0u);
    ASSERT_EQ(count, 2u);
    EXPECT_STREQ(paths[1], "/dev/disk/by-id/b7");
    EXPECT_STREQ(zarn_device_name(copy, &e), "disk7");
    EXPECT_EQ(zarn_destroy(&copy, nullptr), 0u);
    // One creation by path and one by copy.
    EXPECT_EQ(script.creations, 2);
}

TEST_F(ScriptedDisks, CreationFailureOfTheBackEndIsReturned) {
    script.create_failure = 11;
    // A made-up address that is not dereferenced. Finding it unchanged afterwards shows that a
    // failed creation does not write the out parameter, not even with null.
    zarn_handle_t *disk = reinterpret_cast<zarn_handle_t *>(0x40);
    qim_error_t e{};
    EXPECT_EQ(zarn_disk_create_handle_by_path(&disk, &e, 1), 11u);
    EXPECT_EQ(e.code, ZARN_ERR_INTERNAL_FAILURE);
    EXPECT_EQ(disk, reinterpret_cast<zarn_handle_t *>(0x40));
}

TEST_F(ScriptedDisks, PropertiesLoadOnceUntilClearCache) {
    zarn_handle_t *disk = nullptr;
    ASSERT_EQ(zarn_disk_create_handle_by_path(&disk, nullptr, 1), 0u);
    qim_error_t e{};
    EXPECT_STREQ(zarn_device_name(disk, &e), "disk1");
    EXPECT_STREQ(zarn_serial_number(disk, &e), "S1");
    // Reading the serial number in between must not load the name a second time, so its count is
    // still 1.
    EXPECT_EQ((*script.calls)[disk_handle_platform::device_name_property], 1);
    // Forgets the loaded values but keeps the platform object, so the next read asks the back end
    // again and the count goes to 2.
    EXPECT_EQ(zarn_clear_cache(disk, &e), 0u);
    EXPECT_STREQ(zarn_device_name(disk, &e), "disk1");
    EXPECT_EQ((*script.calls)[disk_handle_platform::device_name_property], 2);
    EXPECT_EQ(zarn_destroy(&disk, nullptr), 0u);
}

TEST_F(ScriptedDisks, KindTestAndCompareUseTheBackEndAndTheUids) {
    EXPECT_TRUE(zarn_is_disk(&script, nullptr));
    EXPECT_FALSE(zarn_is_disk(nullptr, nullptr));

    zarn_handle_t *a = nullptr;
    zarn_handle_t *b = nullptr;
    ASSERT_EQ(zarn_disk_create_handle_by_path(&a, nullptr, 1), 0u);
    ASSERT_EQ(zarn_disk_create_handle_by_path(&b, nullptr, 2), 0u);
    // The texts filled for the two disks differ only in their number, and "1" sorts before "2".
    // Swapping the arguments has to turn the sign around.
    EXPECT_LT(zarn_compare_disk(a, b), 0);
    EXPECT_GT(zarn_compare_disk(b, a), 0);
    EXPECT_EQ(zarn_compare_disk(a, a), 0);
    EXPECT_GT(zarn_compare_disk(a, nullptr), 0) << "an unreadable key is the empty text";
    zarn_destroy(&a, nullptr);
    zarn_destroy(&b, nullptr);
}

TEST_F(ScriptedDisks, RestrictedAttributesNeedInternalAccess) {
    zarn_handle_t *disk = nullptr;
    ASSERT_EQ(zarn_disk_create_handle_by_path(&disk, nullptr, 1), 0u);
    qim_error_t e{};
    EXPECT_FALSE(zarn_is_kiv(disk, &e));
    EXPECT_EQ(e.code, ZARN_ERR_NOT_AVAILABLE);
    EXPECT_STREQ(e.message, "is_kiv is not available.");
    EXPECT_FALSE(zarn_has_device_major(disk, &e));
    EXPECT_EQ(e.code, ZARN_ERR_NOT_AVAILABLE);
    // Access is a setting of the handle, so it takes effect on the next read without a new handle
    // or a cleared cache.
    handle_from_opaque(disk)->set_internal_access(true);
    // True although the script assigns no value: availability follows the filled marks, not the
    // content of the field.
    EXPECT_TRUE(zarn_has_device_major(disk, &e));
    // The answer is false before and after access is granted. Only the record tells the two apart:
    // not available earlier, 0 now that false is the real value.
    EXPECT_FALSE(zarn_is_kiv(disk, &e));
    EXPECT_EQ(e.code, 0u);
    zarn_destroy(&disk, nullptr);
}

// The group result rule, on the pool's second group (persistent_uid, then
// physical_extent_size_bytes), read through persistent_uid.
TEST(GroupResultRule, FollowsTheLastAttemptAfterAFirstFailure) {
    // The handle below is constructed directly and not by a creation function, so the test has to
    // see to the schema itself before any property is read.
    ASSERT_TRUE(pool_build_schema());
    using o = property_outcome;
    // After a first failure the last attempt decides: 15 then 11 records 11, and 15 then a
    // clearing success records 0. A success that leaves the record untouched lets the 15 stand,
    // and the second property then counts as unavailable although its load marked it filled. When
    // the first load succeeds, a failing second one leaves the recorded result at 0 and only its
    // own property is missing.
    const struct {
        const char *what;
        property_outcome first;
        property_outcome second;
        qim_error_code_t recorded;
        bool second_available;
    } rows[] = {
        {"15, 15", {o::fail, 15}, {o::fail, 15}, 15, false},
        {"15, 11", {o::fail, 15}, {o::fail, 11}, 11, false},
        {"15, success clearing the record", {o::fail, 15}, {o::fill_and_clear, 0}, 0, true},
        {"15, success leaving the record", {o::fail, 15}, {o::fill, 0}, 15, false},
        {"success, 15", {o::fill, 0}, {o::fail, 15}, 0, false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        auto backend = std::make_unique<scripted<pool_handle_platform>>();
        backend->outcomes[pool_handle_platform::persistent_uid_property] = row.first;
        backend->outcomes[pool_handle_platform::physical_extent_size_property] = row.second;
        // Taken before the back end is moved into the handle; the shared pointer keeps the counts
        // readable from here.
        load_counter calls = backend->calls;
        pool_handle pool;
        pool.adopt_platform(std::move(backend));
        zarn_handle_t *h = to_opaque(&pool);

        qim_error_t e{};
        // Asking for the first property loads the whole group, so both outcomes of the row have
        // already run when this returns.
        zarn_persistent_uid(h, &e);
        EXPECT_EQ(e.code, row.recorded);
        EXPECT_EQ(zarn_has_physical_extent_size_bytes(h, &e), row.second_available);
        // Holds for the last row only: the group as a whole succeeded, so the record names the
        // missing property as not available instead of repeating a load error.
        if (row.recorded == 0 && !row.second_available) {
            EXPECT_EQ(e.code, ZARN_ERR_NOT_AVAILABLE);
        }
        // Loaded properties are not loaded again, neither by the stored status nor after
        // the group is forgotten.
        pool.forget_group(2);
        zarn_persistent_uid(h, &e);
        EXPECT_EQ((*calls)[pool_handle_platform::persistent_uid_property], 1);
        EXPECT_EQ((*calls)[pool_handle_platform::physical_extent_size_property], 1);
    }
}

TEST(ScriptedRaid, PersistentPathsAreEmptyWhenTheBackEndFillsNone) {
    ASSERT_TRUE(raid_build_schema());
    raid_handle raid;
    raid.adopt_platform(std::make_unique<scripted<raid_handle_platform>>());
    const char **paths = reinterpret_cast<const char **>(0x20);
    std::uint16_t count = 9;
    qim_error_t e;
    // Filled with junk so that the 0 read from the code later must have been written by the call.
    // The pointer and count start with odd values for the same reason.
    std::memset(&e, 'x', sizeof e);
    EXPECT_EQ(zarn_persistent_paths(to_opaque(&raid), &paths, &count, &e), 0u);
    EXPECT_EQ(paths, nullptr);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(e.code, 0u);
}

TEST(ScriptedExtent, RestrictedValuesAnswerOnlyWithInternalAccess) {
    ASSERT_TRUE(extent_build_schema());
    auto backend = std::make_unique<scripted<extent_handle_platform>>();
    backend->fill_field = [](extent_handle_platform &x, std::uint32_t id) {
        // Without internal access the value 4 must not come through: the call answers 0 and the
        // record says why.
        if (id == extent_handle_platform::storage_used_by_property) {
            x.storage_used_by = 4;
        }
    };
    extent_handle extent;
    extent.adopt_platform(std::move(backend));
    zarn_handle_t *h = to_opaque(&extent);
    qim_error_t e{};
    EXPECT_EQ(zarn_storage_used_by(h, &e), 0u);
    EXPECT_EQ(e.code, ZARN_ERR_NOT_AVAILABLE);
    EXPECT_STREQ(e.message, "storage_used_by is not available.");
    // Emptied so that the error checked next comes from the has-function and is not left over from
    // the value read.
    e = {};
    EXPECT_FALSE(zarn_has_storage_used_by(h, &e));
    EXPECT_EQ(e.code, ZARN_ERR_NOT_AVAILABLE);
    extent.set_internal_access(true);
    EXPECT_EQ(zarn_storage_used_by(h, &e), 4u);
    EXPECT_EQ(e.code, 0u);
}

// The file-system back end: flags from two properties, mount points loaded once.
class ScriptedFileSystem : public ::testing::Test {
  protected:
    // Runs before each test, so each one starts with a fresh handle, a fresh back end and nothing
    // loaded.
    void SetUp() override {
        ASSERT_TRUE(file_system_build_schema());
        auto backend = std::make_unique<scripted<file_system_handle_platform>>();
        backend->fill_field = [](file_system_handle_platform &f, std::uint32_t id) {
            switch (id) {
                case file_system_handle_platform::flag_value_property:
                    f.flag_value = 5;
                    break;
                case file_system_handle_platform::flag_property:
                    f.flag = true;
                    break;
                case file_system_handle_platform::mount_points_property:
                    f.clear_mount_points();
                    f.add_mount_point("/mnt/a");
                    f.add_mount_point("/mnt/b");
                    break;
                default:
                    break;
            }
        };
        // Borrowed before ownership moves into the handle. It stays usable while fs holds this
        // platform object and lets a test change outcomes or read counts later.
        backend_ = backend.get();
        fs.adopt_platform(std::move(backend));
        fs.set_internal_access(true);
    }
    zarn_handle_t *opaque() { return to_opaque(&fs); }

    file_system_handle fs;
    scripted<file_system_handle_platform> *backend_ = nullptr;
};

TEST_F(ScriptedFileSystem, FlagsCombineTheFlagValueAndTheFlag) {
    qim_error_t e{};
    // The flag value 5 is binary 101 and the flag supplies the bit worth 2, so the result is
    // binary 111, which is 7.
    EXPECT_EQ(zarn_file_system_flags(opaque(), &e), 7u);
    EXPECT_TRUE(zarn_has_file_system_flags(opaque(), &e));

    // The flags are loaded by now, and a changed outcome shows only when a property is loaded
    // again, hence the cleared cache first.
    ASSERT_EQ(zarn_clear_cache(opaque(), nullptr), 0u);
    backend_->outcomes[file_system_handle_platform::flag_property] = {property_outcome::fail, 15};
    // Both properties are needed: the flag value still loads, but without the flag the combined
    // result is not available.
    EXPECT_FALSE(zarn_has_file_system_flags(opaque(), &e));
}

TEST_F(ScriptedFileSystem, MountPointsLoadOnceAndGoWithClearCache) {
    char **points = nullptr;
    std::uint16_t count = 0;
    qim_error_t e{};
    ASSERT_EQ(zarn_file_system_mount_points(opaque(), &points, &count, &e), 0u);
    ASSERT_EQ(count, 2u);
    EXPECT_STREQ(points[0], "/mnt/a");
    EXPECT_STREQ(points[1], "/mnt/b");
    ASSERT_EQ(zarn_file_system_mount_points(opaque(), &points, &count, &e), 0u);
    EXPECT_EQ((*backend_->calls)[file_system_handle_platform::mount_points_property], 1);

    ASSERT_EQ(zarn_clear_cache(opaque(), nullptr), 0u);
    // Clearing the cache empties the list in the platform object itself, so the pointer handed out
    // earlier must not be read from here on.
    EXPECT_EQ(backend_->mount_points(), nullptr);
    EXPECT_EQ(backend_->mount_point_count(), 0u);

    // A failed load still answers success, with no list.
    backend_->outcomes[file_system_handle_platform::mount_points_property] = {
        property_outcome::fail, 11};
    // The call overwrites both outputs, so the caller gets null and 0 and not the two entries of
    // the previous answer.
    ASSERT_EQ(zarn_file_system_mount_points(opaque(), &points, &count, &e), 0u);
    EXPECT_EQ(e.code, 0u);
    EXPECT_EQ(points, nullptr);
    EXPECT_EQ(count, 0u);
}

// The file-system creations check the source's kind before any hook runs.
int file_system_creations = 0;
qim_error_code_t counting_from_extent(file_system_handle_platform **,
                                      const extent_handle_platform *, qim_error_t *err) {
    // The count tells a refusal by the argument check, which leaves it at 0, from a failure that
    // the hook itself reported.
    ++file_system_creations;
    return set_error_plain(15, err);
}

TEST(ScriptedFileSystemCreation, SourceOfAnotherKindRunsNoHook) {
    // Starting from the empty table means that only the creation from an extent differs from it.
    file_system_platform_hooks hooks = empty_file_system_hooks();
    hooks.create_from_extent = counting_from_extent;
    const file_system_platform_hooks saved = replace_platform_hooks(hooks);

    disk_handle disk;
    disk.adopt_platform(std::make_unique<scripted_disk>());
    zarn_handle_t *fs = nullptr;
    qim_error_t e{};
    // A disk is a valid handle with a platform object, just of the wrong kind. Code 1 comes from
    // the kind check; had the hook run, the answer would be 15.
    EXPECT_EQ(zarn_file_system_create_handle_from_extent(to_opaque(&disk), &fs, &e), 1u);
    EXPECT_EQ(file_system_creations, 0);

    extent_handle extent;
    extent.adopt_platform(std::make_unique<scripted<extent_handle_platform>>());
    EXPECT_EQ(zarn_file_system_create_handle_from_extent(to_opaque(&extent), &fs, &e), 15u);
    EXPECT_EQ(file_system_creations, 1);
    EXPECT_EQ(fs, nullptr);
    // There is no fixture here to restore the hooks. The checks after the replacement are all
    // EXPECT, because a failing ASSERT would return early and leave the counting hook installed
    // for later tests.
    replace_platform_hooks(saved);
}

// The relation walks hand the parent's platform object to the hook.
const void *seen_parent = nullptr;
bool remember_parent(extent_handle_platform **cursor, const disk_handle_platform *disk,
                     qim_error_t *) {
    // Only the address is recorded for comparison; the object is not used through it.
    seen_parent = disk;
    *cursor = nullptr;
    return false;
}

TEST(ScriptedExtentWalk, HookReceivesTheParentsPlatformObject) {
    extent_platform_hooks hooks = empty_extent_hooks();
    hooks.iterate_allocated_from_disk = remember_parent;
    const extent_platform_hooks saved = replace_platform_hooks(hooks);

    disk_handle disk;
    disk.adopt_platform(std::make_unique<scripted_disk>());
    zarn_handle_t *cursor = nullptr;
    qim_error_t e{};
    EXPECT_FALSE(zarn_extent_iterate_allocated_from_disk(to_opaque(&disk), &cursor, true, &e));
    // The hook must get the platform object that the handle holds, not the handle's own address.
    // Both are pointers, and seen_parent is untyped, so the comparison is what tells them apart.
    EXPECT_EQ(seen_parent, disk.platform());
    EXPECT_EQ(cursor, nullptr);
    // Put back by hand, as in the creation test, so the walk hooks of later tests are unaffected.
    replace_platform_hooks(saved);
}

}  // namespace
}  // namespace zarn::test
