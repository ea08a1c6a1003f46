// Walks of the configuration store client: iteration over a store's entries and the
// enumeration of the devices by control node and by PCI table.
#include <cerrno>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include <zarn/pcidev.h>

#include "pps_sim.hpp"
#include "qim/driver/uzcd_request_table.hpp"

namespace {

using namespace pps_test;

// type, first id, second id, data length
using Found = std::tuple<int, int, int, uint32_t>;

// Gives node 3 four store entries whose data lengths run from 1 to 4, so the length alone tells
// which entry was reported. First id 3 occurs under both type 7 and type 9, which lets a case show
// that the type filter is really applied.
class PpsIterateTest : public PpsTest {
  protected:
    void SetUp() override {
        PpsTest::SetUp();
        device_ = by_path("/dev/zcd3");
        set_json("nodes.3.card.pps.entries",
                 R"([{"type": 7, "first_id": 3, "second_id": 1, "data": [1]},
                     {"type": 7, "first_id": 3, "second_id": 2, "data": [1, 2]},
                     {"type": 7, "first_id": 4, "second_id": 1, "data": [1, 2, 3]},
                     {"type": 9, "first_id": 3, "second_id": 1, "data": [1, 2, 3, 4]}])");
    }
    // Every entry the iteration reports, and the result that ended it.
    std::vector<Found> walk(uint16_t type, uint16_t first_id, pps_result *end) {
        std::vector<Found> seen;
        // The first step fills this pointer and each later step continues from it. The device is
        // passed just once, so device_ must outlive the loop.
        pps_iterator *iterator = nullptr;
        pps_entry_info info{};
        pps_result result = pps_iterate_first(&device_, type, first_id, &iterator, &info);
        // The loop stops at the first result that is not pps_ok, whether the entries ran out or a
        // step failed. The caller has to look at *end to tell the two apart.
        for (; result == pps_ok; result = pps_iterate_next(iterator, &info)) {
            EXPECT_EQ(info.version, pps_own_version);
            EXPECT_EQ(info.reserved, 0);
            seen.emplace_back(info.type, info.first_id, info.second_id, info.length);
        }
        // Freed whatever ended the loop, since even a failed first step leaves an iterator behind.
        // The call takes the pointer's address so that it can null it.
        pps_iterator_free(&iterator);
        EXPECT_EQ(iterator, nullptr);
        *end = result;
        return seen;
    }
    pps_device device_{};
};

TEST_F(PpsIterateTest, ModeFollowsWhatIsGivenAndEveryMatchIsReportedOnce) {
    struct Case {
        uint16_t type, first_id;
        uint32_t mode, type_filter, first_filter;
        std::vector<Found> found;
    };
    // The mode sent depends on which ids are nonzero: 1 for no type, 2 for a type alone, 3 for
    // both. A first id without a type is dropped, so 0/9 sends mode 1 with both filters 0 and
    // finds all four entries. The 9/4 row matches nothing, although each id occurs in the store on
    // its own.
    const Case cases[] = {
        {0, 9, 1, 0, 0, {{7, 3, 1, 1}, {7, 3, 2, 2}, {7, 4, 1, 3}, {9, 3, 1, 4}}},
        {7, 0, 2, 7, 0, {{7, 3, 1, 1}, {7, 3, 2, 2}, {7, 4, 1, 3}}},
        {7, 3, 3, 7, 3, {{7, 3, 1, 1}, {7, 3, 2, 2}}},
        {9, 4, 3, 9, 4, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << "/" << c.first_id);
        // Requests and node events are counted below, so those of the previous case must be gone
        // first.
        clear_log();
        pps_result end = pps_ok;
        EXPECT_EQ(walk(c.type, c.first_id, &end), c.found);
        EXPECT_EQ(end, pps_not_found);

        const std::vector<Call> sent = store_requests();
        // One request for each entry found plus one that learns there are no more. The first row
        // takes 5 requests for 4 entries; the last row takes a single one, which is both the first
        // step and the end. ASSERT is needed because sent[0] is read next.
        ASSERT_EQ(sent.size(), c.found.size() + 1);
        EXPECT_EQ(sent[0].code, uzcd_code::pps_enum_first);
        // The request block starts with the mode as 32 bits, followed by the type at byte 4 and
        // the first id at byte 6, both 16 bits.
        EXPECT_EQ(u32_at(sent[0].in, 0), c.mode);
        EXPECT_EQ(u16_at(sent[0].in, 4), c.type_filter);
        EXPECT_EQ(u16_at(sent[0].in, 6), c.first_filter);
        for (size_t i = 1; i < sent.size(); ++i) {
            EXPECT_EQ(sent[i].code, uzcd_code::pps_enum_next);
            EXPECT_EQ(sent[i].in, sent[i - 1].out);  // the block goes back as it came
        }
        // The driver's ENOENT is what the client turns into pps_not_found, the normal end of a
        // walk.
        EXPECT_EQ(sent.back().err, ENOENT);
        // The device is opened for each step only.
        EXPECT_EQ(node_events(ZCDSIM_OP_OPEN, 3), static_cast<int>(sent.size()));
        // As many closes as opens, and a count back at 0, show that no step leaves the device open
        // for the next one.
        EXPECT_EQ(node_events(ZCDSIM_OP_CLOSE, 3), static_cast<int>(sent.size()));
        EXPECT_EQ(device_.open_count, 0);
    }
}

TEST_F(PpsIterateTest, ArgumentsAndFailuresOfTheWalk) {
    pps_entry_info info{};
    // Stepping a null iterator counts as a finished walk, not as a bad argument.
    EXPECT_EQ(pps_iterate_next(nullptr, &info), pps_not_found);
    EXPECT_EQ(pps_iterate_first(&device_, 0, 0, nullptr, &info), pps_invalid_argument);
    // The pointer starts out non-null on purpose: finding it null afterwards proves that the call
    // cleared it although it refused the missing info. If it were left as it is, the free below
    // would get the address of a local variable.
    pps_iterator *iterator = reinterpret_cast<pps_iterator *>(&info);  // must be cleared
    EXPECT_EQ(pps_iterate_first(&device_, 0, 0, &iterator, nullptr), pps_invalid_argument);
    EXPECT_EQ(iterator, nullptr);
    pps_iterator_free(&iterator);
    pps_iterator_free(nullptr);

    // A failed first step still hands out the iterator, for the caller to free.
    fail(3, uzcd_code::pps_enum_first, ENXIO);
    EXPECT_EQ(pps_iterate_first(&device_, 0, 0, &iterator, &info), pps_no_device);
    ASSERT_NE(iterator, nullptr);
    // A step whose device will not open.
    zcdsim_set_node_present(3, 0);
    // The iterator left by the failed first step can still be stepped, and the failed open has its
    // own result, distinct from the end of the entries.
    EXPECT_EQ(pps_iterate_next(iterator, &info), pps_open_failed);
    pps_iterator_free(&iterator);
    EXPECT_EQ(iterator, nullptr);
}

class PpsEnumTest : public PpsTest {
  protected:
    // Replaces the base SetUp without calling it, so these tests begin with just what start(3)
    // sets up.
    void SetUp() override { start(3); }
};

TEST_F(PpsEnumTest, NodesThatOpenAreReportedInOrderThenTheWalkEnds) {
    // A gap in the middle: the walk has to pass over node 1 and go from index 0 straight to index
    // 2.
    zcdsim_set_node_present(1, 0);
    pps_device cursor = locator(0);
    pps_device out = locator(0);
    ASSERT_EQ(pps_enum_devices_start(&cursor, &out), pps_ok);
    EXPECT_EQ(out.kind, pps_kind_index);
    EXPECT_EQ(out.index, 0u);
    ASSERT_EQ(pps_enum_devices_next(&cursor, &out), pps_ok);
    EXPECT_EQ(out.index, 2u);
    // This walk ends with pps_open_failed, unlike the entry iteration, which ends with
    // pps_not_found. Asking again after the end gives the same answer.
    EXPECT_EQ(pps_enum_devices_next(&cursor, &out), pps_open_failed);
    EXPECT_EQ(pps_enum_devices_next(&cursor, &out), pps_open_failed);

    // The cursor's kind is checked on each step, and one of a kind this walk does not use is
    // refused with pps_failed.
    pps_device other = locator(pps_kind_pci_text);
    EXPECT_EQ(pps_enum_devices_next(&other, &out), pps_failed);
    pps_device bad = locator(0, 0);
    EXPECT_EQ(pps_enum_devices_start(&cursor, &bad), pps_invalid_argument);
}

TEST_F(PpsEnumTest, AllDevicesAreCountedButOnlyCapacityRecordsStored) {
    // Three nodes, room for two: the count says 3, two records are stored and freed.
    pps_device *array[3] = {nullptr, nullptr, nullptr};
    // The array has one slot more than the capacity passed, so a write past the capacity would
    // show in array[2].
    const uint32_t found = pps_enum_devices_all(array, 2);
    EXPECT_EQ(found, 3u);
    ASSERT_NE(array[0], nullptr);
    ASSERT_NE(array[1], nullptr);
    EXPECT_EQ(array[2], nullptr);
    for (uint32_t i = 0; i < 2; ++i) {
        pps_device expected = by_index(i, pps_default_record_version());
        // Comparing whole records also covers the bytes that an index record does not use, so they
        // must match those by_index leaves.
        EXPECT_EQ(std::memcmp(array[i], &expected, sizeof expected), 0);
    }
    // The count can exceed what was stored. Here it is 3 with two records, so it is cut to the
    // capacity before it is used as the number to free.
    pps_free_devices(array, static_cast<uint16_t>(std::min(found, 2u)));
    EXPECT_EQ(array[0], nullptr);
    EXPECT_EQ(array[1], nullptr);

    zcdsim_set_node_present(1, 0);
    // Stored records take the default version in force at the time of the call. With node 1 gone,
    // two devices are counted and the single slot gets the first.
    pps_set_record_version(9);
    pps_device *one[1] = {nullptr};
    EXPECT_EQ(pps_enum_devices_all(one, 1), 2u);
    ASSERT_NE(one[0], nullptr);
    EXPECT_EQ(one[0]->version, 9u);
    EXPECT_EQ(one[0]->kind, pps_kind_index);
    EXPECT_EQ(one[0]->index, 0u);
    pps_free_devices(one, 1);
}

TEST_F(PpsEnumTest, DefaultVersionZeroMakesTheEnumerationFindNothing) {
    pps_device *array[3] = {nullptr, nullptr, nullptr};
    EXPECT_EQ(pps_set_record_version(0), 0);
    EXPECT_EQ(pps_enum_devices_all(array, 3), 0u);
    EXPECT_EQ(array[0], nullptr);
    // A valid cursor still walks, but its temporary node records fail validation.
    pps_device cursor = locator(0);
    pps_device out = locator(0);
    EXPECT_EQ(pps_enum_devices_start(&cursor, &out), pps_open_failed);
}

TEST_F(PpsEnumTest, WithoutDriverTheTablesOwnCardsAreReportedOnce) {
    set_json("nodes.1.card.pci.vendor", "32902");  // another vendor's function
    // The scan comes after the vendor change so that the table it builds holds the new vendor, and
    // before the driver goes away.
    ASSERT_EQ(pcidev_scan(0), 0);
    driver_off();
    pps_device cursor = locator(0);
    pps_device out = locator(0);
    std::vector<int> buses;
    for (pps_result r = pps_enum_devices_start(&cursor, &out); r == pps_ok;
         r = pps_enum_devices_next(&cursor, &out)) {
        EXPECT_EQ(out.kind, pps_kind_pci_numbers);
        EXPECT_EQ(out.pci_domain + out.pci_device + out.pci_function, 0);
        buses.push_back(out.pci_bus);
    }
    // Bus 2 is missing because its function now belongs to another vendor; the two that remain
    // come in bus order.
    EXPECT_EQ(buses, (std::vector<int>{1, 3}));
    EXPECT_EQ(pps_enum_devices_next(&cursor, &out), pps_open_failed);

    pps_device *array[4] = {};
    const uint32_t found = pps_enum_devices_all(array, 4);
    ASSERT_EQ(found, 2u);
    EXPECT_EQ(array[1]->kind, pps_kind_pci_numbers);
    // Unary plus promotes the bus to int, so that a failure prints it as a number even if the
    // field is a byte.
    EXPECT_EQ(+array[1]->pci_bus, 3);
    EXPECT_EQ(array[1]->index, 0u);
    pps_free_devices(array, static_cast<uint16_t>(found));
}

}  // namespace
