// The device kind's schema table against the catalogue: it maps exactly the attributes the
// catalogue gives the device kind, every group of the kind's group table holds one, and the
// groups that other code relies on hold what it expects. The same holds for every kind with
// a group table.
#include <gtest/gtest.h>

#include <zarn/fields.h>
#include <zarn/handle_types.h>

#include <set>
#include <span>
#include <string>

#include "zarn/core/catalogue.hpp"
#include "zarn/handles/kind_blocks.hpp"
#include "zarn/handles/kind_groups.hpp"

using namespace zarn;

namespace {

TEST(KivSchema, CoversExactlyTheCatalogueAttributesOfTheKind) {
    ASSERT_TRUE(kiv_build_schema());
    const type_schema &schema = kiv_block::schema();
    const auto &ids = kind_field_ids_v<ZARN_HANDLE_TYPE_KIV>;
    EXPECT_EQ(ids.size(), 275u);
    const std::set<std::uint32_t> carried(ids.begin(), ids.end());
    std::set<std::uint16_t> groups;
    for (std::uint32_t id = 0; id < catalogue_size; ++id) {
        const std::uint16_t group = schema_group_of(schema, id);
        EXPECT_EQ(group != 0, carried.count(id) == 1) << catalogue_name(id);
        if (group != 0) {
            groups.insert(group);
        }
    }
    EXPECT_EQ(schema.group_count, kiv_group_count);
    EXPECT_EQ(groups.size(), std::size_t{kiv_group_count});
}

// A schema row can only name a group of its kind's table; this checks the other way round:
// no group of a table is left without attributes (unless its row says it sends nothing,
// "none", a number the kind keeps free), and the schema has no group the table does not
// list.
TEST(KindGroups, EveryGroupOfATableHoldsAttributes) {
    const struct {
        const char *kind;
        bool (*build)();
        const type_schema &(*schema)();
        std::span<const group_row> rows;
    } kinds[] = {
        {"adapter", adapter_build_schema, adapter_block::schema, adapter_group_rows},
        {"csr_adapter", csr_adapter_build_schema, csr_adapter_block::schema,
         csr_adapter_group_rows},
        {"csr_kiv", csr_kiv_build_schema, csr_kiv_block::schema, csr_kiv_group_rows},
        {"host", host_build_schema, host_block::schema, host_group_rows},
        {"kiv", kiv_build_schema, kiv_block::schema, kiv_group_rows},
        {"kiv_format", kiv_format_build_schema, kiv_format_block::schema, kiv_format_group_rows},
        {"pool", pool_build_schema, pool_block::schema, pool_group_rows},
        {"pool_volume", pool_volume_build_schema, pool_volume_block::schema,
         pool_volume_group_rows},
        {"vsu", vsu_build_schema, vsu_block::schema, vsu_group_rows},
    };
    for (const auto &kind : kinds) {
        SCOPED_TRACE(kind.kind);
        ASSERT_TRUE(kind.build());
        const type_schema &schema = kind.schema();
        EXPECT_EQ(schema.group_count, kind.rows.size());
        std::set<std::string> names;
        for (const group_row &row : kind.rows) {
            // A number the kind keeps free says so: it sends nothing and holds nothing.
            if (std::string(row.requests) != "none") {
                EXPECT_NE(schema.members[row.number][0], 0u) << row.name;
            }
            EXPECT_TRUE(names.insert(row.name).second) << row.name;
            EXPECT_NE(std::string(row.requests), "") << row.name;
        }
    }
}

TEST(KivSchema, GroupsOfNamedAttributes) {
    ASSERT_TRUE(kiv_build_schema());
    const struct {
        std::uint32_t id;
        std::uint16_t group;
    } rows[] = {
        {ZARN_FIELD_IOCTL_API_COMPATIBLE, kiv_group_interface},
        {ZARN_FIELD_BEACON_STATE, kiv_group_beacon},
        {ZARN_FIELD_PREALLOC_ENABLED, kiv_group_prealloc},
        {ZARN_FIELD_DEVICE_NAME, kiv_group_device_names},
        {ZARN_FIELD_SERIAL_NUMBER, kiv_group_device_identity},
        {ZARN_FIELD_CTRL_DEV_PATH, kiv_group_device_paths},
        {ZARN_FIELD_SELECTED_LEB, kiv_group_selected_leb},
        {ZARN_FIELD_LIFETIME_EXT_TARGET_DATE, kiv_group_lifetime_ext},
        {ZARN_FIELD_SELECTED_LEB_LWL_RETIRED, kiv_group_selected_leb_retired},
        {ZARN_FIELD_LIFETIME_EXT_DAYS, kiv_group_identification},
        {ZARN_FIELD_KIV_STATE, kiv_group_state},
        {ZARN_FIELD_SMP0_UNACTIVATED_VERSION, kiv_group_fpga_versions},
        {ZARN_FIELD_FORMATTED_MIN_REQUIRED_SECTORS, kiv_group_format_info},
        {ZARN_FIELD_WRITE_THROTTLING_STATE, kiv_group_throttling},
    };
    for (const auto &row : rows) {
        std::uint16_t group = 0;
        EXPECT_EQ(kiv_attribute_group(row.id, &group, nullptr), 0u) << catalogue_name(row.id);
        EXPECT_EQ(group, row.group) << catalogue_name(row.id);
    }
    std::uint16_t group = 0;
    EXPECT_EQ(kiv_attribute_group(ZARN_FIELD_VSU_FACTORY_PERSISTENT_UID, &group, nullptr), 20u);
}

}  // namespace
