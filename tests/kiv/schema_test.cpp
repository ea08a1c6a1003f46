// The device kind's schema table against the catalogue: it maps exactly the attributes the
// catalogue gives the device kind, every group from 1 to 45 holds one, and the groups that
// other code relies on hold what it expects.
#include <gtest/gtest.h>

#include <zarn/fields.h>
#include <zarn/handle_types.h>

#include <set>

#include "zarn/core/catalogue.hpp"
#include "zarn/handles/kind_blocks.hpp"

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
    EXPECT_EQ(schema.group_count, 45);
    EXPECT_EQ(groups.size(), 45u);
}

TEST(KivSchema, GroupsOfNamedAttributes) {
    ASSERT_TRUE(kiv_build_schema());
    const struct {
        std::uint32_t id;
        std::uint16_t group;
    } rows[] = {
        {ZARN_FIELD_IOCTL_API_COMPATIBLE, 1},
        {ZARN_FIELD_BEACON_STATE, 3},
        {ZARN_FIELD_PREALLOC_ENABLED, 4},
        {ZARN_FIELD_DEVICE_NAME, 7},
        {ZARN_FIELD_SERIAL_NUMBER, 8},
        {ZARN_FIELD_CTRL_DEV_PATH, 9},
        {ZARN_FIELD_SELECTED_LEB, 22},
        {ZARN_FIELD_LIFETIME_EXT_TARGET_DATE, 23},
        {ZARN_FIELD_SELECTED_LEB_LWL_RETIRED, 24},
        {ZARN_FIELD_LIFETIME_EXT_DAYS, 26},
        {ZARN_FIELD_KIV_STATE, 33},
        {ZARN_FIELD_SMP0_UNACTIVATED_VERSION, 37},
        {ZARN_FIELD_FORMATTED_MIN_REQUIRED_SECTORS, 42},
        {ZARN_FIELD_WRITE_THROTTLING_STATE, 45},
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
