// The storage-object kinds as this build ships them: back ends that know no object, so
// iterations end at once, kind tests answer false, creation answers 15 and the settings
// answer as the back ends say; and the argument checks of every family.
#include <gtest/gtest.h>

#include <zarn/handle.h>
#include <zarn/storage.h>

#include <cstring>
#include <string>

#include <zarn/accessors.h>

#include "zarn/handles/disk_handle.hpp"
#include "zarn/handles/extent_handle.hpp"
#include "zarn/handles/file_system_handle.hpp"
#include "zarn/handles/host_handle.hpp"
#include "zarn/handles/kind_blocks.hpp"
#include "zarn/handles/pool_handle.hpp"
#include "zarn/handles/pool_volume_handle.hpp"
#include "zarn/handles/raid_handle.hpp"

namespace zarn::test {
namespace {

// A recognisable address that stands for "not written". It points at no handle, so it may only be
// compared, and a function that followed it would most likely crash the test.
zarn_handle_t *const sentinel = reinterpret_cast<zarn_handle_t *>(0x5a5a5a50);

// Gives the tests a record full of junk, so that a code of 0 or an empty message proves that the
// function wrote it. A zeroed record would look like success even if nobody had touched it.
qim_error_t dirty_record() {
    qim_error_t e;
    std::memset(&e, 'x', sizeof e);
    // Keeps the junk a proper C string, so that a failing text comparison stops at the end of the
    // array.
    e.message[sizeof e.message - 1] = '\0';
    return e;
}

using walk_fn = bool (*)(zarn_handle_t **, bool, qim_error_t *);
using related_walk_fn = bool (*)(zarn_handle_t *, zarn_handle_t **, bool, qim_error_t *);

TEST(StorageWalks, EndAtOnceWithANullCursor) {
    const struct {
        const char *what;
        walk_fn walk;
    } walks[] = {
        {"disk", zarn_disk_iterate}, {"raid", zarn_raid_iterate}, {"pool", zarn_pool_iterate}};
    // Lives on the stack and is reused for all rows, so a walk that took it over and destroyed it
    // would break the following rows as well.
    host_handle other_kind;
    for (const auto &w : walks) {
        for (bool release : {true, false}) {
            SCOPED_TRACE(std::string(w.what) + (release ? " releasing" : " keeping"));
            zarn_handle_t *cursor = nullptr;
            qim_error_t e = dirty_record();
            EXPECT_FALSE(w.walk(&cursor, release, &e));
            EXPECT_EQ(cursor, nullptr);
            EXPECT_EQ(e.code, 0u);
            EXPECT_STREQ(e.message, "");

            // A handle of another kind counts as null and is neither destroyed nor kept
            // (destroying it would fail under the sanitizers when other_kind goes away).
            cursor = to_opaque(&other_kind);
            // With release set, a cursor of the right kind would be destroyed at this point. The
            // foreign handle has to be dropped from the cursor without that.
            EXPECT_FALSE(w.walk(&cursor, release, &e));
            EXPECT_EQ(cursor, nullptr);
            // Reading the type id afterwards checks that the foreign handle is still intact.
            EXPECT_EQ(other_kind.type_id(), 10u);
        }
    }
}

// Unlike the plain walks, which report success when they end, these need a parent, and a bad one
// is an error. The false result is the same in both cases, so a caller has to look at the record.
TEST(StorageWalks, RelatedWalksRefuseAMissingOrForeignParent) {
    const struct {
        const char *what;
        related_walk_fn walk;
    } walks[] = {
        {"extents used by raid", zarn_extent_iterate_used_by_raid},
        {"extents allocated from raid", zarn_extent_iterate_allocated_from_raid},
        {"extents allocated from disk", zarn_extent_iterate_allocated_from_disk},
        {"extents used by pool", zarn_extent_iterate_used_by_pool},
        {"volumes of pool", zarn_pool_volume_iterate_from_pool},
    };
    host_handle foreign;
    for (const auto &w : walks) {
        for (zarn_handle_t *parent : {static_cast<zarn_handle_t *>(nullptr), to_opaque(&foreign)}) {
            SCOPED_TRACE(std::string(w.what) + (parent == nullptr ? ", null parent" : ", host"));
            // The parent is checked before the cursor is used, which is why a cursor that points
            // at no handle can be passed here.
            zarn_handle_t *cursor = sentinel;
            qim_error_t e = dirty_record();
            EXPECT_FALSE(w.walk(parent, &cursor, true, &e));
            EXPECT_EQ(e.code, ZARN_ERR_INVALID_HANDLE);
            EXPECT_STREQ(e.message, "Invalid handle.");
            EXPECT_EQ(cursor, sentinel) << "the cursor is left as it was";
        }
    }
}

TEST(StorageKindTests, AnswerFalseForAnyObject) {
    using kind_test_fn = bool (*)(const void *, const void *);
    const kind_test_fn tests[] = {zarn_is_extent, zarn_is_disk, zarn_is_raid, zarn_is_pool_volume,
                                  zarn_is_pool};
    // Any valid address will do, since the back ends recognise no object. The null case is tried
    // separately.
    int local = 0;
    for (kind_test_fn test : tests) {
        EXPECT_FALSE(test(nullptr, nullptr));
        EXPECT_FALSE(test(&local, &local));
    }
}

TEST(StorageSettings, PoolKindsAcceptAndFileSystemsAreNotSupported) {
    // Lambdas without captures convert to plain function pointers, so setters that take a value
    // and the recache functions that take none fit into one column.
    const struct {
        const char *what;
        qim_error_code_t (*apply)(qim_error_t *);
        qim_error_code_t code;
    } settings[] = {
        {"pool cache file",
         [](qim_error_t *e) { return zarn_pool_set_cache_file_enabled(true, e); }, 0},
        {"pool recache", zarn_pool_set_immediate_recache, 0},
        {"pool interval",
         [](qim_error_t *e) { return zarn_pool_set_recache_interval_seconds(60, e); }, 0},
        {"volume cache file",
         [](qim_error_t *e) { return zarn_pool_volume_set_cache_file_enabled(false, e); }, 0},
        {"volume recache", zarn_pool_volume_set_immediate_recache, 0},
        {"volume interval",
         [](qim_error_t *e) { return zarn_pool_volume_set_recache_interval_seconds(60, e); }, 0},
        {"file system cache file",
         [](qim_error_t *e) { return zarn_file_system_set_cache_file_enabled(true, e); }, 15},
        {"file system recache", zarn_file_system_set_immediate_recache, 15},
        {"file system interval",
         [](qim_error_t *e) { return zarn_file_system_set_recache_interval_seconds(60, e); }, 15},
    };
    for (const auto &s : settings) {
        SCOPED_TRACE(s.what);
        // Made anew for every row, so the code and message cannot come from the setting before.
        qim_error_t e = dirty_record();
        EXPECT_EQ(s.apply(&e), s.code);
        EXPECT_EQ(e.code, s.code);
        // Success must also empty the message, not only reset the code; otherwise the junk text
        // would remain.
        EXPECT_STREQ(e.message, s.code == 0 ? "" : "Not supported on current OS.");
        // The record is optional: with null the same code still comes back as the return value.
        EXPECT_EQ(s.apply(nullptr), s.code);
    }
}

TEST(StorageCreation, ByPathFindsNothingAndHandsOutNoHandle) {
    // The lambdas even out the argument lists: the extent function takes a number on each side of
    // the record, while the others take a single one after it.
    const struct {
        const char *what;
        qim_error_code_t (*create)(zarn_handle_t **, qim_error_t *);
    } creations[] = {
        {"extent", [](zarn_handle_t **o,
                      qim_error_t *e) { return zarn_extent_create_handle_by_path(o, 1, e, 2); }},
        {"disk", [](zarn_handle_t **o,
                    qim_error_t *e) { return zarn_disk_create_handle_by_path(o, e, 1); }},
        {"raid", [](zarn_handle_t **o,
                    qim_error_t *e) { return zarn_raid_create_handle_by_path(o, e, 1); }},
        {"pool volume",
         [](zarn_handle_t **o, qim_error_t *e) {
             return zarn_pool_volume_create_handle_by_path(o, e, 1);
         }},
        {"pool", [](zarn_handle_t **o,
                    qim_error_t *e) { return zarn_pool_create_handle_by_path(o, e, 1); }},
    };
    for (const auto &c : creations) {
        SCOPED_TRACE(c.what);
        zarn_handle_t *out = sentinel;
        qim_error_t e = dirty_record();
        // The key makes no difference, as the back end answers 15 whatever it is asked for.
        EXPECT_EQ(c.create(&out, &e), 15u);
        EXPECT_EQ(e.code, ZARN_ERR_UNSUPPORTED_OS);
        EXPECT_STREQ(e.message, "Not supported on current OS.");
        // A caller that ignores the code still has its old pointer, so the out parameter says
        // nothing about success.
        EXPECT_EQ(out, sentinel);
        // A missing out parameter is caught before the back end is asked, so the answer is 36 and
        // not 15.
        EXPECT_EQ(c.create(nullptr, &e), 36u);
    }
}

TEST(StorageCreation, FromAnotherHandleRefusesAMissingOrForeignSource) {
    using from_fn = qim_error_code_t (*)(zarn_handle_t *, zarn_handle_t **, qim_error_t *);
    // Copies and creations from a handle of another kind stand in one table because both check
    // their source in the same way.
    const struct {
        const char *what;
        from_fn create;
    } creations[] = {
        {"extent copy", zarn_extent_create_by_copy},
        {"disk copy", zarn_disk_create_by_copy},
        {"raid copy", zarn_raid_create_by_copy},
        {"pool volume copy", zarn_pool_volume_create_by_copy},
        {"file system from pool volume", zarn_file_system_create_handle_from_pool_volume},
        {"file system from extent", zarn_file_system_create_handle_from_extent},
    };
    host_handle foreign;
    for (const auto &c : creations) {
        // Null and a host handle must give the same answer: a handle of the wrong kind is treated
        // as if there were none.
        for (zarn_handle_t *source : {static_cast<zarn_handle_t *>(nullptr), to_opaque(&foreign)}) {
            SCOPED_TRACE(std::string(c.what) + (source == nullptr ? ", null" : ", host"));
            zarn_handle_t *out = sentinel;
            qim_error_t e = dirty_record();
            // Code 1 and not the back end's 15, so the source is refused before the back end has
            // its say.
            EXPECT_EQ(c.create(source, &out, &e), 1u);
            EXPECT_EQ(e.code, ZARN_ERR_INVALID_HANDLE);
            EXPECT_STREQ(e.message, "Invalid handle.");
            EXPECT_EQ(out, sentinel);
        }
    }
}

TEST(StorageHandleFunctions, RefuseHandlesOfTheWrongKind) {
    host_handle foreign;
    // An odd address and an odd count, to show further down that a refused call leaves both
    // outputs alone.
    char **points = reinterpret_cast<char **>(0x10);
    std::uint16_t count = 7;
    qim_error_t e = dirty_record();
    EXPECT_EQ(zarn_file_system_mount_points(nullptr, &points, &count, &e), 1u);
    EXPECT_EQ(e.code, ZARN_ERR_INVALID_HANDLE);
    EXPECT_EQ(zarn_file_system_mount_points(to_opaque(&foreign), &points, &count, &e), 1u);
    EXPECT_EQ(points, reinterpret_cast<char **>(0x10));
    EXPECT_EQ(count, 7u);

    // Pools keep no persistent paths: not an access handle.
    pool_handle pool;
    const char **paths = nullptr;
    // This is a refusal with code 1, unlike a handle that keeps paths but has none, which answers
    // 0 with an empty list.
    EXPECT_EQ(zarn_persistent_paths(to_opaque(&pool), &paths, &count, &e), 1u);

    // Keys that cannot be read compare as the empty text.
    EXPECT_EQ(zarn_compare_disk(nullptr, nullptr), 0);
    EXPECT_EQ(zarn_compare_pool(to_opaque(&foreign), nullptr), 0);
}

// No factory hands out a storage handle without its platform object; should one exist all
// the same, nothing reaches the missing object: groups load without values, the lists are
// empty, and it is refused as a source or parent.
TEST(StorageHandlesWithoutPlatform, AnswerWithoutReachingTheMissingObject) {
    // The handles below are constructed directly, so the schemas of all six kinds are built here
    // before the first property is read.
    ASSERT_TRUE(disk_build_schema() && extent_build_schema() && raid_build_schema() &&
                pool_build_schema() && pool_volume_build_schema() && file_system_build_schema());
    disk_handle disk;
    extent_handle extent;
    raid_handle raid;
    pool_handle pool;
    pool_volume_handle volume;
    file_system_handle fs;
    const struct {
        const char *what;
        zarn_handle_t *handle;
        // True for the kinds that answer a request for persistent paths. Pools and file systems
        // refuse it with code 1, whether or not they have a platform object.
        bool keeps_paths;
    } bare[] = {
        {"disk", to_opaque(&disk), true},     {"extent", to_opaque(&extent), true},
        {"raid", to_opaque(&raid), true},     {"pool", to_opaque(&pool), false},
        {"volume", to_opaque(&volume), true}, {"file system", to_opaque(&fs), false},
    };
    for (const auto &b : bare) {
        SCOPED_TRACE(b.what);
        qim_error_t e{};
        // The file system is left out of the name check; its own property and list are read after
        // the loop.
        if (b.handle != to_opaque(&fs)) {
            EXPECT_STREQ(zarn_device_name(b.handle, &e), "");
            EXPECT_EQ(e.code, 0u);
        }
        // Clearing must also cope with the missing object, since there are no loaded bits or lists
        // to reset.
        EXPECT_EQ(zarn_clear_cache(b.handle, &e), 0u);
        const char **paths = reinterpret_cast<const char **>(0x30);
        std::uint16_t count = 3;
        // For disk, extent, raid and volume the missing object means an empty list and success, so
        // 0x30 and 3 have to be replaced by null and 0.
        EXPECT_EQ(zarn_persistent_paths(b.handle, &paths, &count, &e), b.keeps_paths ? 0u : 1u);
        if (b.keeps_paths) {
            EXPECT_EQ(paths, nullptr);
            EXPECT_EQ(count, 0u);
        }
    }
    // Granted so that the 0 read next is the answer of a permitted read with a clean record and
    // not a refusal for lack of access.
    fs.set_internal_access(true);
    qim_error_t e{};
    EXPECT_EQ(zarn_used_bytes(to_opaque(&fs), &e), 0u);
    EXPECT_EQ(e.code, 0u);
    char **points = reinterpret_cast<char **>(0x30);
    std::uint16_t count = 3;
    EXPECT_EQ(zarn_file_system_mount_points(to_opaque(&fs), &points, &count, &e), 0u);
    EXPECT_EQ(points, nullptr);
    EXPECT_EQ(count, 0u);

    zarn_handle_t *out = sentinel;
    // The kind is right this time, yet the answer is the same code 1 as for a null or foreign
    // source: a handle without its platform object has nothing to copy from.
    EXPECT_EQ(zarn_disk_create_by_copy(to_opaque(&disk), &out, &e), 1u);
    EXPECT_EQ(zarn_file_system_create_handle_from_extent(to_opaque(&extent), &out, &e), 1u);
    EXPECT_EQ(out, sentinel);
    zarn_handle_t *cursor = nullptr;
    // A pool without its platform object is refused as a parent too, with the invalid-handle error
    // and not the quiet end of an empty walk.
    EXPECT_FALSE(zarn_extent_iterate_used_by_pool(to_opaque(&pool), &cursor, true, &e));
    EXPECT_EQ(e.code, ZARN_ERR_INVALID_HANDLE);
    EXPECT_FALSE(zarn_pool_volume_iterate_from_pool(to_opaque(&pool), &cursor, true, &e));
    EXPECT_EQ(e.code, ZARN_ERR_INVALID_HANDLE);
}

}  // namespace
}  // namespace zarn::test
