// The text operations on the driver's preallocation list: membership, removal, appending,
// and which serial numbers may enter the list at all.
#include <gtest/gtest.h>

#include <string>

#include "zarn/handles/kiv_handle_prealloc.hpp"

using namespace zarn;

namespace {

// Only a comma separates items, so "A" is not found in "AB,C" by its prefix, nor "AB" in "A,B"
// across the comma. An empty serial matches no item, not even the gap in "A,,B", and "*" is no
// wildcard.
TEST(PreallocList, MembershipIsByWholeItem) {
    struct {
        const char *serial;
        const char *list;
        bool listed;
    } const cases[] = {
        {"B", "A,B,C", true}, {"A", "A,B,C", true}, {"C", "A,B,C", true}, {"S", ",S", true},
        {"AB", "A,B", false}, {"A", "AB,C", false}, {"B", "A,BB", false}, {"", "A,,B", false},
        {"A", "", false},     {"A", "A,*", false},  {"A", "*", false},    {"A1", "A1", true},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(serial_in_list(c.serial, c.list), c.listed) << c.serial << " in " << c.list;
    }
}

// Every matching item goes, and a comma goes with it, so "S,X,S" becomes "X" and ",S" becomes
// empty. A serial that is not listed leaves the text as it was.
TEST(PreallocList, RemovalKeepsTheOtherItemsInOrder) {
    struct {
        const char *list;
        const char *serial;
        const char *after;
    } const cases[] = {
        {"A,B,C", "A", "B,C"}, {"A,B,C", "B", "A,C"}, {"A,B,C", "C", "A,B"}, {"A", "A", ""},
        {",S", "S", ""},       {"S,X,S", "S", "X"},   {"A,B", "Z", "A,B"},   {"AB,A", "A", "AB"},
    };
    for (const auto &c : cases) {
        std::string list = c.list;
        remove_serial_from_list(list, c.serial);
        EXPECT_EQ(list, c.after) << c.serial << " from " << c.list;
    }
}

TEST(PreallocList, AppendingAndWhatMayBeAppended) {
    // Appending to an empty list leaves a leading comma, a form that the membership and removal
    // cases above accept.
    EXPECT_EQ(list_with_serial("", "S"), ",S");
    EXPECT_EQ(list_with_serial("A,B", "S"), "A,B,S");
    // A comma inside a serial would read back as two items.
    for (const char *bad : {"", "A,B", "A*", "A B", "A\tB", "A\nB", "\x7f"}) {
        EXPECT_FALSE(serial_listable(bad)) << bad;
    }
    EXPECT_TRUE(serial_listable("1234A5678-x_y"));
    // The longest list that fits has 4223 characters.
    EXPECT_TRUE(prealloc_list_fits(std::string(4223, 'a')));
    EXPECT_FALSE(prealloc_list_fits(std::string(4224, 'a')));
}

}  // namespace
