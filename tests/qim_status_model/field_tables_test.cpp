// The five field tables: order, hidden fields and the value rule each field takes.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>

#include "field_tables.hpp"
#include "value_text.hpp"

namespace qim {
namespace {

// One kind's row table beside its separate name and hidden arrays. The arrays run in parallel:
// index i means the same field in all of them, and the row count bounds every loop, so the arrays
// must be at least that long.
struct kind_tables {
    const char *kind;
    field_table table;
    const char *const *names;
    const bool *hidden;  // null for the cluster and host tables
};

// The tests below pick kinds by position: 0 adapter, 1 cluster, 2 host, 3 kiv, 4 vsu. Reordering
// these entries silently points their cases at other tables.
const kind_tables all_kinds[] = {
    {"adapter", adapter_fields, adapter_field_names, adapter_field_hidden},
    {"cluster", cluster_fields, cluster_field_names, nullptr},
    {"host", host_fields, host_field_names, nullptr},
    {"kiv", kiv_fields, kiv_field_names, kiv_field_hidden},
    {"vsu", vsu_fields, vsu_field_names, vsu_field_hidden},
};

// Names, hidden flags and rows agree; visible rows carry their test and getter, hidden rows
// carry nothing that could be called; names are unique within a kind.
TEST(FieldTables, RowsNamesAndHiddenFlagsAgree) {
    for (const auto &k : all_kinds) {
        std::set<std::string> seen;
        for (std::size_t i = 0; i < k.table.count; ++i) {
            const field_row &row = k.table.rows[i];
            SCOPED_TRACE(std::string(k.kind) + "." + k.names[i]);
            EXPECT_STREQ(row.name, k.names[i]);
            // insert reports false for a name already seen, which is how a duplicate fails. The
            // name lookup in the last test relies on this uniqueness.
            EXPECT_TRUE(seen.insert(row.name).second);
            // A kind without a hidden array must have no hidden rows, because the expected value
            // is then false for each of them.
            EXPECT_EQ(row.hidden, k.hidden != nullptr && k.hidden[i]);
            if (row.hidden) {
                EXPECT_EQ(row.has, nullptr);
                // monostate is the getter variant's empty state, so a hidden row has neither a
                // presence test nor a getter that a fill could call by mistake.
                EXPECT_TRUE(std::holds_alternative<std::monostate>(row.get));
            } else {
                EXPECT_NE(row.has, nullptr);
                EXPECT_FALSE(std::holds_alternative<std::monostate>(row.get));
                // Only visible rows must name a rule; that of a hidden row is left unchecked.
                EXPECT_NE(row.rule.kind, value_rule_kind::none);
            }
        }
    }
}

// The test above only shows that names and rows agree, which still holds if both shift together.
// These cases pin absolute positions: a field inserted anywhere before kiv_state moves it off 109
// and fails here. They include the last field of each kind: 51, 1, 10, 274 and 11.
TEST(FieldTables, PositionsOfLandmarkFields) {
    const struct {
        const kind_tables &kind;
        std::size_t index;
        const char *name;
        bool hidden;
    } cases[] = {
        {all_kinds[0], 0, "board_kind", false},
        {all_kinds[0], 12, "qim_serial_number", false},
        {all_kinds[0], 25, "part_number_ea", true},
        {all_kinds[0], 27, "part_number_ma", true},
        {all_kinds[0], 33, "pcie_link_speed_gtps", false},
        {all_kinds[0], 51, "smp_boot_version", false},
        {all_kinds[1], 1, "ip_address", false},
        {all_kinds[2], 0, "driver_loaded", false},
        {all_kinds[2], 10, "trim_enabled", false},
        {all_kinds[3], 0, "active_media_pct", false},
        {all_kinds[3], 28, "dual_plane_enabled", true},
        {all_kinds[3], 38, "qim_serial_number", false},
        {all_kinds[3], 109, "kiv_state", false},
        {all_kinds[3], 164, "pci_vendor_id", false},
        {all_kinds[3], 171, "physical_size_bytes", true},
        {all_kinds[3], 274, "write_throttling_state", false},
        {all_kinds[4], 0, "device_name", false},
        {all_kinds[4], 11, "vsu_type", false},
    };
    for (const auto &c : cases) {
        // Fatal, because the lines below read the arrays at this index.
        ASSERT_LT(c.index, c.kind.table.count);
        EXPECT_STREQ(c.kind.names[c.index], c.name) << c.kind.kind << " " << c.index;
        EXPECT_EQ(c.kind.table.rows[c.index].hidden, c.hidden) << c.name;
    }
}

// How many fields of each kind take each rule: a row with the wrong rule, or a getter of
// another value type behind a plain row, moves these numbers.
TEST(FieldTables, RuleOfEveryVisibleField) {
    // The numbers of a kind add up to its table size. For kiv the decimals make 32 + 7 + 55 + 16 =
    // 110, the visible fields 31 + 110 + 26 + 5 + 2 + 16 + 6 = 196, and with 79 hidden ones the
    // table has 275 rows, matching the last landmark index 274. For adapter it is 50 + 2 = 52.
    const struct {
        const kind_tables &kind;
        std::map<value_rule_kind, int> rules;
        int hidden;
    } cases[] = {
        {all_kinds[0],
         {{value_rule_kind::text, 14},
          {value_rule_kind::decimal, 20},
          {value_rule_kind::real, 10},
          {value_rule_kind::coded, 6}},
         2},
        {all_kinds[1], {{value_rule_kind::text, 2}}, 0},
        {all_kinds[2], {{value_rule_kind::decimal, 11}}, 0},
        {all_kinds[3],
         {{value_rule_kind::text, 31},
          {value_rule_kind::decimal, 32 + 7 + 55 + 16},
          {value_rule_kind::real, 26},
          {value_rule_kind::hex, 5},
          {value_rule_kind::timestamp, 2},
          {value_rule_kind::coded, 16},
          {value_rule_kind::bit_list, 6}},
         79},
        {all_kinds[4],
         {{value_rule_kind::text, 3}, {value_rule_kind::decimal, 7}, {value_rule_kind::coded, 2}},
         0},
    };
    for (const auto &c : cases) {
        std::map<value_rule_kind, int> rules;
        int hidden = 0;
        for (std::size_t i = 0; i < c.kind.table.count; ++i) {
            const field_row &row = c.kind.table.rows[i];
            if (row.hidden) {
                ++hidden;
            } else {
                // A count comes into being at zero on first use, so a rule that no row takes has
                // no entry. The expected maps likewise omit it, and a row with an unexpected rule
                // adds a key that makes the maps differ.
                ++rules[row.rule.kind];
            }
        }
        EXPECT_EQ(rules, c.rules) << c.kind.kind;
        EXPECT_EQ(hidden, c.hidden) << c.kind.kind;
    }
}

// The fields whose codes or bits take a table, each with its own table.
TEST(FieldTables, TablesOfCodedAndBitListFields) {
    // The list has 30 cases, as many as the coded and bit-list fields counted above: 6 for
    // adapter, 2 for vsu and 16 + 6 for kiv. A new field of either sort needs a line here too.
    // Adapter and kiv share tables for six fields but differ in low_word, and the three write_reg
    // levels share one table.
    const struct {
        const kind_tables &kind;
        const char *name;
        const value_table *table;
        bool low_word;
    } cases[] = {
        {all_kinds[0], "board_kind", &board_kind_table, false},
        {all_kinds[0], "oem", &oem_table, false},
        {all_kinds[0], "external_power_requirement", &external_power_requirement_table, false},
        {all_kinds[0], "pcie_bandwidth_compatibility", &pcie_bandwidth_compatibility_table, false},
        {all_kinds[0], "pcie_link_speed_gtps", &pcie_link_speed_table, false},
        {all_kinds[0], "powercut_holdup_type", &powercut_holdup_type_table, false},
        {all_kinds[4], "vsu_state", &vsu_state_table, false},
        {all_kinds[4], "vsu_type", &vsu_type_table, false},
        {all_kinds[3], "board_kind", &board_kind_table, true},
        {all_kinds[3], "oem", &oem_table, true},
        {all_kinds[3], "external_power_requirement", &external_power_requirement_table, true},
        {all_kinds[3], "pcie_bandwidth_compatibility", &pcie_bandwidth_compatibility_table, true},
        {all_kinds[3], "pcie_link_speed_gtps", &pcie_link_speed_table, true},
        {all_kinds[3], "powercut_holdup_type", &powercut_holdup_type_table, true},
        {all_kinds[3], "kiv_state", &kiv_state_table, true},
        {all_kinds[3], "write_throttling_reason", &write_throttling_reason_table, true},
        {all_kinds[3], "eb_index_type", &eb_index_type_table, true},
        {all_kinds[3], "reserve_status", &reserve_status_table, true},
        {all_kinds[3], "thermal_throttle_reason", &thermal_throttle_reason_table, true},
        {all_kinds[3], "write_throttling_state", &write_throttling_state_table, true},
        {all_kinds[3], "fw_current_release_status", &fw_release_status_table, true},
        {all_kinds[3], "write_reg_power_level", &write_regulation_level_table, true},
        {all_kinds[3], "write_reg_thermal_level", &write_regulation_level_table, true},
        {all_kinds[3], "write_reg_total_level", &write_regulation_level_table, true},
        {all_kinds[3], "current_info", &current_info_table, true},
        {all_kinds[3], "current_warnings", &current_warnings_table, true},
        {all_kinds[3], "current_errors", &current_errors_table, true},
        {all_kinds[3], "minimal_mode_reason", &minimal_mode_reason_table, true},
        {all_kinds[3], "nand_module_mask", &nand_module_mask_table, true},
        {all_kinds[3], "kiv_capabilities", &kiv_capabilities_table, true},
    };
    for (const auto &c : cases) {
        const field_row *found = nullptr;
        // The search runs to the end and would keep the last match; since names are unique within
        // a kind, it is the only one.
        for (std::size_t i = 0; i < c.kind.table.count; ++i) {
            if (std::strcmp(c.kind.names[i], c.name) == 0)
                found = &c.kind.table.rows[i];
        }
        // Fatal, since a misspelt or removed name leaves the pointer null and the next lines read
        // through it.
        ASSERT_NE(found, nullptr) << c.name;
        // Tables are compared by address, so another table with the same texts does not pass.
        EXPECT_EQ(found->rule.table, c.table) << c.kind.kind << "." << c.name;
        EXPECT_EQ(found->rule.low_word, c.low_word) << c.kind.kind << "." << c.name;
    }
}

}  // namespace
}  // namespace qim
