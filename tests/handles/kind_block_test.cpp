// The per-kind block and the type schema: kind and attribute checks, the schema lookup,
// group invalidation, building (also when memory runs out), and release at shutdown.
#include <gtest/gtest.h>

#include <zarn/fields.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "scripted_kind.hpp"
#include "zarn/core/catalogue.hpp"
#include "zarn/handles/access_code.hpp"
#include "zarn/handles/fini_registry.hpp"
#include "zarn/handles/kind_blocks.hpp"
#include "zarn/handles/type_schema.hpp"
#include "zarn/handles/typed_access.hpp"
#include "zarn_build_config.h"

namespace zarn::test {
namespace {

class KindBlock : public ::testing::Test {
  protected:
    void SetUp() override {
        run_fini_callbacks();  // every test starts with no schema built
        store_access_code(0);
        ASSERT_TRUE(device_like_block::build_schema());
    }
    void TearDown() override {
        store_access_code(0);
        run_fini_callbacks();
    }
};

TEST_F(KindBlock, KindCheckZeroesTheRecordFirst) {
    device_like_handle dev;
    scripted_handle<access_handle> vsu(23, "vsu", &device_like_block::attribute_group);
    struct {
        zarn_handle_t *handle;
        qim_error_code_t code;
        const char *message;
    } cases[] = {
        {nullptr, 1, "Invalid handle."},
        {vsu.opaque(), 20, "The object does not support this interface method."},
        {dev.opaque(), 0, ""},
    };
    for (const auto &c : cases) {
        qim_error_t e;
        std::memset(&e, 'x', sizeof e);
        EXPECT_EQ(device_like_block::check_handle(c.handle, &e), c.code);
        EXPECT_EQ(e.code, c.code);
        EXPECT_STREQ(e.message, c.message);
        // Everything after the text is zero too: the whole record was cleared.
        const std::size_t used = std::strlen(e.message);
        for (std::size_t i = used; i < sizeof e.message; ++i) {
            ASSERT_EQ(e.message[i], '\0') << i;
        }
    }
}

TEST_F(KindBlock, AttributeCheckAppliesSchemaThenRestrictedRule) {
    device_like_handle dev;
    device_like_handle internal;
    internal.set_internal_access(true);
    struct {
        const char *what;
        device_like_handle *handle;
        std::uint32_t id;
        std::uint32_t access_code;
        qim_error_code_t code;
        const char *message;
    } cases[] = {
        {"id above catalogue", &dev, 421, 0, 20,
         "The object does not support this interface method."},
        {"id the kind lacks", &dev, ZARN_FIELD_BUS_VOLTS, 0, 20,
         "The object does not support this interface method."},
        {"restricted, locked", &dev, ZARN_FIELD_LIFETIME_EXT_CAPABLE, 0, 17,
         "lifetime_ext_capable is not available."},
        {"restricted, internal access", &internal, ZARN_FIELD_LIFETIME_EXT_CAPABLE, 0, 0,
         "earlier"},
        {"restricted, unlocked", &dev, ZARN_FIELD_LIFETIME_EXT_CAPABLE, ZARN_ACCESS_CODE, 0,
         "earlier"},
        {"open attribute", &dev, ZARN_FIELD_SERIAL_NUMBER, 0, 0, "earlier"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        store_access_code(c.access_code);
        qim_error_t e{};
        std::strcpy(e.message, "earlier");
        EXPECT_EQ(device_like_block::check_attribute(c.handle->opaque(), c.id, &e), c.code);
        EXPECT_STREQ(e.message, c.message);
    }
}

TEST_F(KindBlock, SchemaLookupWritesTheGroupOnlyOnSuccess) {
    std::uint16_t group = 77;
    qim_error_t e{};
    EXPECT_EQ(device_like_block::attribute_group(ZARN_FIELD_FW_CURRENT_VERSION, &group, &e), 0u);
    EXPECT_EQ(group, group_versions);
    group = 77;
    for (std::uint32_t id : {0u, 421u, static_cast<std::uint32_t>(ZARN_FIELD_BUS_VOLTS)}) {
        EXPECT_EQ(device_like_block::attribute_group(id, &group, &e), 20u) << id;
        EXPECT_EQ(group, 77);
    }
}

TEST_F(KindBlock, TablesAgreeAndListsAreAscendingAndEnded) {
    const type_schema &schema = device_like_block::schema();
    ASSERT_TRUE(schema.built);
    ASSERT_EQ(schema.group_count, group_lifetime);
    EXPECT_EQ(schema.members[0], nullptr);
    EXPECT_EQ(schema.group_of[0], 0);
    EXPECT_EQ(schema.members[1][0], 0u);  // group 1 carries nothing
    for (std::uint16_t g = 1; g <= schema.group_count; ++g) {
        std::uint32_t previous = 0;
        for (const std::uint32_t *id = schema.members[g]; *id != 0; ++id) {
            EXPECT_GT(*id, previous);
            EXPECT_EQ(schema.group_of[*id], g);
            previous = *id;
        }
    }
    std::size_t listed = 0;
    for (std::uint32_t id = 0; id < 421; ++id) {
        if (schema.group_of[id] != 0) {
            ++listed;
        }
    }
    EXPECT_EQ(listed, std::size(device_like_rows));
    const std::uint32_t lifetime[] = {ZARN_FIELD_LIFETIME_EXT_CAPABLE, ZARN_FIELD_LIFETIME_EXT_DAYS,
                                      ZARN_FIELD_LIFETIME_EXT_ENABLED, 0};
    EXPECT_EQ(std::memcmp(schema.members[group_lifetime], lifetime, sizeof lifetime), 0);
}

// Fails the n-th allocation of a build and counts what is still allocated afterwards.
int fail_at = -1;
int allocations = 0;
void *failing_allocator(std::size_t bytes) {
    if (allocations++ == fail_at) {
        return nullptr;
    }
    return std::malloc(bytes);
}

TEST_F(KindBlock, BuildThatRunsOutOfMemoryLeavesNothingBehind) {
    // group_of, the list table, a counting table and one list per group 1..5.
    for (fail_at = 0; fail_at < 8; ++fail_at) {
        SCOPED_TRACE(fail_at);
        allocations = 0;
        type_schema schema;
        EXPECT_FALSE(build_type_schema(schema, device_like_rows, &failing_allocator));
        EXPECT_FALSE(schema.built);
        EXPECT_EQ(schema.group_of, nullptr);
        EXPECT_EQ(schema.members, nullptr);
        EXPECT_EQ(schema_group_of(schema, ZARN_FIELD_SERIAL_NUMBER), 0);
    }
    fail_at = -1;
    type_schema schema;
    EXPECT_TRUE(build_type_schema(schema, device_like_rows, &failing_allocator));
    EXPECT_EQ(schema_group_of(schema, ZARN_FIELD_SERIAL_NUMBER), group_identity);
    free_type_schema(schema);
    EXPECT_FALSE(schema.built);
    free_type_schema(schema);  // a second free does nothing
}

TEST_F(KindBlock, InvalidationDropsOneGroupAndKeepsTextsEmptied) {
    device_like_handle dev;
    dev.groups[group_versions].fill = [](handle_base &b) {
        b.write_u32_value(ZARN_FIELD_FW_CURRENT_MAJOR_VER, 4);
        b.write_string_value(ZARN_FIELD_FW_CURRENT_VERSION, "4.0.1", 32);
        b.write_u64_value(ZARN_FIELD_KIV_CAPABILITIES, 3);
        b.write_s64_value(ZARN_FIELD_FIRST_USE_TS, 100);
    };
    dev.groups[group_pci].fill = [](handle_base &b) { b.write_bool_value(ZARN_FIELD_PCI_BUS, 2); };
    ASSERT_EQ(dev.ensure_attribute_loaded(ZARN_FIELD_FW_CURRENT_VERSION, nullptr), 0u);
    ASSERT_EQ(dev.ensure_attribute_loaded(ZARN_FIELD_PCI_BUS, nullptr), 0u);
    const char *text = nullptr;
    ASSERT_TRUE(dev.read_string_value(ZARN_FIELD_FW_CURRENT_VERSION, &text));

    qim_error_t e{};
    EXPECT_EQ(device_like_block::invalidate_group(dev.opaque(), group_versions, &e), 0u);
    EXPECT_FALSE(dev.group_loaded(group_versions));
    EXPECT_FALSE(dev.has_u32_value(ZARN_FIELD_FW_CURRENT_MAJOR_VER));
    EXPECT_FALSE(dev.has_u64_value(ZARN_FIELD_KIV_CAPABILITIES));
    EXPECT_FALSE(dev.has_s64_value(ZARN_FIELD_FIRST_USE_TS));
    EXPECT_TRUE(dev.has_string_value(ZARN_FIELD_FW_CURRENT_VERSION));
    EXPECT_STREQ(text, "");
    // Other groups keep their values and status.
    EXPECT_TRUE(dev.group_loaded(group_pci));
    EXPECT_TRUE(dev.has_bool_value(ZARN_FIELD_PCI_BUS));
    // The next access loads the group again.
    EXPECT_EQ(dev.ensure_attribute_loaded(ZARN_FIELD_FW_CURRENT_MAJOR_VER, nullptr), 0u);
    EXPECT_EQ(dev.loads[group_versions], 2);
    EXPECT_STREQ(text, "4.0.1");

    scripted_handle<access_handle> vsu(23, "vsu", &device_like_block::attribute_group);
    EXPECT_EQ(device_like_block::invalidate_group(vsu.opaque(), group_versions, &e), 1u);
    EXPECT_EQ(device_like_block::invalidate_group(nullptr, group_versions, &e), 1u);
    EXPECT_STREQ(e.message, "Invalid handle.");
}

// Built on first use, released by the shutdown callbacks, built and released again.
TEST_F(KindBlock, SchemaIsReleasedAtShutdownAndRebuiltOnNextUse) {
    device_like_handle survivor;
    survivor.groups[group_identity].fill = [](handle_base &b) {
        b.write_string_value(ZARN_FIELD_SERIAL_NUMBER, "SN", 16);
    };
    constexpr kind_check_fn kind = &device_like_block::check_handle;
    constexpr attribute_check_fn attr = &device_like_block::check_attribute;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        qim_error_t e{};
        EXPECT_STREQ(
            get_attribute_string(survivor.opaque(), ZARN_FIELD_SERIAL_NUMBER, &e, kind, attr),
            "SN");
        run_fini_callbacks();
        EXPECT_FALSE(device_like_block::schema().built);
        EXPECT_STREQ(
            get_attribute_string(survivor.opaque(), ZARN_FIELD_SERIAL_NUMBER, &e, kind, attr), "");
        EXPECT_EQ(e.code, 20u);
        std::uint16_t group = 0;
        EXPECT_EQ(survivor.attribute_group_of(ZARN_FIELD_SERIAL_NUMBER, &group, &e), 20u);
        ASSERT_TRUE(device_like_block::build_schema());
    }
}

// The real kinds' blocks exist under their own names, each with its own type id and its
// own schema, registered for release like any other.
TEST_F(KindBlock, RealKindsHaveNamedBlocks) {
    ASSERT_TRUE(vsu_factory_build_schema());
    qim_error_t e{};
    scripted_handle<access_handle> h(24, "vsu_factory", &vsu_factory_attribute_group);
    EXPECT_EQ(vsu_factory_check_handle(h.opaque(), &e), 0u);
    EXPECT_EQ(kiv_check_handle(h.opaque(), &e), 20u);
    EXPECT_TRUE(vsu_factory_block::schema().built);
    EXPECT_FALSE(kiv_block::schema().built);
    run_fini_callbacks();
    EXPECT_FALSE(vsu_factory_block::schema().built);
}

// Each real kind's schema table carries exactly the ids that the catalogue gives the kind, so
// a kind's getters and the shared accessors' kind sets agree. A kind whose table is still
// empty is not built yet and is skipped.
TEST(KindSchemas, TablesMatchTheCatalogueKinds) {
    struct kind_table {
        std::uint32_t type_id;
        std::span<const schema_row> (*rows)();
    };
    const kind_table kinds[] = {
#define ZARN_KIND(kind_id, NAME, name, kind_base) \
    {kind_id, &kind_traits<ZARN_HANDLE_TYPE_##NAME>::rows},
#include <zarn/kinds.def>
    };
    for (const kind_table &kind : kinds) {
        std::vector<std::uint32_t> ids;
        for (const schema_row &row : kind.rows()) {
            if (row.id != 0) {
                EXPECT_NE(row.group, 0) << "kind " << kind.type_id << " id " << row.id;
                ids.push_back(row.id);
            }
        }
        if (ids.empty()) {
            continue;
        }
        std::sort(ids.begin(), ids.end());
        const auto expected = kind_field_ids(kind.type_id);
        EXPECT_EQ(ids, std::vector<std::uint32_t>(expected.begin(), expected.end()))
            << "kind " << kind.type_id;
    }
}

// A class built on kind_class takes its identity from the kind table: the type id, the
// type name a handle reports and the kind's own schema lookup.
class vsu_like : public kind_class<ZARN_HANDLE_TYPE_VSU, access_handle> {
  public:
    qim_error_code_t load_attribute_group(std::uint16_t, qim_error_t *) override { return 0; }
};

TEST(KindClass, IdentityComesFromTheKindTable) {
    ASSERT_TRUE(vsu_build_schema());
    vsu_like vsu;
    const handle_base &base = vsu;
    EXPECT_EQ(base.type_id(), std::uint64_t{ZARN_HANDLE_TYPE_VSU});
    EXPECT_STREQ(base.type_name(), "vsu");
    std::uint16_t group = 0;
    qim_error_t e;
    EXPECT_EQ(vsu.attribute_group_of(ZARN_FIELD_VSU_STATE, &group, &e), 0u);
    std::uint16_t expected = 0;
    EXPECT_EQ(vsu_attribute_group(ZARN_FIELD_VSU_STATE, &expected, nullptr), 0u);
    EXPECT_EQ(group, expected);
    // An attribute of the device kind only is not the VSU's.
    EXPECT_EQ(vsu.attribute_group_of(ZARN_FIELD_BEACON_STATE, &group, &e), 20u);
    // The kind checks of the block accept it as a VSU.
    EXPECT_EQ(vsu_check_handle(to_opaque(&vsu), &e), 0u);
    EXPECT_EQ(kiv_check_handle(to_opaque(&vsu), &e), 20u);
    run_fini_callbacks();
}

}  // namespace
}  // namespace zarn::test
