// Bus cycles, identification, block maps and plain reads of the NOR layer, checked against
// the register requests the simulator saw and the state of its NOR part.
#include <gmock/gmock.h>

#include <cstdio>
#include <cstring>

#include "capture.hpp"
#include "nor_fixture.hpp"
#include "zarn/handles/update/nor_bus.hpp"
#include "zarn/handles/update/nor_layout.hpp"

namespace zarn::test {
namespace {

constexpr uint32_t read_code = 0xc028682f;
constexpr uint32_t write_code = 0xc0286830;

struct access {
    char op;  // 'R' or 'W'
    uint32_t offset;
    uint32_t value;
    bool operator==(const access &) const = default;
};

std::ostream &operator<<(std::ostream &os, const access &a) {
    char text[48];
    std::snprintf(text, sizeof text, "%c 0x%04x 0x%x", a.op, a.offset, a.value);
    return os << text;
}

uint32_t word_at(const std::vector<uint8_t> &b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

class NorBusTest : public NorTest {
  protected:
    // The register accesses in the request log, in order.
    std::vector<access> register_accesses() const {
        std::vector<access> out;
        for (const auto &c : calls()) {
            if (c.code == read_code) {
                out.push_back({'R', word_at(c.in, 16), word_at(c.out, 32)});
            } else if (c.code == write_code) {
                out.push_back({'W', word_at(c.in, 16), word_at(c.in, 32)});
            }
        }
        return out;
    }

    static void append(std::vector<access> &v, int times, access a) {
        v.insert(v.end(), static_cast<size_t>(times), a);
    }
};

struct traffic_case {
    const char *name;
    bool indirect;
};

class NorReadTraffic : public NorBusTest, public ::testing::WithParamInterface<traffic_case> {};

// One word read is: address, a write cycle of read-array, a read cycle. A write cycle is
// eleven accesses, a read cycle eleven, or twelve when the data register lies behind the
// indirect window. The data register's junk in bits 16-31 must not reach the word.
TEST_P(NorReadTraffic, ReadWordIsAddressWriteCycleReadCycle) {
    if (GetParam().indirect) {
        ASSERT_EQ(zcdsim_set_json("nodes.0.card.registers.indirect", "true"), 0);
    }
    configure(R"({"junk_high": true})");
    open_card();
    ASSERT_EQ(csr_.indirect, GetParam().indirect ? 1 : 0);
    put_flash(0x40006, {0x34, 0x12});
    zcdsim_log_enable(1);
    clear_log();

    EXPECT_EQ(nor_read_word(&csr_, 0x40006), 0x1234);

    std::vector<access> expected{{'W', 0x9400, 0x20003}, {'W', 0x9404, 0xFF}};
    append(expected, 9, {'W', 0x9408, 3});
    append(expected, 1, {'W', 0x9408, 1});
    append(expected, 9, {'W', 0x9408, 5});
    if (GetParam().indirect) {
        expected.push_back({'W', 0x8FFC, 0x1404});
        expected.push_back({'R', 0x803C, 0xA5C31234});
    } else {
        expected.push_back({'R', 0x9404, 0xA5C31234});
    }
    expected.push_back({'W', 0x9408, 1});
    EXPECT_EQ(register_accesses(), expected);

    const zcdsim_nor_stats s = stats();
    EXPECT_EQ(s.write_cycles, 1u);
    EXPECT_EQ(s.read_cycles, 1u);
    EXPECT_EQ(s.cycles_by_accesses[11], GetParam().indirect ? 1u : 2u);
    EXPECT_EQ(s.cycles_by_accesses[12], GetParam().indirect ? 1u : 0u);
    expect_clean_protocol();
}

INSTANTIATE_TEST_SUITE_P(Cards, NorReadTraffic,
                         ::testing::Values(traffic_case{"direct", false},
                                           traffic_case{"indirect", true}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(NorBusTest, WindowCloseClearsAddressThenControl) {
    open_card();
    zcdsim_log_enable(1);
    clear_log();
    nor_window_close(&csr_);
    EXPECT_EQ(register_accesses(), (std::vector<access>{{'W', 0x9400, 0}, {'W', 0x9408, 0}}));
    // A cycle on a closed window is what a missing nor_window_open looks like to the part.
    stream_capture err(stderr);
    nor_read_word(&csr_, 0);
    EXPECT_GT(stats().protocol_errors, 0u);
    EXPECT_THAT(err.finish(), ::testing::HasSubstr("strobe while the window is closed"));
    nor_window_open(&csr_);
}

// The zero-protocol-error checks of the other tests rely on the simulated part noticing
// malformed traffic: a strobe of other than nine writes, and a control value outside the
// protocol.
TEST_F(NorBusTest, SimulatedPartFlagsMalformedCycles) {
    open_card();
    const auto control = [&](uint32_t v) { csr_write32(&csr_, v, csr_.block_8000 + 0x1408); };
    stream_capture err(stderr);
    for (int i = 0; i < 8; ++i) {
        control(5);
    }
    control(1);
    EXPECT_EQ(stats().protocol_errors, 1u);
    control(7);
    EXPECT_EQ(stats().protocol_errors, 2u);
    EXPECT_THAT(err.finish(), ::testing::HasSubstr("protocol error: strobe of other than nine"));
    control(1);
    nor_read_word(&csr_, 0);  // a well-formed cycle adds none
    EXPECT_EQ(stats().protocol_errors, 2u);
}

// A change of the part's configuration applies from the next access on, also once the part
// has been in use: the data register's junk, and a part that has gone.
TEST_F(NorBusTest, ConfigurationChangesApplyAtTheNextAccess) {
    open_card();
    put_flash(0x40006, {0x34, 0x12});
    const auto data = [&] { return csr_read32(&csr_, csr_.block_8000 + 0x1404); };
    EXPECT_EQ(nor_read_word(&csr_, 0x40006), 0x1234);
    EXPECT_EQ(data(), 0x1234u);
    configure(R"({"junk_high": true})");
    EXPECT_EQ(data(), 0xA5C31234u);
    configure(R"({"absent": true})");
    EXPECT_EQ(nor_read_word(&csr_, 0x40006), 0);
    configure("{}");
    EXPECT_EQ(nor_read_word(&csr_, 0x40006), 0x1234);
    EXPECT_EQ(data(), 0x1234u);
}

struct sequence_case {
    const char *name;
    std::vector<uint32_t> words;  // word addresses of a buffered program of 0x1111 each
    uint16_t status;              // status after the confirm
    bool written;
};

class NorBufferSequence : public NorBusTest, public ::testing::WithParamInterface<sequence_case> {};

// A buffered program must stay inside one block and one 32-word group of its first word;
// the part refuses anything else, so a chunking fault in the library cannot go unnoticed.
TEST_P(NorBufferSequence, PartChecksTheGroup) {
    open_card();
    const auto &words = GetParam().words;
    nor_bus::command_at(&csr_, 0x10000, 0x50);
    ASSERT_TRUE(nor_bus::wait_write_buffer(&csr_, 0x20000));
    nor_bus::write_cycle(&csr_, static_cast<uint32_t>(words.size() - 1));
    for (uint32_t w : words) {
        nor_bus::command_at(&csr_, w, 0x1111);
    }
    nor_bus::command_at(&csr_, 0x10000, 0xD0);
    uint16_t status = 0;
    ASSERT_TRUE(nor_bus::wait_ready(&csr_, 0x20000, &status));
    nor_bus::write_cycle(&csr_, 0xFF);
    EXPECT_EQ(status, GetParam().status);
    for (uint32_t w : words) {
        EXPECT_EQ(nor_read_word(&csr_, w * 2), GetParam().written ? 0x1111 : 0xFFFF) << w;
    }
    expect_clean_protocol();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NorBufferSequence,
    ::testing::Values(sequence_case{"one_group", {0x10000, 0x10001, 0x1001F}, 0x80, true},
                      sequence_case{"across_groups", {0x1001F, 0x10020}, 0xB0, false},
                      sequence_case{"outside_the_block", {0x10000, 0x20000}, 0xB0, false}),
    [](const auto &info) { return std::string(info.param.name); });

struct id_case {
    const char *config;
    uint16_t id;
};

class NorReadId : public NorBusTest, public ::testing::WithParamInterface<id_case> {};

TEST_P(NorReadId, AnswersTheDeviceIdAndLeavesReadArrayMode) {
    configure(GetParam().config);
    open_card();
    put_flash(0x100, {0x5A, 0xA5});
    EXPECT_EQ(nor_read_id(&csr_), GetParam().id);
    if (GetParam().id != 0) {
        EXPECT_EQ(nor_read_word(&csr_, 0x100), 0xA55A);  // back in read-array mode
    }
    expect_clean_protocol();
}

INSTANTIATE_TEST_SUITE_P(Parts, NorReadId,
                         ::testing::Values(id_case{"{}", 0x8919},
                                           id_case{R"({"device_id": 35100})", 0x891C},
                                           id_case{R"({"device_id": 4660})", 0x1234},
                                           id_case{R"({"absent": true})", 0}));

TEST(NorBlockMap, SupportedPartsAndTheirBlockOrder) {
    const auto top = nor_make_block_map(nor_part::top_boot);
    ASSERT_NE(top, nullptr);
    ASSERT_EQ(top->count(), 259);
    EXPECT_EQ(top->blocks[0].offset, 0u);
    EXPECT_EQ(top->blocks[0].size_words, 0x10000u);
    EXPECT_EQ(top->blocks[254].offset, 0x1FC0000u);
    EXPECT_EQ(top->blocks[255].offset, 0x1FE0000u);
    EXPECT_EQ(top->blocks[255].size_words, 0x4000u);
    EXPECT_EQ(top->blocks[258].end(), nor_layout::flash_bytes);
    EXPECT_EQ(top->blocks[259].size_words, 0u);

    const auto bottom = nor_make_block_map(nor_part::bottom_boot);
    ASSERT_NE(bottom, nullptr);
    ASSERT_EQ(bottom->count(), 259);
    EXPECT_EQ(bottom->blocks[1].offset, 0x8000u);
    EXPECT_EQ(bottom->blocks[3].size_words, 0x4000u);
    EXPECT_EQ(bottom->blocks[4].offset, 0x20000u);
    EXPECT_EQ(bottom->blocks[4].size_words, 0x10000u);
    EXPECT_EQ(bottom->blocks[258].end(), nor_layout::flash_bytes);
    EXPECT_EQ(bottom->index_of_start(0x20000), 4);
    EXPECT_EQ(bottom->index_of_start(0x20002), -1);

    stream_capture err(stderr);
    EXPECT_EQ(nor_make_block_map(0x1234), nullptr);
    EXPECT_EQ(err.finish(), "Error: Unknown flash part.  Device ID=0x1234\n");
}

// An odd count stores exactly that many bytes: the byte after them is the caller's.
TEST_F(NorBusTest, ReadStoresExactlyTheCount) {
    open_card();
    put_flash(0x3000, {1, 2, 3, 4, 5, 6});
    for (uint32_t count : {0u, 1u, 5u, 6u}) {
        std::vector<uint8_t> buffer(8, 0xEE);
        EXPECT_EQ(nor_read(&csr_, 0x3000, count, buffer.data()), count);
        for (uint32_t i = 0; i < 8; ++i) {
            EXPECT_EQ(buffer[i], i < count ? i + 1 : 0xEE) << "count " << count << " byte " << i;
        }
    }
    expect_clean_protocol();
}

TEST_F(NorBusTest, VersionMarkerJoinsTwoWordsLowHalfFirst) {
    configure(R"({"version_block": false})");
    open_card();
    EXPECT_FALSE(nor_version_marker_present(&csr_));
    put_flash(nor_layout::version_block, {0x0D, 0xD0, 0xFE, 0xCA});
    EXPECT_TRUE(nor_version_marker_present(&csr_));
    put_flash(nor_layout::version_block, {0xFE, 0xCA, 0x0D, 0xD0});  // halves swapped
    EXPECT_FALSE(nor_version_marker_present(&csr_));
}

TEST(NorLayout, DefaultControllerImageAddress) {
    const struct {
        uint32_t bytes;
        uint32_t address;
    } cases[] = {{0, 0x800000},          {7694091, 0x800000}, {7694092, 0x1000000},
                 {7694093, 0x800000},    {9232443, 0x800000}, {9232444, 0x1000000},
                 {0xFFFFFFFF, 0x1000000}};
    for (const auto &c : cases) {
        EXPECT_EQ(nor_layout::default_controller_address(c.bytes), c.address) << c.bytes;
    }
}

}  // namespace
}  // namespace zarn::test
