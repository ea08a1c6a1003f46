// The cluster kind over the Linux back end (selected for the test), with fake
// cluster-manager tools.
#include <gtest/gtest.h>

#include <zarn/accessors.h>
#include <zarn/cluster.h>
#include <zarn/fields.h>
#include <zarn/handle.h>

#include <cstring>
#include <string>

#include "fake_cluster_tools.hpp"
#include "zarn/handles/cluster_handle.hpp"
#include "zarn/platform/back_end_selection.hpp"
#include "zarn/platform/cluster_handle_linux.hpp"

namespace zarn::test {
namespace {

// Tests the cluster handle through the public C calls and the Linux back end down to the fake
// tools, checking the texts, the caller's error record and the number of tool runs. One test goes
// to the back end directly. The fixture selects the Linux back ends and remembers the earlier
// selection; on the way out it destroys the handles first, then restores the selection, and lets
// the base class finish last.
class LinuxCluster : public ClusterToolsTest {
  protected:
    void SetUp() override {
        ClusterToolsTest::SetUp();
        previous_ = select_linux_back_ends(true);
    }
    void TearDown() override {
        for (zarn_handle_t *&h : handles_) {
            zarn_destroy(&h, nullptr);
        }
        select_linux_back_ends(previous_);
        ClusterToolsTest::TearDown();
    }

    // The fixture owns the handle and destroys it in TearDown, so a test must not do so itself. A
    // failed creation is reported without ending the test, and the caller then normally gets null.
    zarn_handle_t *new_cluster() {
        zarn_handle_t *c = nullptr;
        qim_error_t e{};
        EXPECT_EQ(zarn_create_cluster_handle(&c, &e), 0u);
        EXPECT_EQ(e.code, 0u);
        if (c != nullptr) {
            handles_.push_back(c);
        }
        return c;
    }

  private:
    bool previous_ = false;
    std::vector<zarn_handle_t *> handles_;
};

TEST_F(LinuxCluster, NameAndAddressComeFromPacemaker) {
    tools.configure_pacemaker();
    zarn_handle_t *cluster = new_cluster();
    ASSERT_NE(cluster, nullptr);
    qim_error_t e{};
    EXPECT_STREQ(zarn_cluster_name(cluster, &e), "alpha");
    EXPECT_EQ(e.code, 0u);
    EXPECT_STREQ(zarn_ip_address(cluster, &e), "192.0.2.10");
    EXPECT_EQ(e.code, 0u);
    EXPECT_STREQ(zarn_cluster_name(cluster, &e), "alpha");
    EXPECT_EQ(tools.count("cibadmin", pacemaker_name_args), 1);
    EXPECT_EQ(tools.count("cibadmin", pacemaker_address_args), 1);
}

TEST_F(LinuxCluster, NameAndAddressComeFromVeritas) {
    tools.answer("cibadmin", "-Q", "");
    tools.configure_veritas();
    zarn_handle_t *cluster = new_cluster();
    ASSERT_NE(cluster, nullptr);
    qim_error_t e{};
    EXPECT_STREQ(zarn_cluster_name(cluster, &e), "vcs_alpha");
    EXPECT_STREQ(zarn_ip_address(cluster, &e), "192.0.2.20");
    EXPECT_EQ(e.code, 0u);
}

// The handle remembers that it has asked, even when the answer was empty, so the second call runs
// nothing. The cluster reader underneath would have asked again.
TEST_F(LinuxCluster, AnEmptyNameIsAskedForAgainOnlyByANewHandle) {
    tools.configure_pacemaker();
    tools.answer("cibadmin", pacemaker_name_args, "<nvpair name=\"cluster_name\" value=\"\"/>\n");
    zarn_handle_t *cluster = new_cluster();
    qim_error_t e{};
    EXPECT_FALSE(zarn_has_cluster_name(cluster, &e));
    EXPECT_FALSE(zarn_has_cluster_name(cluster, &e));
    EXPECT_EQ(e.code, ZARN_ERR_NOT_AVAILABLE);
    EXPECT_EQ(tools.count("cibadmin", pacemaker_name_args), 1);
    EXPECT_TRUE(zarn_has_ip_address(cluster, &e));

    EXPECT_FALSE(zarn_has_cluster_name(new_cluster(), &e));
    EXPECT_EQ(tools.count("cibadmin", pacemaker_name_args), 2);
}

// The first call returns false but keeps the 99 and the text. The second does not run the tool
// again, finds no value and overwrites the record with the not-available error.
TEST_F(LinuxCluster, FailedQueriesLeaveTheCallersRecordThenReadAsUnavailable) {
    tools.configure_pacemaker();
    tools.answer("cibadmin", pacemaker_name_args, "<nvpair name=\"cluster_name\"/>\n");
    tools.answer("cibadmin", pacemaker_address_args, "<nvpair name=\"ip\" value=\"1\n");
    zarn_handle_t *cluster = new_cluster();
    qim_error_t e{};
    e.code = 99;
    std::strcpy(e.message, "caller's text");
    EXPECT_FALSE(zarn_has_cluster_name(cluster, &e));
    EXPECT_EQ(e.code, 99u);
    EXPECT_STREQ(e.message, "caller's text");
    EXPECT_FALSE(zarn_has_cluster_name(cluster, &e));
    EXPECT_EQ(e.code, ZARN_ERR_NOT_AVAILABLE);
    EXPECT_STREQ(e.message, "cluster_name is not available.");
    EXPECT_EQ(tools.count("cibadmin", pacemaker_name_args), 1);
}

// The tool's output ends up in the error message. Used as a format, its %s and %n would read
// arguments that were not passed and write through one of them. The back end is called directly
// because the availability call would hide this error from the record.
TEST_F(LinuxCluster, ErrorTextIsCopiedAsDataNotUsedAsAFormat) {
    tools.configure_pacemaker();
    tools.answer("cibadmin", pacemaker_name_args, "<nvpair name=\"cluster_name\" value=\"a%s%n\n");
    cluster_handle_linux *backend = nullptr;
    ASSERT_EQ(cluster_handle_linux::create(&backend, nullptr), 0u);
    std::unique_ptr<cluster_handle_linux> owner(backend);
    qim_error_t rec{};
    backend->load_property(cluster_name_property, &rec);
    EXPECT_EQ(rec.code, ZARN_ERR_INTERNAL_FAILURE);
    EXPECT_STREQ(rec.message,
                 "Internal failure. Couldn't find cluster_name value close quote in "
                 "'<nvpair name=\"cluster_name\" value=\"a%s%n\n'");
    EXPECT_EQ(backend->available_properties, 0u);
}

TEST_F(LinuxCluster, FactoryFailures) {
    for (const char *tool : {"cibadmin", "hasys"}) {
        if (fake_cluster_tools::installed_elsewhere(tool)) {
            GTEST_SKIP() << tool << " is installed on this machine";
        }
    }
    // A made-up address that is only compared, not followed; it shows that a failed creation
    // leaves the caller's pointer alone.
    zarn_handle_t *const sentinel = reinterpret_cast<zarn_handle_t *>(0x1234);
    zarn_handle_t *cluster = sentinel;
    qim_error_t e{};
    EXPECT_EQ(zarn_create_cluster_handle(&cluster, &e), ZARN_ERR_INTERNAL_FAILURE);
    EXPECT_EQ(e.code, ZARN_ERR_INTERNAL_FAILURE);
    EXPECT_STREQ(e.message, "Internal failure. Linux clustering not installed or configured");
    EXPECT_EQ(cluster, sentinel);

    // The shipped factory selects no back end, whatever is configured.
    tools.configure_pacemaker();
    // With Pacemaker configured, the empty run log below proves that creation fails before any
    // detection.
    select_linux_back_ends(false);
    EXPECT_EQ(zarn_create_cluster_handle(&cluster, &e), ZARN_ERR_UNSUPPORTED_OS);
    EXPECT_STREQ(e.message, "Not supported on current OS.");
    EXPECT_EQ(cluster, sentinel);
    EXPECT_TRUE(tools.runs().empty());
}

}  // namespace
}  // namespace zarn::test
