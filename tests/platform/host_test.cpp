// The host kind of this build: driver_loaded answered by the driver probe (through the
// simulator), every other attribute failing with 15 from the generic back end, once per
// group, and trim_enabled refusing to be set.
#include <gtest/gtest.h>
#include <zcdsim/control.h>

#include <zarn/fields.h>
#include <zarn/handle.h>
#include <zarn/handle_types.h>
#include <zarn/host.h>
#include <zarn/lifecycle.h>

#include <cstring>
#include <memory>
#include <string>

#include "scripted_platform.hpp"
#include "zarn/handles/disk_handle.hpp"
#include "zarn/handles/host_handle.hpp"
#include "zarn/handles/kind_blocks.hpp"
#include "zcdsim_fixture.hpp"

namespace zarn::test {
namespace {

// The generic back end, counting the loads that reach it.
class counting_generic : public host_handle_generic {
  public:
    void load_property(std::uint32_t id, qim_error_t *err) override {
        // Counted before the call is passed on, so a load that fails is counted too.
        ++(*calls)[id];
        host_handle_generic::load_property(id, err);
    }
    load_counter calls = new_counter();
};

// A record full of 'x' shows whether a call wrote its result: a code of 0 or an exact message
// cannot be left over from before. The last byte is zeroed so that the message can be compared and
// printed even if the call leaves it alone.
qim_error_t dirty_record() {
    qim_error_t e;
    std::memset(&e, 'x', sizeof e);
    e.message[sizeof e.message - 1] = '\0';
    return e;
}

// Owns a handle made by a create function.
struct handle_owner {
    zarn_handle_t *handle = nullptr;
    // Runs on an early return from a failed ASSERT as well. The null check covers a create call
    // that gave no handle.
    ~handle_owner() {
        if (handle != nullptr) {
            zarn_destroy(&handle, nullptr);
        }
    }
};

class HostDriverProbe : public zcdsim::test::SimTest {};

// A node alone is not enough: with interface 63.4 or driver 3.2.14 the probe answers false
// although the node is there. A driver that is not loaded is still a valid answer, so the code
// stays 0 and the attribute counts as available in each scenario.
TEST_F(HostDriverProbe, DriverLoadedIsTheProbesAnswer) {
    struct scenario {
        const char *what;
        int cards;
        void (*change)();
        bool loaded;
    } scenarios[] = {
        {"no control device node", 0, [] {}, false},
        {"one compatible node", 1, [] {}, true},
        {"interface 63.4", 1, [] { zcdsim_set_interface_version(ZCDSIM_ALL_NODES, 63, 4); }, false},
        {"driver 3.2.14", 1, [] { zcdsim_set_driver_version(ZCDSIM_ALL_NODES, 3, 2, 14, 0); },
         false},
    };
    for (const scenario &s : scenarios) {
        SCOPED_TRACE(s.what);
        start(s.cards);
        // The change comes after start, which sets the scene for it, and before the handle is made
        // and read, so that the probe meets the changed versions.
        s.change();
        handle_owner host;
        qim_error_t e = dirty_record();
        ASSERT_EQ(zarn_host_create(&host.handle, &e), 0u);
        EXPECT_EQ(e.code, 0u);
        EXPECT_NE(dynamic_cast<host_handle_generic *>(
                      static_cast<host_handle *>(handle_from_opaque(host.handle))->platform()),
                  nullptr);
        EXPECT_EQ(zarn_driver_loaded(host.handle, &e), s.loaded);
        EXPECT_EQ(e.code, 0u);
        EXPECT_TRUE(zarn_has_driver_loaded(host.handle, &e));
        // The function without a handle has to agree with the attribute.
        EXPECT_EQ(zarn_is_driver_loaded(), s.loaded);
    }
}

TEST_F(HostDriverProbe, DriverLoadedStaysCachedUntilClearCache) {
    handle_owner host;
    ASSERT_EQ(zarn_host_create(&host.handle, nullptr), 0u);
    qim_error_t e{};
    ASSERT_TRUE(zarn_driver_loaded(host.handle, &e));

    // With the nodes gone a new probe would answer false, so a true below can only come from the
    // cache.
    for (int node = 0; node < 3; ++node) {
        ASSERT_EQ(zcdsim_set_node_present(node, 0), 0);
    }
    // Empties the log after the first probe, so that codes() shows just the requests made by the
    // reads that follow.
    clear_log();
    EXPECT_TRUE(zarn_driver_loaded(host.handle, &e));
    EXPECT_EQ(e.code, 0u);
    EXPECT_TRUE(codes().empty()) << "a cached answer probes nothing";

    EXPECT_EQ(zarn_clear_cache(host.handle, &e), 0u);
    EXPECT_FALSE(zarn_driver_loaded(host.handle, &e));
    EXPECT_EQ(e.code, 0u);
    // The second probe leaves requests in the log, so the false above was found out afresh.
    EXPECT_FALSE(codes().empty());
}

// A host handle over a counting generic back end, for the groups that the back end serves.
class HostGroups : public ::testing::Test {
  protected:
    void SetUp() override {
        // The handle is built directly and not through zarn_host_create, so the test builds the
        // schema itself before any attribute is read.
        ASSERT_TRUE(host_build_schema());
        auto backend = std::make_unique<counting_generic>();
        // The counter is taken before the back end is moved into the handle, since the pointer is
        // null afterwards. Both share one map, so the test sees loads made later.
        calls = backend->calls;
        host.adopt_platform(std::move(backend));
    }
    // The handle is a member of the fixture, so tests lend it out by this pointer and must not
    // pass it to zarn_destroy.
    zarn_handle_t *opaque() { return to_opaque(&host); }

    host_handle host;
    load_counter calls;
};

TEST_F(HostGroups, EachUnsupportedGroupRecordsFifteenOnce) {
    struct group_case {
        const char *what;
        // Getters of a group differ in their return type, so lambdas without captures bring them
        // to one signature; a byte count becomes "not 0".
        bool (*read)(zarn_handle_t *, qim_error_t *);  // a getter of the group, as "nonzero?"
        bool (*has_other)(zarn_handle_t *, qim_error_t *);
        const char *other_name;
        std::uint32_t first_property;
    } cases[] = {
        {"group 1", [](zarn_handle_t *h, qim_error_t *e) { return zarn_is_cluster_master(h, e); },
         zarn_has_is_cluster_master, "is_cluster_master", host_is_cluster_master},
        {"group 3",
         [](zarn_handle_t *h, qim_error_t *e) { return zarn_ram_total_physical_bytes(h, e) != 0; },
         zarn_has_ram_available_kernel_bytes, "ram_available_kernel_bytes",
         host_ram_available_kernel},
        {"group 4", [](zarn_handle_t *h, qim_error_t *e) { return zarn_trim_enabled(h, e); },
         zarn_has_trelvan_trim_running, "trelvan_trim_running", host_trim_enabled},
    };
    for (const group_case &c : cases) {
        SCOPED_TRACE(c.what);
        // The second attempt starts with a dirty record again, so the stored error has to be
        // written out in full once more, message included.
        for (int attempt = 0; attempt < 2; ++attempt) {
            qim_error_t e = dirty_record();
            EXPECT_FALSE(c.read(opaque(), &e));
            EXPECT_EQ(e.code, ZARN_ERR_UNSUPPORTED_OS);
            EXPECT_STREQ(e.message, "Not supported on current OS.");
        }
        qim_error_t e{};
        // Asks for another attribute of the same group: it gets the group's recorded error
        // although it was never read itself.
        EXPECT_FALSE(c.has_other(opaque(), &e));
        EXPECT_EQ(e.code, ZARN_ERR_UNSUPPORTED_OS);
        EXPECT_EQ((*calls)[c.first_property], 1) << "the stored 15 asks the back end no more";
    }
    // Every property of groups 1, 3 and 4 was tried exactly once.
    EXPECT_EQ(calls->size(), 10u);
    for (const auto &[id, count] : *calls) {
        EXPECT_EQ(count, 1) << "property " << id;
    }

    // After clearing, the groups run again without asking the back end (the properties
    // count as fetched) and record success without values.
    ASSERT_EQ(zarn_clear_cache(opaque(), nullptr), 0u);
    for (const group_case &c : cases) {
        SCOPED_TRACE(c.what);
        qim_error_t e{};
        EXPECT_FALSE(c.has_other(opaque(), &e));
        EXPECT_EQ(e.code, ZARN_ERR_NOT_AVAILABLE);
        EXPECT_EQ(std::string(e.message), std::string(c.other_name) + " is not available.");
    }
    for (const auto &[id, count] : *calls) {
        EXPECT_EQ(count, 1) << "property " << id;
    }
}

TEST_F(HostGroups, TrimEnabledIsNotSettable) {
    disk_handle other_kind;
    struct setter_case {
        const char *what;
        zarn_handle_t *handle;
        qim_error_code_t code;
        const char *message;
    } cases[] = {
        {"host", opaque(), 5, "Attribute %u is not settable for object."},
        {"null handle", nullptr, 1, "Invalid handle."},
        {"another kind", to_opaque(&other_kind), 20,
         "The object does not support this interface method."},
    };
    for (const setter_case &c : cases) {
        // Both values are tried because the refusal must not depend on what is being set.
        for (bool value : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (value ? " true" : " false"));
            qim_error_t e = dirty_record();
            EXPECT_EQ(zarn_set_trim_enabled(c.handle, value, &e), c.code);
            EXPECT_EQ(e.code, c.code);
            EXPECT_STREQ(e.message, c.message);
        }
    }
    qim_error_t e{};
    // The refused calls left nothing behind: reading still gives false with the unsupported error,
    // not a stored value.
    EXPECT_FALSE(zarn_trim_enabled(opaque(), &e));
    EXPECT_EQ(e.code, ZARN_ERR_UNSUPPORTED_OS);
    EXPECT_FALSE(zarn_has_trim_enabled(opaque(), &e));

    // A kind without the attribute answers 20 from its own schema.
    ASSERT_TRUE(disk_build_schema());
    EXPECT_FALSE(zarn_trim_enabled(to_opaque(&other_kind), &e));
    EXPECT_EQ(e.code, ZARN_ERR_METHOD_NOT_SUPPORTED);
    e = dirty_record();
    EXPECT_FALSE(zarn_has_trim_enabled(to_opaque(&other_kind), &e));
    EXPECT_EQ(e.code, ZARN_ERR_METHOD_NOT_SUPPORTED);
}

TEST(HostCreate, NullOutOrNullHandleAreRefused) {
    qim_error_t e = dirty_record();
    EXPECT_EQ(zarn_host_create(nullptr, &e), 36u);
    EXPECT_EQ(e.code, ZARN_ERR_INVALID_INPUT);
    EXPECT_FALSE(zarn_driver_loaded(nullptr, &e));
    EXPECT_EQ(e.code, ZARN_ERR_INVALID_HANDLE);
    // A 0 is also a possible byte count, so the caller can tell the failure only by the code in
    // the record.
    EXPECT_EQ(zarn_ram_total_virtual_bytes(nullptr, &e), 0u);
    EXPECT_EQ(e.code, ZARN_ERR_INVALID_HANDLE);
}

}  // namespace
}  // namespace zarn::test
