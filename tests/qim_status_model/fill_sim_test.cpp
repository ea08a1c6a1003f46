// The device and adapter fill operations against the simulated cards: the texts of the
// default cards, unavailable texts, the single-field index, open and close failures, and the
// requests a fill sends.
#include <gtest/gtest.h>

#include <cerrno>
#include <regex>
#include <set>
#include <string>

#include "field_fill.hpp"
#include "status_sim_fixture.hpp"

namespace qim::test {
namespace {

// Every stored text has the shape its field's rule prescribes (an unavailable text aside),
// and hidden fields stay absent.
void expect_shapes(const field_table &table, char *const *values) {
    // Static, so the patterns are compiled once and not on each call. regex_match must cover the
    // whole text: "55.00" fits the real pattern and "5.0" does not. A timestamp may stand alone or
    // be followed by its date in brackets.
    static const std::regex decimal("[0-9]+"), real("-?[0-9]+\\.[0-9]{2}"), hex("[0-9a-f]+"),
        timestamp("-?[0-9]+( \\([0-9]{4}-[0-9]{2}-[0-9]{2}\\))?");
    for (std::size_t i = 0; i < table.count; ++i) {
        const field_row &row = table.rows[i];
        SCOPED_TRACE(row.name);
        if (row.hidden) {
            EXPECT_EQ(values[i], nullptr);
            continue;
        }
        // An absent visible field is not an error here, since only the shape of stored texts is
        // judged; callers that expect every field to be filled check that themselves.
        if (values[i] == nullptr)
            continue;
        const std::string text = values[i];
        // The prefix covers both the plain "Unavailable." and the form with a reason after a
        // colon.
        if (text.rfind("Unavailable", 0) == 0)
            continue;
        switch (row.rule.kind) {
            case value_rule_kind::decimal:
                EXPECT_TRUE(std::regex_match(text, decimal)) << text;
                break;
            case value_rule_kind::real:
                EXPECT_TRUE(std::regex_match(text, real)) << text;
                break;
            case value_rule_kind::hex:
                EXPECT_TRUE(std::regex_match(text, hex)) << text;
                break;
            case value_rule_kind::timestamp:
                EXPECT_TRUE(std::regex_match(text, timestamp)) << text;
                break;
            case value_rule_kind::coded: {
                // A coded field may show any text of its table or the fallback. Strings are built
                // from all of these, so none may be null in a table used by a coded field.
                std::set<std::string> allowed{row.rule.table->fallback};
                for (std::size_t c = 0; c < row.rule.table->count; ++c) {
                    allowed.insert(row.rule.table->texts[c]);
                }
                EXPECT_TRUE(allowed.count(text)) << text;
                break;
            }
            case value_rule_kind::bit_list: {
                std::size_t from = 0;
                // An empty text means no bit is set and skips the loop. Otherwise the condition
                // stays true and the break after the last part ends it. For "A | B" the bar is
                // found at 1, the part is "A" and from becomes 4; the next search finds nothing,
                // and substr clips the oversized length to give "B".
                while (!text.empty()) {
                    const std::size_t bar = text.find(" | ", from);
                    const std::string part = text.substr(from, bar - from);
                    bool known = false;
                    for (std::size_t b = 0; b < row.rule.table->count; ++b) {
                        // Bits may lack a text in the table, so the pointer is tested before it is
                        // compared.
                        known =
                            known || (row.rule.table->texts[b] && part == row.rule.table->texts[b]);
                    }
                    EXPECT_TRUE(known) << part;
                    if (bar == std::string::npos)
                        break;
                    from = bar + 3;
                }
                break;
            }
            case value_rule_kind::text:
            case value_rule_kind::none:
                break;
        }
    }
}

// Adds nothing to StatusSim; it only gives the device tests a suite name of their own, as
// AdapterFill does for the adapter tests.
class DeviceFill : public StatusSim {};

TEST_F(DeviceFill, TextsOfTheDefaultCard) {
    values_array<kiv_field_count> v;
    // A null index asks for the whole table.
    fill_kiv_fields(device(0), v.slots, true, true, nullptr);
    // The dates follow UTC: 1397001600 is 16169 whole days of 86400 seconds, exactly midnight on
    // 2014-04-09, so a conversion in a zone west of UTC would print the day before. The two
    // "(null)" entries are hidden fields, whose slots stay null.
    const struct {
        const char *field;
        const char *text;
    } cases[] = {
        {"kiv_state", "Attached"},
        {"device_name", "zcd0"},
        {"ctrl_dev_path", "/dev/zcd0"},
        {"serial_number", "KV1411Z0101"},
        {"device_label", "Kivara Duo 440GB"},
        {"driver_version", "3.2.15"},
        {"fw_current_version", "7.1.17"},
        {"fw_current_release_status", "Public"},
        {"first_use_ts", "1397001600 (2014-04-09)"},
        {"origin_ts", "1394409600 (2014-03-10)"},
        {"pci_vendor_id", "1aed"},
        {"pci_domain", "0"},
        {"pcie_link_lanes", "4"},
        {"pcie_link_speed_gtps", "5.0"},
        {"hardware_generation", "3"},
        {"total_physical_bytes_written", "48213456789504"},
        {"sector_size_bytes", "512"},
        {"current_errors", ""},
        {"current_info", ""},
        {"kiv_capabilities", "Update Firmware"},
        {"nand_module_mask", "NM 0"},
        {"reserve_status", "Healthy"},
        {"eb_index_type", "Full"},
        {"write_reg_thermal_level", "Inactive"},
        {"write_throttling_state", "None"},
        {"oem", zarn_maker_word},
        {"client_progress_pct", "Unavailable: client_progress_pct is not available."},
        {"dual_plane_enabled", "(null)"},
        {"physical_size_bytes", "(null)"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(text_of(v.slots, kiv_fields, c.field), c.text) << c.field;
    }
    for (std::size_t i = 0; i < kiv_field_count; ++i) {
        // Comparing the two truth values checks both directions: with unavailable texts switched
        // on, every visible field gets some text, and every hidden one stays null.
        EXPECT_EQ(v[i] == nullptr, kiv_field_hidden[i]) << kiv_field_names[i];
    }
    expect_shapes(kiv_fields, v.slots);
}

// A field the library lacks: null without unavailable texts, "Unavailable." without detail,
// the library's reason with it; the fields it has read the same in all three.
TEST_F(DeviceFill, UnavailableTexts) {
    zarn_handle_t *d = device(0);
    values_array<kiv_field_count> none, plain, detailed;
    // The first flag asks for unavailable texts and the second for the reason within them. All
    // three fills use the same handle, so their results can be compared slot by slot.
    fill_kiv_fields(d, none.slots, false, false, nullptr);
    fill_kiv_fields(d, plain.slots, true, false, nullptr);
    fill_kiv_fields(d, detailed.slots, true, true, nullptr);
    const std::size_t missing = field_index(kiv_fields, "client_progress_pct");
    EXPECT_EQ(none[missing], nullptr);
    EXPECT_STREQ(plain[missing], "Unavailable.");
    EXPECT_STREQ(detailed[missing], "Unavailable: client_progress_pct is not available.");
    int unavailable = 0;
    for (std::size_t i = 0; i < kiv_field_count; ++i) {
        if (none[i] == nullptr) {
            // A slot that is null in both fills belongs to a field that never gets a text, such as
            // a hidden one, and is passed over. Null only without the flag means the field is
            // unavailable.
            if (plain[i] != nullptr) {
                ++unavailable;
                EXPECT_STREQ(plain[i], "Unavailable.") << kiv_field_names[i];
                EXPECT_EQ(std::string(detailed[i]).rfind("Unavailable: ", 0), 0u);
            }
            continue;
        }
        // A field that was read has the same text in all three fills, so the flags affect missing
        // values only.
        EXPECT_STREQ(none[i], plain[i]) << kiv_field_names[i];
        EXPECT_STREQ(none[i], detailed[i]) << kiv_field_names[i];
    }
    // Guards against the loop passing without having met an unavailable field.
    EXPECT_GT(unavailable, 0);
}

// With an index only that field is asked; the handle is still opened and closed, and an
// index of a hidden field or beyond the table asks nothing.
TEST_F(DeviceFill, SingleFieldIndex) {
    zarn_handle_t *d = device(0);
    // Index 28 is hidden and 275 is one past the last field. The value 1 << 32 would become 0 if
    // it were cut to 32 bits, and field 0 would then be written, so it shows that the index is
    // compared at full width.
    const struct {
        std::uint64_t index;
        bool writes;
    } cases[] = {{0, true},   {109, true},  {274, true},
                 {28, false}, {275, false}, {std::uint64_t{1} << 32, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.index);
        values_array<kiv_field_count> v;
        // Slot 5 is none of the requested indexes and is filled beforehand, to show that a
        // single-field fill leaves other slots as they were. Five bytes hold the four letters and
        // the terminating zero.
        v.slots[5] = static_cast<char *>(std::malloc(5));
        std::memcpy(v.slots[5], "keep", 5);
        char *const kept = v.slots[5];
        // Cleared just before the fill, so that the counts below cover this fill alone.
        clear_log();
        fill_kiv_fields(d, v.slots, true, true, &c.index);
        for (std::size_t i = 0; i < kiv_field_count; ++i) {
            if (i == 5)
                continue;
            // Exactly the requested slot is filled, and only when the case expects a write; for
            // the two indexes past the end no i can match.
            EXPECT_EQ(v[i] != nullptr, c.writes && i == c.index) << i;
        }
        // The pointer is compared, not the text, so replacing the entry with an equal copy would
        // fail as well.
        EXPECT_EQ(v.slots[5], kept);
        EXPECT_EQ(count_requests(0, ZCDSIM_OP_OPEN), 1);
        EXPECT_EQ(count_requests(0, ZCDSIM_OP_CLOSE), 1);
    }
}

// A single-field fill loads only that field's group: kiv_state needs the status request alone.
TEST_F(DeviceFill, SingleFieldLoadsOneGroup) {
    zarn_handle_t *d = device(0);
    values_array<kiv_field_count> v;
    const std::uint64_t index = field_index(kiv_fields, "kiv_state");
    clear_log();
    fill_kiv_fields(d, v.slots, true, true, &index);
    EXPECT_STREQ(v[index], "Attached");
    std::vector<std::uint32_t> requests;
    for (std::uint32_t c : codes()) {
        // The open's own driver check is not a group.
        if (c != 0x80086817 && c != 0x84286832)
            requests.push_back(c);
    }
    // Comparing the whole sequence fixes the order as well as the number: open first, one status
    // request, close last.
    EXPECT_EQ(requests,
              (std::vector<std::uint32_t>{ZCDSIM_OP_OPEN, code::status, ZCDSIM_OP_CLOSE}));
}

// A full fill asks each group's request of the device once; a second fill on the same handle
// is answered from its cache.
TEST_F(DeviceFill, EachGroupOnce) {
    zarn_handle_t *d = device(0);
    values_array<kiv_field_count> first, second;
    clear_log();
    fill_kiv_fields(d, first.slots, true, true, nullptr);
    // Each of these codes must appear exactly once, which catches a group loaded again for every
    // field as well as one never loaded.
    for (std::uint32_t request :
         {code::pci_location, code::firmware, code::throttling, code::usage, code::param_get,
          code::format_query, code::format_info, code::timestamps, code::write_regulation,
          code::fpga_versions, code::pcie_link}) {
        EXPECT_EQ(count_requests(0, request), 1) << std::hex << request;
    }
    // groups 7 and 8 come from the same device-information answer: one request fills both
    EXPECT_EQ(count_requests(0, code::device_info), 1);
    // The sensor groups share one request code and differ only in the selector, so they are
    // counted per selector.
    for (int selector : {1, 2, 4, 8, 16}) {
        EXPECT_EQ(count_requests(0, code::sensor, selector), 1) << selector;
    }
    clear_log();
    fill_kiv_fields(d, second.slots, true, true, nullptr);
    // The second fill still opens and closes the handle, and the two driver-check codes come with
    // the open; any other request means that the cache was bypassed.
    for (const auto &c : calls()) {
        EXPECT_TRUE(c.code == ZCDSIM_OP_OPEN || c.code == ZCDSIM_OP_CLOSE || c.code == 0x80086817 ||
                    c.code == 0x84286832)
            << std::hex << c.code;
    }
    for (std::size_t i = 0; i < kiv_field_count; ++i) {
        // EXPECT_STREQ takes two nulls as equal, so hidden fields pass and all others must repeat
        // the same text from the cache.
        EXPECT_STREQ(first[i], second[i]) << kiv_field_names[i];
    }
}

// An open that fails writes nothing, even with unavailable texts, and closes nothing.
TEST_F(DeviceFill, FailedOpenWritesNothing) {
    zarn_handle_t *d = device(0);
    // The handle is obtained first, so the injected error meets the open made by the fill and not
    // the lookup of the device.
    ASSERT_EQ(zcdsim_set_node_open_errno(0, EACCES), 0);
    clear_log();
    values_array<kiv_field_count> v;
    fill_kiv_fields(d, v.slots, true, true, nullptr);
    for (std::size_t i = 0; i < kiv_field_count; ++i)
        EXPECT_EQ(v[i], nullptr) << i;
    // Nothing was opened, so there is nothing to close, unlike the fill with an index outside the
    // table, which does both.
    EXPECT_EQ(count_requests(0, ZCDSIM_OP_CLOSE), 0);
}

class AdapterFill : public StatusSim {};

TEST_F(AdapterFill, TextsOfTheDefaultAdapters) {
    // Adapters are reached through one of their devices: node 0 leads to the dual adapter, which
    // expects two kivs, and node 2 to the single one. The values differ between them, for example
    // 55.00 and 25.00 watts, so a mix-up of the two fills shows.
    const struct {
        int node;
        const char *field;
        const char *text;
    } cases[] = {
        {0, "board_kind", "Dual Adapter"},
        {0, "serial_number", "AD1411Z0001"},
        {0, "board_name", "kivara-duo-carrier"},
        {0, "product_name", "Kivara Duo Adapter"},
        {0, "pcie_link_lanes", "8"},
        {0, "pcie_link_speed_gtps", "5.0"},
        {0, "external_power_connected", "1"},
        {0, "power_limit_watts", "55.00"},
        {0, "smp_app_version", "2.1.4.0"},
        {0, "num_expected_kiv", "2"},
        {0, "oem", "Unavailable: oem is not available."},
        {0, "part_number_ea", "(null)"},
        {0, "part_number_ma", "(null)"},
        {2, "board_kind", "Single Adapter"},
        {2, "serial_number", "AD1411Z0002"},
        {2, "external_power_connected", "0"},
        {2, "power_limit_watts", "25.00"},
        {2, "num_expected_kiv", "1"},
    };
    values_array<adapter_field_count> v0, v2;
    fill_adapter_fields(adapter_of(device(0)), v0.slots, true, true, nullptr);
    fill_adapter_fields(adapter_of(device(2)), v2.slots, true, true, nullptr);
    for (const auto &c : cases) {
        // Any node other than 0 is looked up in the second array, so a case for a third adapter
        // needs an array and a choice of its own.
        EXPECT_EQ(text_of(c.node == 0 ? v0.slots : v2.slots, adapter_fields, c.field), c.text)
            << c.node << " " << c.field;
    }
    // The shape check runs over the whole table and so covers the fields not listed above.
    expect_shapes(adapter_fields, v0.slots);
    expect_shapes(adapter_fields, v2.slots);
}

TEST_F(AdapterFill, SingleFieldAndFailedOpen) {
    zarn_handle_t *a = adapter_of(device(0));
    {
        values_array<adapter_field_count> v;
        const std::uint64_t index = field_index(adapter_fields, "pcie_link_speed_gtps");
        // Ties the name lookup to the fixed table position, the same 33 that the landmark cases in
        // the field table tests use.
        ASSERT_EQ(index, 33u);
        fill_adapter_fields(a, v.slots, true, true, &index);
        for (std::size_t i = 0; i < adapter_field_count; ++i) {
            // With nullptr as the expected text, EXPECT_STREQ passes only for a null slot, so this
            // one line checks both the filled field and all the empty ones.
            EXPECT_STREQ(v[i], i == index ? "5.0" : nullptr) << i;
        }
    }
    // The adapter was reached through device 0, so an open failure on node 0 is enough to make its
    // fill fail.
    ASSERT_EQ(zcdsim_set_node_open_errno(0, EACCES), 0);
    values_array<adapter_field_count> v;
    // Unavailable texts are requested here as well, yet a failed open must leave each slot null
    // and not report its fields as unavailable.
    fill_adapter_fields(a, v.slots, true, true, nullptr);
    for (std::size_t i = 0; i < adapter_field_count; ++i)
        EXPECT_EQ(v[i], nullptr) << i;
}

}  // namespace
}  // namespace qim::test
