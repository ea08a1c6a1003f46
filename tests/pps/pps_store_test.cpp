// Store operations of the configuration store client against the simulated store: what each
// sends, byte for byte, how answers and errno values come back, and that the device is left
// as open as it was found.
#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "capture.hpp"
#include "pps_sim.hpp"
#include "qim/driver/uzcd_request_table.hpp"

namespace {

using namespace pps_test;

// Runs the store operations on node 3 and checks the result, the bytes of the logged request and
// whether the device is as open as before. Entries and limits are put into the simulated store as
// JSON, and errors are scripted with answer or fail, in each case before the call that should meet
// them. The operations open and close a closed record by themselves, so most tests hand over
// device_ without opening it. The message below is what the client prints on stderr for an errno
// it cannot map.
constexpr const char *unmapped_message = "Error: IOCTL Error 5 not mapped to PPS SDK result.\n";

// Each test gets its own device_, closed and naming node 3 by path.
class PpsStoreTest : public PpsTest {
  protected:
    void SetUp() override {
        PpsTest::SetUp();
        device_ = by_path("/dev/zcd3");
    }
    // Stores one entry in the simulated store of node 3.
    void put_entry(uint32_t type, uint32_t first, uint32_t second, const std::string &data) {
        std::string bytes;
        // Going through unsigned char keeps bytes above 127 positive in the decimal list.
        for (unsigned char c : data) {
            bytes += (bytes.empty() ? "" : ",") + std::to_string(c);
        }
        std::string list = get_json("nodes.3.card.pps.entries");
        // For type 6, ids 1 and 1 and data "x" the row is
        // {"type":6,"first_id":1,"second_id":1,"data":[120]}.
        std::string row = "{\"type\":" + std::to_string(type) +
                          ",\"first_id\":" + std::to_string(first) +
                          ",\"second_id\":" + std::to_string(second) + ",\"data\":[" + bytes + "]}";
        // Appends by editing the text: the list is cut at its last bracket, then the row and a new
        // bracket follow, so [A] becomes [A,B]. With no list yet, the row starts one.
        set_json("nodes.3.card.pps.entries",
                 list.empty() || list == "null"
                     ? "[" + row + "]"
                     : list.substr(0, list.rfind(']')) + "," + row + "]");
    }
    pps_device device_{};
};

// Every pointer is null and every key 0, so a check of the arguments made first would show up as
// another result. pps_probe is not in the list because it makes no driver check.
TEST_F(PpsStoreTest, WithoutTheDriverEveryOperationGives7BeforeLookingAtArguments) {
    driver_off();
    const std::function<pps_result()> operations[] = {
        [] { return pps_get_info(nullptr, nullptr); },
        [] { return pps_read(nullptr, 0, 0, 0, nullptr, 0, nullptr); },
        [] { return pps_write(nullptr, 0, 0, 0, nullptr, 0); },
        [] { return pps_delete(nullptr, 0, 0, 0); },
        [] { return pps_iterate_first(nullptr, 0, 0, nullptr, nullptr); },
        [] { return pps_iterate_next(nullptr, nullptr); },
        [] { return pps_query(nullptr, nullptr); },
        [] { return pps_query_uuid_of_number(nullptr, 0, nullptr); },
        [] { return pps_query_number_of_uuid(nullptr, nullptr, nullptr); },
        [] { return pps_query_number_for_uuid(nullptr, nullptr, nullptr); },
        [] { return pps_query_number(nullptr, 0); },
        [] { return pps_control(nullptr, nullptr); },
    };
    int i = 0;
    for (const auto &run : operations) {
        SCOPED_TRACE(i++);
        EXPECT_EQ(run(), pps_driver_state);
    }
    EXPECT_TRUE(store_requests().empty());
}

// The result follows errno alone, so even a request answered with -1 comes back as pps_ok if errno
// is 0. EFBIG and ENOSPC share pps_too_small.
TEST_F(PpsStoreTest, ErrnoOfAFailedRequestMapsToItsResult) {
    struct Case {
        int error;
        pps_result result;
    };
    const Case cases[] = {
        {0, pps_ok},
        {ENOENT, pps_not_found},
        {ENXIO, pps_no_device},
        {ENOMEM, pps_no_memory},
        {ENODEV, pps_open_failed},
        {EINVAL, pps_invalid_argument},
        {EFBIG, pps_too_small},
        {ENOSPC, pps_too_small},
        {EIO, pps_failed},
    };
    put_entry(6, 1, 1, "x");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.error);
        // A failure that leaves errno 0 has to be scripted as an answer of -1.
        answer(3, uzcd_code::pps_delete, 0, {}, c.error, 1, -1);
        zarn::test::stream_capture err(stderr);
        EXPECT_EQ(pps_delete(&device_, 6, 1, 1), c.result);
        // EIO is errno 5, the number in the message; the mapped values must print nothing.
        EXPECT_EQ(err.finish(), c.error == EIO ? unmapped_message : "");
    }
    EXPECT_EQ(pps_result_from_errno(0), pps_ok);
}

// The probe's map differs from the general one: ENODEV gives pps_failed here but pps_open_failed
// elsewhere, and EIO prints no message.
TEST_F(PpsStoreTest, ProbeAnswersByItsOwnMapAndNeedsNoDriverCheck) {
    struct Case {
        int error;
        pps_result result;
    };
    const Case cases[] = {
        {0, pps_ok},       {ENOENT, pps_probe_no_store}, {ENXIO, pps_probe_no_device},
        {EIO, pps_failed}, {ENODEV, pps_failed},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.error);
        // The simulated store fails its information request with this errno; 0 lets it answer
        // normally.
        set_json("nodes.3.card.pps.missing", std::to_string(c.error));
        clear_log();
        zarn::test::stream_capture err(stderr);
        EXPECT_EQ(pps_probe(&device_), c.result);
        EXPECT_EQ(err.finish(), "");
        // One information request is the whole probe.
        ASSERT_EQ(store_requests().size(), 1u);
        EXPECT_EQ(store_requests()[0].code, uzcd_code::pps_info);
        // The probe opens only the device's own node: no driver check on others.
        EXPECT_EQ(node_events(ZCDSIM_OP_OPEN, 0), 0);
        EXPECT_EQ(device_.node, nullptr);
    }
    driver_off();
    // With no driver check, the probe reports pps_open_failed where the other operations give
    // pps_driver_state.
    EXPECT_EQ(pps_probe(&device_), pps_open_failed);
}

// Words 0, 2 and 4 are passed through, words 1 and 3 are multiplied, and fixed is a constant that
// does not come from the driver. With the values below the product is 11 * 13 = 143. The caller's
// version, 9, is kept.
TEST_F(PpsStoreTest, InformationComesFromTheDriverWordsAndFailureClosesAgain) {
    set_json("nodes.3.card.pps.info", "[10, 11, 12, 13, 14, 15]");
    pps_info info{};
    info.version = 9;
    ASSERT_EQ(pps_get_info(&device_, &info), pps_ok);
    const uint32_t got[] = {info.version, info.word0, info.word2,
                            info.word4,   info.fixed, info.word1_times_word3};
    const uint32_t expected[] = {9, 10, 12, 14, 524288, 143};
    EXPECT_EQ(std::memcmp(got, expected, sizeof got), 0);
    EXPECT_EQ(device_.open_count, 0);
    EXPECT_EQ(node_events(ZCDSIM_OP_CLOSE, 3), 1);

    set_json("nodes.3.card.pps.info", "[0, 65536, 0, 65537, 0, 0]");
    ASSERT_EQ(pps_get_info(&device_, &info), pps_ok);
    // 65536 * 65537 is 4294967296 + 65536, and the first term is 2^32, which drops out.
    EXPECT_EQ(info.word1_times_word3, 65536u);  // modulo 2^32

    // Failed, on a closed and on an already open record: the open count is back as it was.
    for (int opened : {0, 1}) {
        SCOPED_TRACE(opened);
        if (opened) {
            ASSERT_EQ(pps_device_open(&device_), pps_ok);
        }
        fail(3, uzcd_code::pps_info, ENXIO);
        clear_log();
        // A copy taken before the call, to show that a failure writes nothing into the caller's
        // structure.
        pps_info untouched = info;
        EXPECT_EQ(pps_get_info(&device_, &info), pps_no_device);
        EXPECT_EQ(std::memcmp(&info, &untouched, sizeof info), 0);
        EXPECT_EQ(device_.open_count, opened);
        // The operation closes the node only if it opened it: one close for the closed record,
        // none for the open one.
        EXPECT_EQ(node_events(ZCDSIM_OP_CLOSE, 3), opened ? 0 : 1);
    }
    // The second round left the record open, so it is closed before the last check.
    EXPECT_EQ(pps_device_close(&device_), pps_ok);
    EXPECT_EQ(pps_get_info(&device_, nullptr), pps_invalid_argument);
}

// Types 6 to 65530 are accepted, and 0xFFFF is refused for either id. Type is checked first, then
// the first id, then the second, as the rows with several bad values show. A second id of 0 stops
// write and read, but delete still sends its request.
TEST_F(PpsStoreTest, KeysAreCheckedBeforeAnythingIsSent) {
    struct Case {
        uint16_t type, first, second;
        pps_result read_write;
        pps_result del;
        size_t sent;  // store requests of write, read and delete together
    };
    const Case cases[] = {
        {5, 1, 1, pps_bad_type, pps_bad_type, 0},
        {65531, 1, 1, pps_bad_type, pps_bad_type, 0},
        {6, 1, 1, pps_ok, pps_ok, 3},
        {65530, 1, 1, pps_ok, pps_ok, 3},
        {6, 0xFFFF, 1, pps_bad_first_id, pps_bad_first_id, 0},
        {6, 1, 0xFFFF, pps_bad_second_id, pps_bad_second_id, 0},
        {5, 0xFFFF, 0xFFFF, pps_bad_type, pps_bad_type, 0},
        {6, 0xFFFF, 0xFFFF, pps_bad_first_id, pps_bad_first_id, 0},
        {6, 1, 0, pps_invalid_argument, pps_not_found, 1},  // delete sends, finds nothing
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << "/" << c.first << "/" << c.second);
        clear_log();
        char buffer[4] = {};
        uint32_t length = 0;
        EXPECT_EQ(pps_write(&device_, c.type, c.first, c.second, "abc", 3), c.read_write);
        EXPECT_EQ(pps_read(&device_, c.type, c.first, c.second, buffer, sizeof buffer, &length),
                  c.read_write);
        // Delete comes last and removes what the write stored, so each row starts with its key
        // free.
        EXPECT_EQ(pps_delete(&device_, c.type, c.first, c.second), c.del);
        EXPECT_EQ(store_requests().size(), c.sent);
        // The buffer is zeroed and one byte longer than the data, so it ends in a zero after a
        // read and stays empty after a refusal.
        EXPECT_EQ(std::string(buffer), c.read_write == pps_ok ? "abc" : "");
    }
}

// The request is a 16-byte header followed by the data. The type is at offset 0, the first id at
// 2, two zero bytes at 4, the second id at 6, a size of at least the data length at 8 and the data
// length at 12. Numbers are little-endian, so 0x1234 goes out as 34 12.
TEST_F(PpsStoreTest, WriteSendsTheHeaderAndTheData) {
    ASSERT_EQ(pps_write(&device_, 0x1234, 5, 7, "abc", 3), pps_ok);
    const std::vector<Call> sent = store_requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].code, uzcd_code::pps_write);
    const std::vector<uint8_t> &in = sent[0].in;
    // 16 header bytes plus 3 of data; a shorter request must stop the test here, before the
    // iterators below run past its end.
    ASSERT_GE(in.size(), 19u);
    EXPECT_EQ(std::vector<uint8_t>(in.begin(), in.begin() + 8),
              (std::vector<uint8_t>{0x34, 0x12, 0x05, 0x00, 0x00, 0x00, 0x07, 0x00}));
    EXPECT_GE(u32_at(in, 8), 3u);
    EXPECT_EQ(u32_at(in, 12), 3u);
    EXPECT_EQ(std::string(in.begin() + 16, in.begin() + 19), "abc");
    EXPECT_EQ(device_.open_count, 0);

    clear_log();
    // Empty data and a null pointer are refused before anything is sent.
    EXPECT_EQ(pps_write(&device_, 6, 1, 1, "abc", 0), pps_invalid_argument);
    EXPECT_EQ(pps_write(&device_, 6, 1, 1, nullptr, 3), pps_invalid_argument);
    EXPECT_TRUE(store_requests().empty());
}

TEST_F(PpsStoreTest, WrittenEntriesAreReadBackReplacedAndDeleted) {
    const std::string twenty = "0123456789abcdefghij";
    ASSERT_EQ(pps_write(&device_, 9, 2, 3, twenty.data(), 20), pps_ok);
    char buffer[32] = {};
    uint32_t length = 0;
    ASSERT_EQ(pps_read(&device_, 9, 2, 3, buffer, sizeof buffer, &length), pps_ok);
    EXPECT_EQ(length, 20u);
    EXPECT_EQ(std::string(buffer, 20), twenty);
    // The byte after the entry is still 0, so the read wrote no more than the entry's 20 bytes.
    EXPECT_EQ(buffer[20], 0);

    ASSERT_EQ(pps_write(&device_, 9, 2, 3, "new", 3), pps_ok);
    ASSERT_EQ(pps_read(&device_, 9, 2, 3, buffer, sizeof buffer, &length), pps_ok);
    EXPECT_EQ(length, 3u);
    // Compared by length, as the buffer was not cleared after the longer read.
    EXPECT_EQ(std::string(buffer, 3), "new");
    // The length pointer may be null if the caller does not need it.
    ASSERT_EQ(pps_read(&device_, 9, 2, 3, buffer, sizeof buffer, nullptr), pps_ok);

    EXPECT_EQ(pps_delete(&device_, 9, 2, 3), pps_ok);
    EXPECT_EQ(pps_read(&device_, 9, 2, 3, buffer, sizeof buffer, &length), pps_not_found);
    EXPECT_EQ(pps_delete(&device_, 9, 2, 3), pps_not_found);
    EXPECT_EQ(device_.open_count, 0);
    // Over all the calls, failed ones included, each open of the node was matched by a close.
    EXPECT_EQ(node_events(ZCDSIM_OP_OPEN, 3), node_events(ZCDSIM_OP_CLOSE, 3));

    clear_log();
    EXPECT_EQ(pps_read(&device_, 9, 2, 3, nullptr, 4, &length), pps_invalid_argument);
    EXPECT_EQ(pps_read(&device_, 9, 2, 3, buffer, 0, &length), pps_invalid_argument);
    EXPECT_TRUE(store_requests().empty());
}

// The simulated driver can signal an entry that is too long in two ways, and the caller must see
// the same outcome for both: pps_too_small, the needed length of 20 and an untouched buffer.
TEST_F(PpsStoreTest, ReadIntoASmallBufferReportsTheNeededLength) {
    put_entry(9, 2, 3, "0123456789abcdefghij");
    for (const char *mode : {"\"length\"", "\"efbig\""}) {
        SCOPED_TRACE(mode);
        set_json("nodes.3.card.pps.long_read", mode);
        clear_log();
        char buffer[8];
        std::memset(buffer, 'z', sizeof buffer);
        uint32_t length = 0;
        EXPECT_EQ(pps_read(&device_, 9, 2, 3, buffer, sizeof buffer, &length), pps_too_small);
        EXPECT_EQ(length, 20u);
        EXPECT_EQ(std::string(buffer, sizeof buffer), std::string(8, 'z'));
        const std::vector<Call> sent = store_requests();
        // The needed length comes from the one failed read; there is no second request to ask for
        // it.
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].code, uzcd_code::pps_read);
        EXPECT_EQ(u32_at(sent[0].in, 8), 8u);
        // The 16-byte header plus room for the caller's 8 bytes.
        EXPECT_EQ(sent[0].in.size(), 16u + 8u);
    }
}

// With the 16-byte header added, 0xFFFFFFF8 would wrap to 8 in 32 bits, a block smaller than the
// header. The call has to notice this and report pps_no_memory before it sends anything.
TEST_F(PpsStoreTest, ReadWithACapacityBeyondTheAddressSpaceRunsOutOfMemory) {
    if (sizeof(void *) != 4) {
        GTEST_SKIP() << "the size wraps only in 32-bit arithmetic";
    }
    put_entry(9, 2, 3, "abc");
    char buffer[4];
    uint32_t length = 0;
    EXPECT_EQ(pps_read(&device_, 9, 2, 3, buffer, 0xFFFFFFF8u, &length), pps_no_memory);
    EXPECT_TRUE(store_requests().empty());
    EXPECT_EQ(device_.open_count, 0);
}

TEST_F(PpsStoreTest, AFullStoreAndAFailingEntryGiveTheirResults) {
    set_json("nodes.3.card.pps.max_entries", "2");
    ASSERT_EQ(pps_write(&device_, 6, 1, 1, "a", 1), pps_ok);
    ASSERT_EQ(pps_write(&device_, 6, 1, 2, "b", 1), pps_ok);
    EXPECT_EQ(pps_write(&device_, 6, 1, 3, "c", 1), pps_too_small);
    EXPECT_EQ(pps_write(&device_, 6, 1, 2, "bb", 2), pps_ok);  // replacing needs no room

    // Raising the entry limit leaves the byte limit as the one that counts.
    set_json("nodes.3.card.pps.max_entries", "8");
    set_json("nodes.3.card.pps.max_bytes", "4");
    // The store holds "a" and "bb", 3 bytes. Two more would make 5, over the limit of 4; the
    // single byte on the next line just fits.
    EXPECT_EQ(pps_write(&device_, 6, 1, 3, "cc", 2), pps_too_small);
    EXPECT_EQ(pps_write(&device_, 6, 1, 3, "c", 1), pps_ok);

    // An entry the driver cannot read back whole (an I/O error) is no mapped result.
    fail(3, uzcd_code::pps_read, EIO);
    char buffer[4];
    uint32_t length = 0;
    zarn::test::stream_capture err(stderr);
    EXPECT_EQ(pps_read(&device_, 6, 1, 1, buffer, sizeof buffer, &length), pps_failed);
    EXPECT_EQ(err.finish(), unmapped_message);
    EXPECT_EQ(device_.open_count, 0);
}

// The record is opened before the log is cleared, so an open or close counted below would have
// come from the operations themselves.
TEST_F(PpsStoreTest, OperationsLeaveAnOpenDeviceOpenAndReportOpenFailures) {
    ASSERT_EQ(pps_device_open(&device_), pps_ok);
    clear_log();
    ASSERT_EQ(pps_write(&device_, 6, 1, 1, "a", 1), pps_ok);
    EXPECT_EQ(pps_delete(&device_, 6, 1, 1), pps_ok);
    EXPECT_EQ(device_.open_count, 1);
    EXPECT_EQ(node_events(ZCDSIM_OP_OPEN, 3) + node_events(ZCDSIM_OP_CLOSE, 3), 0);
    ASSERT_EQ(pps_device_close(&device_), pps_ok);

    clear_log();
    // Node 3 exists but refuses to open, while index 9 below names no node; each operation passes
    // on the result of the open.
    zcdsim_set_node_open_errno(3, EACCES);
    EXPECT_EQ(pps_write(&device_, 6, 1, 1, "a", 1), pps_permission_denied);
    pps_device missing = by_index(9);
    EXPECT_EQ(pps_delete(&missing, 6, 1, 1), pps_open_failed);
    EXPECT_TRUE(store_requests().empty());
}

// The request is 16 bytes: value8 at offset 0, seven zero bytes, value_a at 8 and value_b at 12,
// both little-endian. The structure's version is not part of it.
TEST_F(PpsStoreTest, ControlCarriesTheCallersValues) {
    pps_control_args control{};
    control.version = 1;
    control.value8 = 0x5a;
    control.value_a = 0x01020304;
    control.value_b = 0xa0b0c0d0;
    ASSERT_EQ(pps_control(&device_, &control), pps_ok);
    const std::vector<Call> sent = store_requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].in, (std::vector<uint8_t>{0x5a, 0, 0, 0, 0, 0, 0, 0, 0x04, 0x03, 0x02, 0x01,
                                                0xd0, 0xc0, 0xb0, 0xa0}));
    EXPECT_EQ(get_json("nodes.3.card.pps.control.value_b"), std::to_string(0xa0b0c0d0u));
    EXPECT_EQ(pps_control(&device_, nullptr), pps_invalid_argument);
}

// The request carries its kind at offset 0, the number at 2 and the uuid at 8. Kind 1 asks for the
// uuid of a number, 2 and 3 for the number of a uuid, and 4 whether a number is known.
TEST_F(PpsStoreTest, QueriesTranslateBetweenNumbersAndUuids) {
    unsigned char known[16];
    std::string bytes;
    for (int i = 0; i < 16; ++i) {
        known[i] = static_cast<unsigned char>(0x10 + i);
        bytes += (i ? "," : "") + std::to_string(known[i]);
    }
    set_json("nodes.3.card.pps.uuids", "[{\"number\": 5, \"uuid\": [" + bytes + "]}]");

    uint16_t number = 0;
    ASSERT_EQ(pps_query_number_of_uuid(&device_, known, &number), pps_ok);
    EXPECT_EQ(number, 5);
    std::vector<Call> sent = store_requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(u16_at(sent[0].in, 0), 2);
    EXPECT_EQ(std::memcmp(sent[0].in.data() + 8, known, 16), 0);
    // The answer comes back in the same block, with the number in the field that the request left
    // open.
    EXPECT_EQ(u16_at(sent[0].out, 2), 5);

    number = 0;
    ASSERT_EQ(pps_query_number_for_uuid(&device_, known, &number), pps_ok);
    EXPECT_EQ(number, 5);
    // The log still holds the earlier request, so the newest one is taken from the end.
    EXPECT_EQ(u16_at(store_requests().back().in, 0), 3);

    unsigned char uuid[16] = {};
    clear_log();
    ASSERT_EQ(pps_query_uuid_of_number(&device_, 5, uuid), pps_ok);
    EXPECT_EQ(std::memcmp(uuid, known, 16), 0);
    sent = store_requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(u16_at(sent[0].in, 0), 1);
    EXPECT_EQ(u16_at(sent[0].in, 2), 5);

    // Failed queries leave the caller's values alone.
    unsigned char kept[16];
    // Filled with a marker to show that a failed lookup does not touch the output; the same bytes
    // then serve as a uuid the store does not know.
    std::memset(kept, 0xee, sizeof kept);
    EXPECT_EQ(pps_query_uuid_of_number(&device_, 6, kept), pps_not_found);
    EXPECT_EQ(kept[0], 0xee);
    EXPECT_EQ(kept[15], 0xee);
    number = 77;
    EXPECT_EQ(pps_query_number_of_uuid(&device_, kept, &number), pps_not_found);
    EXPECT_EQ(number, 77);

    // Nothing is returned but the result: pps_ok for a known number, pps_not_found otherwise.
    EXPECT_EQ(pps_query_number(&device_, 5), pps_ok);
    EXPECT_EQ(pps_query_number(&device_, 6), pps_not_found);
    EXPECT_EQ(u16_at(store_requests().back().in, 0), 4);

    pps_query_block block{};
    // A kind other than the four used above is refused as an invalid argument.
    block.kind = 9;
    EXPECT_EQ(pps_query(&device_, &block), pps_invalid_argument);
    EXPECT_EQ(pps_query(&device_, nullptr), pps_invalid_argument);
    EXPECT_EQ(pps_query_uuid_of_number(&device_, 5, nullptr), pps_invalid_argument);
    EXPECT_EQ(device_.open_count, 0);
}

}  // namespace
