// The event log against the simulated driver: the grow-and-retry fetch, the compatibility
// check's questions to the card, and the injection functions as the driver decodes them
// back into the card's log.
#include <gtest/gtest.h>
#include <tinyxml.h>
#include <zcdsim/control.h>
#include <zcdsim_fixture.hpp>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "capture.hpp"
#include "log_builder.hpp"
#include "qim/driver/mel_playback.hpp"
#include "qim/driver/uzcd.hpp"
#include "qim/driver/uzcd_requests.hpp"

namespace {

using mel_test::hex;
using mel_test::log_builder;

// Tests arrange the card's state with card(), act through the open descriptor from fd(), and then
// check one of two sides: what the card now holds, through card_json(), or which requests went
// out, through sent().
class MelSim : public zcdsim::test::SimTest {
  protected:
    void SetUp() override {
        SimTest::SetUp();
        node_ = uzcd_open("/dev/zcd0");
        ASSERT_NE(node_, nullptr);
        // Requests made while opening the node must not count, because tests compare the exact
        // number of calls sent() returns.
        clear_log();
    }
    // GoogleTest runs this even after a fatal failure in SetUp, so node_ may still be null. The
    // node is closed first, before the base class takes down its own part.
    void TearDown() override {
        if (node_ != nullptr) {
            uzcd_close(node_);
        }
        SimTest::TearDown();
    }
    int fd() const { return node_->fd; }

    // The value is JSON, so a string must bring its own quotes, as the callers do around hex(log).
    // A failing ASSERT returns from this helper and not from the calling test, which then carries
    // on with the failure recorded.
    static void card(const char *key, const std::string &json) {
        ASSERT_EQ(zcdsim_set_json((std::string("nodes.0.card.") + key).c_str(), json.c_str()), 0);
    }
    // Strings come back as JSON with their quotes, so a stored value differs from the empty result
    // of a failed lookup. Tests use that empty result to show that a key was not written.
    static std::string card_json(const char *key) {
        std::vector<char> buf(1 << 20);
        if (zcdsim_get_json((std::string("nodes.0.card.") + key).c_str(), buf.data(), buf.size()) !=
            0) {
            return "";
        }
        return buf.data();
    }
    // Keeps the order of the record, so an index counts requests of one code: sent(query)[1] is
    // the second attempt at fetching the log, whatever other requests came between.
    std::vector<zcdsim::test::Call> sent(uint32_t code) const {
        std::vector<zcdsim::test::Call> out;
        for (auto &c : calls()) {
            if (c.code == code) {
                out.push_back(c);
            }
        }
        return out;
    }

    uzcd_device *node_ = nullptr;
};

constexpr uint32_t query = 0xc008680e, add_event = 0x43f86804;

// Reads the leading size field of a request or a log in host byte order. Fewer than four bytes
// leave the upper part zero, and an empty vector gives 0.
uint32_t word0(const std::vector<uint8_t> &bytes) {
    uint32_t v = 0;
    std::memcpy(&v, bytes.data(), bytes.size() < 4 ? bytes.size() : 4);
    return v;
}

TEST_F(MelSim, FetchLearnsTheSizeAndThenReadsTheWholeLog) {
    // A header of 165 bytes and two bare entities of 4 bytes make 173. The first query offers 8
    // bytes and fails with EOVERFLOW, and the second must then ask for exactly 173.
    const std::vector<uint8_t> log = log_builder().entity(0, 4).entity(2, 4).bytes();
    card("mel_log", "\"" + hex(log) + "\"");
    mel_log *fetched = uzcd_mel_get_log(fd());
    ASSERT_NE(fetched, nullptr);
    EXPECT_EQ(fetched->bytes, log);
    mel_free_log(fetched);
    const auto queries = sent(query);
    ASSERT_EQ(queries.size(), 2u);
    EXPECT_EQ(queries[0].in.size(), 8u);
    EXPECT_EQ(word0(queries[0].in), 8u);
    EXPECT_EQ(queries[0].err, EOVERFLOW);
    EXPECT_EQ(word0(queries[1].in), log.size());
    EXPECT_EQ(queries[1].result, 0);
}

TEST_F(MelSim, LogThatGrowsBetweenRequestsIsAskedForAgain) {
    zcdsim_fault grow = zcdsim_fault_errno(0, query, EOVERFLOW);
    // The first query reaches the simulated driver and learns the real size, 165. The fault then
    // hits the second query and reports 200, as if events had been added in between, so a third
    // query with 200 has to follow.
    grow.skip = 1;
    const std::vector<uint8_t> bigger = {200, 0, 0, 0};
    grow.answer = bigger.data();
    grow.answer_len = bigger.size();
    ASSERT_EQ(zcdsim_add_fault(&grow), 0);
    mel_log *fetched = uzcd_mel_get_log(fd());
    ASSERT_NE(fetched, nullptr);
    EXPECT_EQ(fetched->bytes.size(), 200u) << "the buffer the driver asked for";
    // The log itself did not grow, so its own size field still says 165 inside the 200-byte
    // buffer. Readers have to go by that field and not by the length of the buffer.
    EXPECT_EQ(word0(fetched->bytes), 165u);
    mel_free_log(fetched);
    const auto queries = sent(query);
    ASSERT_EQ(queries.size(), 3u);
    EXPECT_EQ(word0(queries[2].in), 200u);
}

TEST_F(MelSim, FailureWithoutALargerSizeGivesNoLog) {
    // A retry makes sense only when the driver names a size above the 8 bytes already offered. An
    // answer of 8, or none at all, must end the fetch after one query; otherwise it could repeat
    // the same request without end.
    const struct {
        const char *name;
        std::vector<uint8_t> answer;
        int err;
    } cases[] = {{"size 8", {8, 0, 0, 0}, EIO}, {"no size", {}, EPERM}};
    for (const auto &c : cases) {
        clear_log();
        answer(0, query, 0, c.answer, c.err, 1);
        zarn::test::stream_capture err(stderr);
        // Cleared so that the value checked below comes from this fetch, which has to leave the
        // driver's error in errno even after printing its message.
        errno = 0;
        EXPECT_EQ(uzcd_mel_get_log(fd()), nullptr) << c.name;
        EXPECT_EQ(errno, c.err) << c.name;
        EXPECT_EQ(err.finish(), "unexpected TRELVAN_IOCTL_QUERY_MEL result -1 (" +
                                    std::to_string(c.err) + ").\n");
        EXPECT_EQ(sent(query).size(), 1u) << c.name;
    }
}

TEST_F(MelSim, DefaultLogIsAVersion3Header) {
    // No mel_log was set on the card, so this is the log the simulated driver makes up by itself:
    // a bare header, whose total size is its own 165 bytes.
    mel_log *fetched = uzcd_mel_get_log(fd());
    ASSERT_NE(fetched, nullptr);
    const mel_log_header header = mel_read_header(fetched->bytes.data(), fetched->bytes.size());
    EXPECT_EQ(header.total_size, 165u);
    EXPECT_EQ(header.version, 3u);
    EXPECT_STREQ(header.serial, "KV1411Z0101");
    mel_free_log(fetched);
}

TEST_F(MelSim, CompatibilityCheck) {
    // An attribute missing from the XML is not compared, which is why the first row passes. The
    // block counts are compared in 16 bits: 65541 is 65536 + 5, so a log with 5 blocks matches,
    // and the mismatch message also gives the card's count as 5. A value that is not a number
    // returns -22, apart from the -9 of a real mismatch.
    const struct {
        const char *name;
        const char *attributes;
        uint32_t card_blocks;
        int result;
        const char *line;
    } cases[] = {
        {"no attributes", "", 2760, 0, ""},
        {"version 3 and own serial", " version=\"3\" serial=\"KV1411Z0101\"", 2760, 0, ""},
        {"version 4", " version=\"4\"", 2760, -9,
         "This Media Event Log has version 4; this tool supports version 3 or less.\n"},
        {"another serial", " serial=\"A1\"", 2760, -9,
         "This Media Event Log was retrieved from the card with serial number A1; the selected "
         "card has serial number KV1411Z0101.\n"},
        {"blocks compared in 16 bits", " blocks=\"5\"", 65541, 0, ""},
        {"blocks differ", " blocks=\"6\"", 65541, -9,
         "This Media Event Log was retrieved from a card with 6 erase blocks; the selected card "
         "has 5 erase blocks.\n"},
        {"pads differ", " pads=\"3\"", 2760, -9,
         "This Media Event Log was retrieved from a card with 3 pads; the selected card has 25 "
         "pads.\n"},
        {"malformed planes", " planes=\"x\"", 2760, -22,
         "Malformed 'planes' attribute 'x' in uzcd_mel_compatability_check.\n"},
    };
    for (const auto &c : cases) {
        card("channel_info", "{\"erase_blocks\": " + std::to_string(c.card_blocks) + "}");
        const std::string xml = std::string("<media_event_log") + c.attributes + "/>";
        TiXmlDocument document;
        document.Parse(xml.c_str());
        zarn::test::stream_capture err(stderr);
        EXPECT_EQ(uzcd_mel_compatability_check(fd(), mel_find_root(&document)), c.result) << c.name;
        EXPECT_EQ(err.finish(), c.line) << c.name;
    }
}

TEST_F(MelSim, CompatibilityCheckCannotAskTheCard) {
    const struct {
        uint32_t code;
        const char *line;
    } cases[] = {
        {0xc388681b,
         "Unable to retrieve serial number from device in "
         "uzcd_mel_compatability_check.\n"},
        {0xc0f06801, "Unable to determine channel geometry in uzcd_mel_compatability_check.\n"},
    };
    // The log names a serial number and no geometry, yet a failed geometry request still fails the
    // check. A request that fails gives -1, so callers can tell it from the -9 of a mismatch and
    // the -22 of unusable XML.
    TiXmlDocument document;
    document.Parse("<media_event_log serial=\"KV1411Z0101\"/>");
    for (const auto &c : cases) {
        fail(0, c.code, EIO);
        zarn::test::stream_capture err(stderr);
        EXPECT_EQ(uzcd_mel_compatability_check(fd(), mel_find_root(&document)), -1);
        EXPECT_EQ(err.finish(), c.line);
    }
    zarn::test::stream_capture err(stderr);
    EXPECT_EQ(uzcd_mel_compatability_check(fd(), nullptr), -22);
    EXPECT_EQ(err.finish(), "No root element in uzcd_mel_compatability_check.\n");
}

TEST_F(MelSim, InjectedEventsBecomeEntitiesOfTheCardLog) {
    uint8_t counts[480] = {};
    // The index is the chip and the value its count, so one entry is expected: chip 2, PEB 0,
    // count 9. Chips with a zero count are left out. The LEB 0x10011 is stored in 16 bits as 0x11.
    counts[2] = 9;
    // These become three info entities after the event, of kinds 1, 2 and 3 with the values 5, 6
    // and 7. The true flag in the call below adds a fourth, of kind 4, which has no payload.
    const mel_event_info info{5, 6, 7};
    ASSERT_EQ(uzcd_mel_add_ecc_correction(fd(), 0x10011, counts, &info, true), 0);
    uint32_t map[15] = {};
    map[1] = 1u;  // chip 32
    ASSERT_EQ(uzcd_mel_add_program_failure(fd(), 4, map, nullptr, false), 0);
    uint16_t pebs[480];
    // 0xFFFF marks a chip without a failed block, so just chip 7 with PEB 70 is logged. The tool
    // name is cut to the 8 characters its field holds.
    std::fill(std::begin(pebs), std::end(pebs), uint16_t{0xFFFF});
    pebs[7] = 70;
    ASSERT_EQ(uzcd_mel_add_retirement(fd(), "ABCDEFGHIJ", "r", 3, pebs, nullptr, false), 0);
    // The three numbers leave no trace in the decoded entity, which is bare apart from the
    // injected mark. They are why the raw record of this call is looked up at the end.
    ASSERT_EQ(uzcd_mel_add_init_failure(fd(), 1, 2, 3, nullptr, true), 0);
    // Only the low 32 bits of the time reach the log: 0x100000005 is stored as 5, followed by a
    // zero word.
    ASSERT_EQ(uzcd_mel_add_fpga_upset(fd(), 0x1'0000'0005ull, 1, 2, 3), 0);
    uzcd_channel channel{node_, 0, {}, {}};
    // The map still holds chip 32 from the program failure, so that bit is cleared before bit 5 of
    // word 0 selects chip 5. The block number 12 ends up as both the LEB and the PEB of the entry.
    map[1] = 0;
    map[0] = 1u << 5;
    ASSERT_EQ(uzcd_mel_add_retirement_by_map(&channel, "t", "why", 12, map, nullptr, false), 0);

    // One header followed by the entities of the six calls in call order, so an entity that is
    // missing, extra or misplaced breaks the comparison.
    const std::vector<uint8_t> expected = log_builder(3, "KV1411Z0101")
                                              .at(4, 25, 4)
                                              .entity(0, 1)
                                              .u16(0x11)
                                              .u32(1)
                                              .u16(2)
                                              .u16(0)
                                              .u32(9)
                                              .entity(2, 1)
                                              .u64(5)
                                              .entity(2, 2)
                                              .u64(6)
                                              .entity(2, 3)
                                              .u64(7)
                                              .entity(2, 4)
                                              .entity(0, 3)
                                              .u16(4)
                                              .u32(1)
                                              .u16(32)
                                              .u16(0)
                                              .entity(0, 5)
                                              .u16(3)
                                              .text8("ABCDEFGH")
                                              .text8("r")
                                              .u32(1)
                                              .u16(7)
                                              .u16(70)
                                              .entity(0, 4)
                                              .entity(2, 4)
                                              .entity(0, 6)
                                              .u32(5)
                                              .u32(0)
                                              .u32(1)
                                              .u32(2)
                                              .u32(3)
                                              .entity(0, 5)
                                              .u16(12)
                                              .text8("t")
                                              .text8("why")
                                              .u32(1)
                                              .u16(5)
                                              .u16(12)
                                              .bytes();
    EXPECT_EQ(card_json("mel_log"), "\"" + hex(expected) + "\"");
    EXPECT_EQ(sent(add_event).size(), 6u);
    const std::string injected = card_json("mel_injected");
    EXPECT_NE(injected.find(hex(sent(add_event)[3].in)), std::string::npos)
        << "every raw record is kept";
}

TEST_F(MelSim, UnknownEventTypeIsRefused) {
    uzcd_mel_event_record record{};
    record.type = 7;
    EXPECT_EQ(uzcd_request(fd(), 0x43f86804, &record), -1);
    EXPECT_EQ(errno, EINVAL);
    // An empty result means that not even a header was stored: the refused event left the log
    // untouched.
    EXPECT_EQ(card_json("mel_log"), "");
}

TEST_F(MelSim, ClearKeepsTheHeaderAndPersistCopiesTheLiveLog) {
    const std::vector<uint8_t> log = log_builder().entity(0, 4).bytes();
    card("mel_log", "\"" + hex(log) + "\"");
    ASSERT_EQ(uzcd_mel_clear(fd()), 0);
    // Clearing drops the 4-byte entity and must also bring the total size back from 169 to 165,
    // since the whole header is compared.
    const std::vector<uint8_t> header = log_builder().bytes();
    EXPECT_EQ(card_json("mel_log"), "\"" + hex(header) + "\"");
    EXPECT_EQ(card_json("mel_mode"), "1");
    EXPECT_EQ(card_json("mel_persisted"), "") << "mode 1 persists nothing";
    // Going to mode 0 is what writes the persisted copy, and it takes the log as it is now, after
    // the clear.
    ASSERT_EQ(uzcd_mel_set_mode(fd(), 0), 0);
    EXPECT_EQ(card_json("mel_persisted"), "\"" + hex(header) + "\"");
}

}  // namespace
