// The report model's records on their own: children keep their order, adapter serials are
// compared over their bounded length, and freeing handles every level (null handles too).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "status_report.hpp"
#include "value_text.hpp"

namespace qim {
namespace {

status_report *new_report() {
    return static_cast<status_report *>(std::calloc(1, sizeof(status_report)));
}

TEST(StatusReport, ChildrenInOrderAndFreedWithValues) {
    status_report *report = new_report();
    ASSERT_NE(report, nullptr);
    adapter_record *first = add_adapter_record(report, nullptr);
    adapter_record *second = add_adapter_record(report, nullptr);
    ASSERT_EQ(report->adapter_count, 2);
    EXPECT_EQ(report->adapters[0], first);
    EXPECT_EQ(report->adapters[1], second);
    EXPECT_FALSE(first->no_adapter);
    EXPECT_EQ(first->kiv_count, 0);
    kiv_record *a = add_kiv_record(first, nullptr);
    kiv_record *b = add_kiv_record(first, nullptr);
    ASSERT_EQ(first->kiv_count, 2);
    EXPECT_EQ(first->kivs[0], a);
    EXPECT_EQ(first->kivs[1], b);
    vsu_record *vsu = add_vsu_record(b, nullptr);
    ASSERT_EQ(b->vsu_count, 1);
    EXPECT_EQ(b->vsus[0], vsu);
    for (std::size_t i = 0; i < kiv_field_count; ++i)
        EXPECT_EQ(a->values[i], nullptr);
    set_field_value(vsu->values, 0, "qimkiva", 7);
    set_field_value(b->values, 274, "None", 4);
    set_field_value(second->values, 51, "2.0.1.0", 7);
    set_field_value(report->host_values, 0, "1", 1);
    set_field_unavailable(report->cluster_values, 1, true, "x");
    // Everything, texts included, is released (the leak checker of the sanitizer build
    // watches this) and the pointer is cleared.
    free_status_report(&report, true);
    EXPECT_EQ(report, nullptr);
    free_status_report(&report, true);  // a null model is left alone
}

TEST(StatusReport, SerialsComparedOverTheirBound) {
    status_report *report = new_report();
    ASSERT_NE(report, nullptr);
    adapter_record *short_serial = add_adapter_record(report, nullptr);
    std::strcpy(short_serial->serial, "AD1411Z0001");
    adapter_record *long_serial = add_adapter_record(report, nullptr);
    const std::string long_text(adapter_serial_size, 'S');  // no room for a terminator
    std::memcpy(long_serial->serial, long_text.data(), adapter_serial_size);
    add_adapter_record(report, nullptr)->no_adapter = true;

    EXPECT_EQ(find_adapter_record(report, "AD1411Z0001"), short_serial);
    EXPECT_EQ(find_adapter_record(report, "AD1411Z000"), nullptr);
    EXPECT_EQ(find_adapter_record(report, "AD1411Z00011"), nullptr);
    EXPECT_EQ(find_adapter_record(report, long_text.c_str()), long_serial);
    EXPECT_EQ(find_adapter_record(report, (long_text + "tail").c_str()), long_serial);
    EXPECT_EQ(find_adapter_record(report, long_text.substr(1).c_str()), nullptr);
    free_status_report(&report, true);
}

// Without a board kind (here: no adapter handle at all) the adapter counts as unknown.
TEST(StatusReport, BoardWithoutKindIsUnknown) {
    status_report *report = new_report();
    ASSERT_NE(report, nullptr);
    count_board_kind(nullptr, report);
    EXPECT_EQ(report->unknown_boards, 1);
    EXPECT_EQ(
        report->other_boards + report->tamrel_boards + report->dual_boards + report->pelgrin_boards,
        0);
    free_status_report(&report, true);
}

}  // namespace
}  // namespace qim
