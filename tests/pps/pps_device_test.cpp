// Locator records of the configuration store client: structure versions, path and index
// locators in both schemes, nested opens, PCI locators, copies and the PCI test.
#include <cerrno>
#include <cstring>
#include <functional>
#include <string>

#include <zarn/pcidev.h>

#include "pps_sim.hpp"

namespace {

using namespace pps_test;

// Runs the locator record calls against simulated nodes and judges them by result code, by the
// record's own fields and by the simulator's call log. Records come mostly from by_index, by_path
// or locator and are passed by pointer, so open state shows up in the record itself. Versions 1
// and 2 follow the old scheme, which counts opens in kind; current records use open_count. Log
// counts run from the last clear_log, so a test clears the log just before the step it measures.
class PpsDeviceTest : public PpsTest {};

// Puts a record with a bad version through 13 uses, each with three versions, 39 calls in all. The
// other arguments are valid, so a refusal can come only from the version of the record in d.
TEST_F(PpsDeviceTest, StructureVersionOutsideOneTo2047IsRefusedEverywhere) {
    pps_info info{};
    info.version = pps_own_version;
    pps_control_args control{};
    control.version = pps_own_version;
    // The valid partner for the calls that take two records: copy is tried with the bad record on
    // either side.
    pps_device good = by_index(3);
    pps_iterator *iterator = nullptr;
    pps_entry_info entry{};
    char buffer[8];
    const std::function<pps_result(pps_device *)> uses[] = {
        [](pps_device *d) { return pps_device_open(d); },
        [](pps_device *d) { return pps_device_close(d); },
        [&](pps_device *d) { return pps_device_copy(d, &good); },
        [&](pps_device *d) { return pps_device_copy(&good, d); },
        [&](pps_device *d) { return pps_enum_devices_start(d, &good); },
        [](pps_device *d) { return pps_probe(d); },
        [&](pps_device *d) { return pps_get_info(d, &info); },
        [&](pps_device *d) { return pps_read(d, 6, 1, 1, buffer, sizeof buffer, nullptr); },
        [](pps_device *d) { return pps_write(d, 6, 1, 1, "x", 1); },
        [](pps_device *d) { return pps_delete(d, 6, 1, 1); },
        [&](pps_device *d) { return pps_iterate_first(d, 0, 0, &iterator, &entry); },
        [](pps_device *d) { return pps_query_number(d, 1); },
        [&](pps_device *d) { return pps_control(d, &control); },
    };
    // 0 lies just below the range and 2048 just above it; 0xFFFFFFFF would turn into -1 in a
    // signed comparison and slip under an upper limit.
    for (uint32_t version : {0u, 2048u, 0xFFFFFFFFu}) {
        int use = 0;
        for (const auto &call : uses) {
            SCOPED_TRACE(testing::Message() << "version " << version << ", use " << use++);
            // A fresh record for each call, so that nothing one call did to it carries over into
            // the next.
            pps_device bad = by_index(3, version);
            clear_log();
            EXPECT_EQ(call(&bad), pps_invalid_argument);
            EXPECT_TRUE(store_requests().empty());
            // Runs after every use, not just the one that starts an iteration, so it is also
            // handed a pointer to a null iterator.
            pps_iterator_free(&iterator);
        }
    }
    // This call returns a bool and has no error code to give, so a null record simply counts as
    // not PCI.
    EXPECT_FALSE(pps_device_is_pci(nullptr));

    // The upper limit itself is accepted, through a whole cycle of open, probe and close.
    pps_device highest = by_index(3, pps_max_version);
    EXPECT_EQ(pps_device_open(&highest), pps_ok);
    EXPECT_EQ(pps_probe(&highest), pps_ok);
    EXPECT_EQ(pps_device_close(&highest), pps_ok);

    // The argument structures carry versions of their own, held to the same range. The device is
    // valid here, so the refusal comes from info.version 2048 and control.version 0.
    pps_device device = by_index(3);
    clear_log();
    info.version = 2048;
    EXPECT_EQ(pps_get_info(&device, &info), pps_invalid_argument);
    control.version = 0;
    EXPECT_EQ(pps_control(&device, &control), pps_invalid_argument);
    EXPECT_TRUE(store_requests().empty());
}

// The directory is optional and a trailing slash is ignored; what remains must be zcd followed by
// digits and nothing else. 65535 is the largest index, so 65536 fails instead of wrapping to 0.
// Failure is the return value 2.
TEST_F(PpsDeviceTest, IndexFromPathTakesTheNumberAfterZcdInTheBaseName) {
    struct Case {
        const char *path;
        int result;
        uint32_t index;
    };
    const Case cases[] = {
        {"/dev/zcd3", 0, 3},
        {"zcd17", 0, 17},
        {"/dev/zcd65535", 0, 65535},
        {"/dev/zcd3/", 0, 3},
        {"/dev/zcd", 2, 0},
        {"/dev/.zcd3", 2, 0},
        {"/dev/zcd3x", 2, 0},
        {"/dev/zcd65536", 2, 0},
        {"/dev/zcd-1", 2, 0},
        {"/dev/qim3", 2, 0},
        {"/", 2, 0},
        {"", 2, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        // A marker no case expects: if it is still there after a failure, the call did not write
        // to the output.
        uint32_t index = 0xdead;
        // Cleared first, so that an EINVAL found below was set by this call and is not left from
        // the case before.
        errno = 0;
        EXPECT_EQ(pps_index_from_path(c.path, &index), c.result);
        if (c.result == 0) {
            EXPECT_EQ(index, c.index);
        } else {
            EXPECT_EQ(errno, EINVAL);
            EXPECT_EQ(index, 0xdeadu);
        }
    }
    uint32_t index = 0;
    EXPECT_EQ(pps_index_from_path(nullptr, &index), 2);
    EXPECT_EQ(pps_index_from_path("/dev/zcd3", nullptr), 2);
}

// Both schemes refuse the same paths but with different results: a current record gets
// pps_open_failed, an old one pps_failed. The last case has a well-formed name, yet the system has
// only nodes 0 to 3.
TEST_F(PpsDeviceTest, PathLocatorsOpenTheirNodeOrFailByScheme) {
    struct Case {
        const char *path;
        pps_result current;
        pps_result old;
    };
    const Case cases[] = {
        {"/dev/zcd3", pps_ok, pps_ok},
        {"/dev/zcd", pps_open_failed, pps_failed},
        {"/dev/.zcd3", pps_open_failed, pps_failed},
        {"/dev/zcd9", pps_open_failed, pps_failed},  // no such node
    };
    for (const Case &c : cases) {
        for (uint32_t version : {1u, 6u}) {
            SCOPED_TRACE(testing::Message() << c.path << " version " << version);
            pps_device device = by_path(c.path, version);
            const pps_result expected = version == 1 ? c.old : c.current;
            EXPECT_EQ(pps_device_open(&device), expected);
            if (expected == pps_ok) {
                ASSERT_NE(device.node, nullptr);
                // The open stores the index it took from the path, here 3 from /dev/zcd3.
                EXPECT_EQ(device.index, 3u);
                // One open shows up in a different field for each scheme: version 1 has kind 2
                // afterwards, version 6 has open_count 1.
                EXPECT_EQ(version == 1 ? device.kind : device.open_count, version == 1 ? 2u : 1u);
                EXPECT_EQ(pps_device_close(&device), pps_ok);
                EXPECT_EQ(device.node, nullptr);
            } else {
                EXPECT_EQ(device.node, nullptr);
                EXPECT_EQ(device.open_count, 0);
            }
        }
    }
}

// Separates a node that exists but refuses access from one that is missing, and both from a kind
// the client does not know. Node 7 is missing because the fixture starts four nodes.
TEST_F(PpsDeviceTest, OpenFailuresOfTheNodeAreReportedByCause) {
    zcdsim_set_node_open_errno(3, EACCES);
    pps_device refused = by_index(3);
    EXPECT_EQ(pps_device_open(&refused), pps_permission_denied);
    pps_device missing = by_index(7);
    EXPECT_EQ(pps_device_open(&missing), pps_open_failed);
    pps_device old = by_index(7, 2);
    EXPECT_EQ(pps_device_open(&old), pps_failed);
    pps_device unknown_kind = locator(9);
    EXPECT_EQ(pps_device_open(&unknown_kind), pps_invalid_argument);
    // The list holds copies taken after the opens, so the check sees the records as the failed
    // calls left them.
    for (const pps_device &d : {refused, missing, old}) {
        EXPECT_EQ(d.node, nullptr);
    }
}

// Two opens of one record share one node open. The count goes 1, 2, 1, 0, and the node is released
// on the step to 0.
TEST_F(PpsDeviceTest, CurrentSchemeOpensNestAndTheLastCloseReleasesTheNode) {
    pps_device device = by_path("/dev/zcd3");
    clear_log();
    ASSERT_EQ(pps_device_open(&device), pps_ok);
    ASSERT_EQ(pps_device_open(&device), pps_ok);
    EXPECT_EQ(device.open_count, 2);
    // The second open reached no node; it only raised the count.
    EXPECT_EQ(node_events(ZCDSIM_OP_OPEN, 3), 1);

    EXPECT_EQ(pps_device_close(&device), pps_ok);
    EXPECT_NE(device.node, nullptr);
    EXPECT_EQ(node_events(ZCDSIM_OP_CLOSE, 3), 0);

    EXPECT_EQ(pps_device_close(&device), pps_ok);
    EXPECT_EQ(device.node, nullptr);
    EXPECT_EQ(device.open_count, 0);
    EXPECT_EQ(node_events(ZCDSIM_OP_CLOSE, 3), 1);
    EXPECT_EQ(pps_device_close(&device), pps_ok);  // a closed record stays closed
    // The extra close succeeds without a second close on the node, so the total stays at 1.
    EXPECT_EQ(node_events(ZCDSIM_OP_CLOSE, 3), 1);
}

// In the old scheme kind is the number of opens plus one: 2 after the first open, 3 after the
// second, and back to 1 when closed. Kind 1 also makes the record an index locator, which is how
// it can be reopened.
TEST_F(PpsDeviceTest, OldSchemeCountsOpensInTheKindAndReopensByIndex) {
    pps_device device = by_path("/dev/zcd2", 1);
    struct Step {
        bool open;
        uint32_t kind;
        bool has_node;
    };
    // Open, open, close, close, open: the node pointer goes away exactly where kind falls to 1.
    const Step steps[] = {
        {true, 2, true}, {true, 3, true}, {false, 2, true}, {false, 1, false}, {true, 2, true},
    };
    clear_log();
    int step = 0;
    for (const Step &s : steps) {
        SCOPED_TRACE(step++);
        EXPECT_EQ(s.open ? pps_device_open(&device) : pps_device_close(&device), pps_ok);
        EXPECT_EQ(device.kind, s.kind);
        EXPECT_EQ(device.node != nullptr, s.has_node);
    }
    EXPECT_EQ(device.index, 2u);
    // Three opens and two closes were made, but the nested pair stays inside the record. The node
    // sees the first and last open and the one close that brought kind to 1.
    EXPECT_EQ(node_events(ZCDSIM_OP_OPEN, 2), 2);
    EXPECT_EQ(node_events(ZCDSIM_OP_CLOSE, 2), 1);
    // The reopen went by the index: the path is no longer looked at.
    device.path = nullptr;
    // The last step left the record open, so it is closed first; the open after it then has index
    // 2 and no path to work with.
    EXPECT_EQ(pps_device_close(&device), pps_ok);
    EXPECT_EQ(pps_device_open(&device), pps_ok);
    EXPECT_EQ(pps_device_close(&device), pps_ok);
}

// By the old count, kind 3 would mean two opens and kind 4 three. In a current record the same
// numbers are the PCI kinds, so the version has to be taken into account before the kind is read.
TEST_F(PpsDeviceTest, OldSchemeRecordWithoutNodeIsNeverTakenForOpen) {
    // Kinds 3 and 4 would read as open counts; without a node they are just unusable.
    char buffer[8];
    for (uint32_t kind : {3u, 4u}) {
        for (uint32_t version : {1u, 2u}) {
            SCOPED_TRACE(testing::Message() << "kind " << kind << " version " << version);
            pps_device device = locator(kind, version);
            clear_log();
            EXPECT_EQ(pps_device_open(&device), pps_failed);
            // A failed open must not raise the kind, or 3 would become 4 and look like one more
            // open.
            EXPECT_EQ(device.kind, kind);
            // Closing is accepted although nothing is open, just as for a closed current record.
            EXPECT_EQ(pps_device_close(&device), pps_ok);
            EXPECT_EQ(pps_probe(&device), pps_failed);
            EXPECT_EQ(pps_read(&device, 6, 1, 1, buffer, sizeof buffer, nullptr), pps_failed);
            EXPECT_EQ(pps_delete(&device, 6, 1, 1), pps_failed);
            EXPECT_TRUE(store_requests().empty());
        }
    }
}

// Fixture for PCI locators, which are resolved against the table that pcidev_scan fills instead of
// through a node.
class PpsPciTest : public PpsTest {
  protected:
    // The order matters: the base class starts the nodes, the scan then reads them, and the log is
    // cleared last so that the scan's own calls are not counted. A failed scan is a fatal failure,
    // so gtest skips the test body.
    void SetUp() override {
        PpsTest::SetUp();
        ASSERT_EQ(pcidev_scan(0), 0);  // while the driver answers
        clear_log();
    }
};

// While the driver answers, a PCI locator is refused with pps_driver_state and the record stays
// closed. The same record opens once the driver is off, using the table scanned in SetUp.
TEST_F(PpsPciTest, PciLocatorsOpenFromTheTableOnlyWithoutDriver) {
    pps_device text = locator(pps_kind_pci_text);
    text.pci_address = "0000:03:00.0";  // node 2 sits on bus 3
    EXPECT_EQ(pps_device_open(&text), pps_driver_state);
    EXPECT_EQ(text.open_count, 0);

    driver_off();
    ASSERT_EQ(pps_device_open(&text), pps_ok);
    EXPECT_EQ(text.open_count, 1);
    EXPECT_TRUE(pps_device_is_pci(&text));
    ASSERT_NE(text.pci_entry, nullptr);
    // Pointers are compared: the record refers to the table's own entry, not to a copy.
    // 0000:03:00.0 splits into domain 0, bus 3, device 0 and function 0.
    EXPECT_EQ(text.pci_entry, pcidev_find(0, 3, 0, 0));
    // The open also writes the parsed numbers into the record. Unary plus promotes a narrow
    // integer to int, so a failure prints a number and not a character.
    EXPECT_EQ(+text.pci_bus, 3);
    EXPECT_EQ(text.node, nullptr);
    EXPECT_EQ(pps_device_close(&text), pps_ok);
    EXPECT_EQ(text.pci_entry, nullptr);

    // Domain, device and function stay 0 from the initialisation in locator, so bus 2 alone picks
    // the entry.
    pps_device numbers = locator(pps_kind_pci_numbers);
    numbers.pci_bus = 2;
    EXPECT_EQ(pps_device_open(&numbers), pps_ok);
    EXPECT_EQ(numbers.pci_entry, pcidev_find(0, 2, 0, 0));
    EXPECT_EQ(pps_device_close(&numbers), pps_ok);

    // An address without its function, a well-formed one with no device behind it, and text that
    // is no address all give the same result.
    for (const char *address : {"03:00", "0000:09:00.0", "zz"}) {
        SCOPED_TRACE(address);
        pps_device bad = locator(pps_kind_pci_text);
        bad.pci_address = address;
        EXPECT_EQ(pps_device_open(&bad), pps_open_failed);
    }
    pps_device no_text = locator(pps_kind_pci_text);
    EXPECT_EQ(pps_device_open(&no_text), pps_open_failed);
}

// Ten operations with both PCI kinds, on closed records and with the driver answering. Opening
// such a record now would give pps_driver_state, so getting pps_pci_locator shows that the kind is
// checked before any open is tried.
TEST_F(PpsPciTest, StoreOperationsRefusePciLocatorsAndSendNothing) {
    pps_info info{};
    info.version = pps_own_version;
    pps_control_args control{};
    control.version = pps_own_version;
    char buffer[8];
    pps_iterator *iterator = nullptr;
    pps_entry_info entry{};
    unsigned char uuid[16] = {};
    uint16_t number = 0;
    pps_query_block block{};
    const std::function<pps_result(pps_device *)> operations[] = {
        [](pps_device *d) { return pps_probe(d); },
        [&](pps_device *d) { return pps_get_info(d, &info); },
        [&](pps_device *d) { return pps_read(d, 6, 1, 1, buffer, sizeof buffer, nullptr); },
        [](pps_device *d) { return pps_write(d, 6, 1, 1, "x", 1); },
        [](pps_device *d) { return pps_delete(d, 6, 1, 1); },
        [&](pps_device *d) { return pps_iterate_first(d, 0, 0, &iterator, &entry); },
        [&](pps_device *d) { return pps_query(d, &block); },
        [&](pps_device *d) { return pps_query_uuid_of_number(d, 1, uuid); },
        [&](pps_device *d) { return pps_query_number_of_uuid(d, uuid, &number); },
        [&](pps_device *d) { return pps_control(d, &control); },
    };
    for (uint32_t kind : {3u, 4u}) {
        int operation = 0;
        for (const auto &run : operations) {
            SCOPED_TRACE(testing::Message() << "kind " << kind << ", operation " << operation++);
            pps_device device = locator(kind);
            device.pci_address = "0000:03:00.0";
            clear_log();
            EXPECT_EQ(run(&device), pps_pci_locator);
            EXPECT_TRUE(store_requests().empty());
            EXPECT_EQ(device.open_count, 0);
            pps_iterator_free(&iterator);
        }
    }
}

// Sets the fields by hand and opens nothing. A closed record is judged by its kind, and only in
// the current scheme: kinds 3 and 4 with version 1 or 2 are not PCI, nor is kind 3 with version 0.
// An open record is judged by pci_entry.
TEST_F(PpsDeviceTest, PciTestLooksAtTheKindWhenClosedAndTheEntryWhenOpen) {
    struct Case {
        pps_device device;
        bool pci;
    };
    pcidev_entry entry{};
    pps_device open_pci = locator(pps_kind_pci_numbers);
    open_pci.open_count = 1;
    open_pci.pci_entry = &entry;
    // Open, of a PCI kind, but with a null entry: the entry outweighs the kind, so the answer is
    // false.
    pps_device open_node = locator(pps_kind_pci_numbers);
    open_node.open_count = 1;
    const Case cases[] = {
        {locator(pps_kind_pci_numbers), true},
        {locator(pps_kind_pci_text), true},
        {locator(pps_kind_index), false},
        {locator(pps_kind_path), false},
        {locator(3, 1), false},
        {locator(4, 2), false},
        {locator(3, 0), false},
        {open_pci, true},
        {open_node, false},
    };
    int i = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(i++);
        EXPECT_EQ(pps_device_is_pci(&c.device), c.pci);
    }
}

// A copy carries over the version-independent locator fields that belong to the source's kind and
// resets the rest, including open state. The result is a closed record in the current scheme.
TEST_F(PpsDeviceTest, CopyTakesTheLocatorIntoACurrentSchemeRecord) {
    pps_device text = locator(pps_kind_pci_text);
    text.pci_address = "0000:03:00.0";
    text.pci_bus = 3;
    text.open_count = 1;
    pps_device destination = by_index(5);
    // Leftover data that the copy has to clear; the byte comparison below would show it.
    destination.reserved[0] = 0xaa;
    ASSERT_EQ(pps_device_copy(&destination, &text), pps_ok);
    pps_device expected{};
    expected.version = pps_own_version;
    expected.kind = pps_kind_pci_text;
    expected.pci_address = text.pci_address;
    // Comparing the whole record catches anything wrongly kept, such as the source's bus 3 and
    // open_count 1 or the destination's old index 5.
    EXPECT_EQ(std::memcmp(&destination, &expected, sizeof expected), 0);

    pps_device numbers = locator(pps_kind_pci_numbers);
    numbers.pci_domain = 1;
    numbers.pci_bus = 2;
    numbers.pci_device = 3;
    numbers.pci_function = 4;
    // Set although the kind is numeric, to show that the kind decides which fields are taken.
    numbers.pci_address = "ignored";
    ASSERT_EQ(pps_device_copy(&destination, &numbers), pps_ok);
    EXPECT_EQ(destination.pci_address, nullptr);
    // 1 + 2 + 3 + 4 = 10, so all four numbers have arrived.
    EXPECT_EQ(destination.pci_domain + destination.pci_bus + destination.pci_device +
                  destination.pci_function,
              10);

    pps_device old_index = by_index(7, 1);
    ASSERT_EQ(pps_device_copy(&destination, &old_index), pps_ok);
    EXPECT_EQ(destination.version, pps_own_version);
    EXPECT_EQ(destination.index, 7u);
    pps_device path = by_path("/dev/zcd1");
    ASSERT_EQ(pps_device_copy(&destination, &path), pps_ok);
    // The path pointer itself is copied, not the text, so the string must outlive both records.
    EXPECT_EQ(destination.path, path.path);
    // The index 7 left by the previous copy is gone.
    EXPECT_EQ(destination.index, 0u);

    // Kinds the copy cannot make sense of leave the destination as it was.
    pps_device open_old = by_path("/dev/zcd1", 1);
    // Opening turns this record's kind into an open count, so it no longer says what sort of
    // locator it is and cannot be copied.
    ASSERT_EQ(pps_device_open(&open_old), pps_ok);
    const pps_device refused[] = {locator(3, 1), locator(4, 2), locator(9), open_old};
    for (const pps_device &source : refused) {
        SCOPED_TRACE(source.kind);
        EXPECT_EQ(pps_device_copy(&destination, &source), pps_failed);
        // Still the path from the last copy that succeeded.
        EXPECT_EQ(destination.path, path.path);
    }
    // The array element is a plain copy holding the same node pointer, so just the original is
    // closed.
    EXPECT_EQ(pps_device_close(&open_old), pps_ok);
}

}  // namespace
