// The exported functions for a handle of any kind, and the SDK version queries.
#include <gtest/gtest.h>

#include <zarn/handle.h>
#include <zarn/lifecycle.h>

#include <cstring>

#include "scripted_kind.hpp"
#include "zarn/handles/cachable_handle.hpp"
#include "zarn/handles/handle_base.hpp"

namespace zarn::test {
namespace {

// Drives the exported functions that accept a handle of more than one kind, and the version
// queries, with null, suitable and unsuitable arguments, then compares return codes, out-values
// and error records. The fixture builds the schema before each test and calls zarn_fini after it.
// It holds three scripted handles of different base kinds, so the same call can be accepted for
// one and refused for another. Records start with code 99 and an old text, which lets a test tell
// a cleared record from one left alone.
qim_error_t filled_record() {
    qim_error_t e{};
    e.code = 99;
    std::strcpy(e.message, "earlier text");
    return e;
}

// Of the cache and path calls, dev accepts both, pool just the cache call and cluster neither; the
// refusal loops below rely on this.
class HandleApi : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(device_like_block::build_schema()); }
    void TearDown() override { zarn_fini(); }

    device_like_handle dev;  // access
    scripted_handle<cachable_handle> pool{20, "pool", &device_like_block::attribute_group};
    scripted_handle<handle_base> cluster{1, "cluster", &device_like_block::attribute_group};
};

TEST_F(HandleApi, OpenAndCloseRefuseNullAndKindsWithoutOpenSemantics) {
    using fn = qim_error_code_t (*)(zarn_handle_t *, qim_error_t *);
    for (fn call : {fn{&zarn_open}, fn{&zarn_close}}) {
        qim_error_t e = filled_record();
        EXPECT_EQ(call(nullptr, &e), 1u);
        EXPECT_STREQ(e.message, "Invalid handle.");
        e = filled_record();
        EXPECT_EQ(call(dev.opaque(), &e), 20u);
        EXPECT_STREQ(e.message, "The object does not support this interface method.");
        EXPECT_EQ(call(nullptr, nullptr), 1u);
    }
}

TEST_F(HandleApi, IsHandleOpenLeavesTheRecordForANullHandle) {
    qim_error_t e = filled_record();
    EXPECT_FALSE(zarn_is_handle_open(nullptr, &e));
    EXPECT_EQ(e.code, ZARN_ERR_NOT_CONTROL_DEVICE);
    EXPECT_STREQ(e.message, "earlier text");
    EXPECT_FALSE(zarn_is_handle_open(dev.opaque(), &e));
    EXPECT_EQ(e.code, ZARN_ERR_METHOD_NOT_SUPPORTED);
}

TEST_F(HandleApi, ClearCacheReachesOnlyCachableKinds) {
    // The script fills the group on load and loads counts the runs: the first ensure gives 1, and
    // the cleared cache makes the second ensure load again, so 2 proves that the clear took
    // effect.
    dev.groups[group_identity].fill = [](handle_base &b) {
        b.write_string_value(ZARN_FIELD_SERIAL_NUMBER, "SN", 16);
    };
    ASSERT_EQ(dev.ensure_attribute_loaded(ZARN_FIELD_SERIAL_NUMBER, nullptr), 0u);
    qim_error_t e = filled_record();
    EXPECT_EQ(zarn_clear_cache(dev.opaque(), &e), 0u);
    EXPECT_EQ(e.code, 0u);
    EXPECT_FALSE(dev.group_loaded(group_identity));
    ASSERT_EQ(dev.ensure_attribute_loaded(ZARN_FIELD_SERIAL_NUMBER, nullptr), 0u);
    EXPECT_EQ(dev.loads[group_identity], 2);

    EXPECT_EQ(zarn_clear_cache(pool.opaque(), &e), 0u);
    // The cast gives both list elements the type zarn_handle_t *; a plain nullptr would stop the
    // list type from being deduced.
    for (zarn_handle_t *h : {static_cast<zarn_handle_t *>(nullptr), cluster.opaque()}) {
        e = filled_record();
        EXPECT_EQ(zarn_clear_cache(h, &e), 1u);
        EXPECT_STREQ(e.message, "Invalid handle.");
    }
}

TEST_F(HandleApi, PersistentPathsReachOnlyAccessKinds) {
    // Starts non-null, like count at 5, so the null and 0 expected below show that the call wrote
    // both.
    const char **paths = reinterpret_cast<const char **>(&dev);
    std::uint16_t count = 5;
    qim_error_t e = filled_record();
    EXPECT_EQ(zarn_persistent_paths(dev.opaque(), &paths, &count, &e), 0u);
    EXPECT_EQ(paths, nullptr);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(e.code, 0u);
    for (zarn_handle_t *h :
         {static_cast<zarn_handle_t *>(nullptr), pool.opaque(), cluster.opaque()}) {
        e = filled_record();
        EXPECT_EQ(zarn_persistent_paths(h, &paths, &count, &e), 1u);
        EXPECT_STREQ(e.message, "Invalid handle.");
    }
}

// A kind that reports its destruction.
class watched_handle : public device_like_handle {
  public:
    explicit watched_handle(int *destroyed) : destroyed_(destroyed) {}
    ~watched_handle() override { ++*destroyed_; }

  private:
    int *destroyed_;
};

TEST_F(HandleApi, DestroyReleasesTheHandleAndClearsTheCallersPointer) {
    int destroyed = 0;
    // Allocated with new because zarn_destroy takes ownership; the fixture's handles are members
    // and must not be passed to it.
    zarn_handle_t *handle = to_opaque(new watched_handle(&destroyed));
    qim_error_t e = filled_record();
    EXPECT_EQ(zarn_destroy(&handle, &e), 0u);
    EXPECT_EQ(e.code, 0u);
    EXPECT_STREQ(e.message, "");
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(destroyed, 1);

    e = filled_record();
    // handle is null since the first call, so a repeated destroy answers 1 and the counter stays
    // at 1.
    EXPECT_EQ(zarn_destroy(&handle, &e), 1u);
    EXPECT_STREQ(e.message, "Invalid handle.");
    EXPECT_EQ(zarn_destroy(nullptr, &e), 1u);
    EXPECT_EQ(zarn_destroy(nullptr, nullptr), 1u);
    EXPECT_EQ(destroyed, 1);
}

TEST(SdkQueries, WriteOnlyThroughTheGivenPointers) {
    std::uint32_t build = 0;
    zarn_get_sdk_versions(nullptr, nullptr, nullptr, &build);
    EXPECT_EQ(build, 1699u);

    std::uint32_t major = 0, minor = 0, micro = 0;
    build = 0;
    zarn_get_sdk_versions(&major, &minor, &micro, &build);
    EXPECT_EQ(major, 3u);
    EXPECT_EQ(minor, 2u);
    EXPECT_EQ(micro, 15u);
    EXPECT_EQ(build, 1699u);
    zarn_get_sdk_versions(nullptr, nullptr, nullptr, nullptr);

    bool bridge = false;
    zarn_get_sdk_bridge_support(&bridge);
    EXPECT_TRUE(bridge);
    zarn_get_sdk_bridge_support(nullptr);
    std::uint32_t flags = 7;
    zarn_get_sdk_build_flags(&flags);
    EXPECT_EQ(flags, 0u);
    zarn_get_sdk_build_flags(nullptr);
}

}  // namespace
}  // namespace zarn::test
