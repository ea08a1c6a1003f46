// The cluster kind: creation fails with 15 in this build; the handle class itself, over a
// scripted back end, loads its two attributes once and records no group status.
#include <gtest/gtest.h>

#include <zarn/accessors.h>
#include <zarn/cluster.h>
#include <zarn/fields.h>
#include <zarn/handle.h>

#include <cstring>
#include <memory>

#include "scripted_platform.hpp"
#include "zarn/handles/cluster_handle.hpp"
#include "zarn/handles/kind_blocks.hpp"

namespace zarn::test {
namespace {

using scripted_cluster = scripted<cluster_handle_platform>;

TEST(ClusterCreate, IsNotSupportedAndLeavesTheCallersPointer) {
    zarn_handle_t *const sentinel = reinterpret_cast<zarn_handle_t *>(0x1234);
    zarn_handle_t *cluster = sentinel;
    qim_error_t e;
    std::memset(&e, 'x', sizeof e);
    EXPECT_EQ(zarn_create_cluster_handle(&cluster, &e), 15u);
    EXPECT_EQ(e.code, ZARN_ERR_UNSUPPORTED_OS);
    EXPECT_STREQ(e.message, "Not supported on current OS.");
    EXPECT_EQ(cluster, sentinel);

    EXPECT_STREQ(zarn_cluster_name(nullptr, &e), "");
    EXPECT_EQ(e.code, ZARN_ERR_INVALID_HANDLE);
    EXPECT_STREQ(e.message, "Invalid handle.");
}

class ClusterHandle : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(cluster_build_schema());
        auto backend = std::make_unique<scripted_cluster>();
        backend->fill_field = [](cluster_handle_platform &p, std::uint32_t id) {
            (id == cluster_name_property ? p.cluster_name : p.ip_address) =
                id == cluster_name_property ? "alpha" : "10.0.0.7";
        };
        script = backend.get();
        cluster.adopt_platform(std::move(backend));
    }
    zarn_handle_t *opaque() { return to_opaque(&cluster); }

    cluster_handle cluster;
    scripted_cluster *script = nullptr;
};

TEST_F(ClusterHandle, ReadsBothValuesAndAsksTheBackEndOnce) {
    qim_error_t e{};
    EXPECT_TRUE(zarn_has_cluster_name(opaque(), &e));
    EXPECT_STREQ(zarn_cluster_name(opaque(), &e), "alpha");
    EXPECT_EQ(e.code, 0u);
    EXPECT_STREQ(zarn_cluster_name(opaque(), &e), "alpha");
    EXPECT_STREQ(zarn_ip_address(opaque(), &e), "10.0.0.7");
    EXPECT_EQ(e.code, 0u);
    EXPECT_EQ((*script->calls)[cluster_name_property], 1);
    EXPECT_EQ((*script->calls)[cluster_ip_address_property], 1);
    // No group status is kept, and the kind has no cache to clear.
    EXPECT_FALSE(cluster.group_loaded(1));
    EXPECT_EQ(zarn_clear_cache(opaque(), &e), 1u);
    EXPECT_EQ(cluster.load_attribute_group(2, &e), 18u);
}

TEST_F(ClusterHandle, FailedQueriesAreNotRecordedAndReadAsUnavailableLater) {
    script->outcomes[cluster_name_property] = {property_outcome::fail, 11};
    script->outcomes[cluster_ip_address_property] = {property_outcome::fail, 11};
    qim_error_t e;
    std::memset(&e, 0, sizeof e);
    std::strcpy(e.message, "caller's text");
    e.code = 99;
    // The group's 11 goes back to the availability test, which leaves the record alone.
    EXPECT_FALSE(zarn_has_cluster_name(opaque(), &e));
    EXPECT_EQ(e.code, ZARN_ERR_NOT_CONTROL_DEVICE);
    EXPECT_STREQ(e.message, "caller's text");
    // The properties count as fetched: the next run stores nothing and succeeds.
    EXPECT_FALSE(zarn_has_cluster_name(opaque(), &e));
    EXPECT_EQ(e.code, ZARN_ERR_NOT_AVAILABLE);
    EXPECT_STREQ(e.message, "cluster_name is not available.");
    EXPECT_EQ((*script->calls)[cluster_name_property], 1);
}

TEST(ClusterHandleWithoutBackEnd, LoadsNothingAndSucceeds) {
    ASSERT_TRUE(cluster_build_schema());
    cluster_handle bare;
    qim_error_t e{};
    EXPECT_STREQ(zarn_cluster_name(to_opaque(&bare), &e), "");
    EXPECT_EQ(e.code, 0u);
    EXPECT_FALSE(zarn_has_cluster_name(to_opaque(&bare), &e));
    EXPECT_EQ(e.code, ZARN_ERR_NOT_AVAILABLE);
}

}  // namespace
}  // namespace zarn::test
