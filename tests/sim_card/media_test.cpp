// The card's media as its requests describe it: where the LEBs lie and how many are good, and
// the format limits and the current format, all consistent with the channel's geometry.
#include <string>

#include "card_calls.hpp"
#include "zcdsim_fixture.hpp"

namespace {

using namespace cardtest;

// Checks the requests about LEBs and formatting by reading answers from raw records at fixed
// offsets. Where an expected value depends on the card's size, it is worked out from the block
// count and block size that the channel information request reports, so the answers are tested
// against each other. Tests that need special media first write the card's "lebs" or "format"
// section with set_card and only then send the request, since the answer has to reflect that
// section. Node 0 is the card under test; node 1 serves only for comparison.
class CardMedia : public zcdsim::test::SimTest {
  protected:
    // Geometry from the channel information request.
    uint32_t erase_blocks() { return ask(0, req::channel_info).rec.u32(8); }
    // Widened to 64 bits so that multiplying by a block count cannot overflow.
    uint64_t block_bytes() { return ask(0, req::channel_info).rec.u32(64); }
};

Rec count_record(uint32_t channel, uint32_t first, uint32_t count) {
    Rec r(16);
    r.put(0, 4, channel);
    // The first LEB is only two bytes wide, so bytes 6 and 7 stay zero, which the request insists
    // on.
    r.put(4, 2, first);
    r.put(8, 4, count);
    return r;
}

TEST_F(CardMedia, LebTotalsSplitTheChannelIntoMetadataAndData) {
    const Answer t = ask(0, req::leb_totals);
    ASSERT_EQ(t.err, 0);
    const uint32_t first_data = t.rec.u16(44), data = t.rec.u32(48);
    const uint32_t first_meta = t.rec.u16(52), meta = t.rec.u32(56);
    EXPECT_EQ(first_meta, 0u);
    EXPECT_EQ(meta, 16u);
    // The two areas must meet without a gap and together end at the last erase block: metadata
    // 0..15, data from 16 up.
    EXPECT_EQ(first_data, first_meta + meta);
    EXPECT_EQ(first_data + data, erase_blocks());

    // The metadata start is moved off zero so that the data start must be a sum, 2 + 8 = 10, and
    // not just the metadata count.
    ASSERT_TRUE(set_card(0, "lebs", R"({"first_metadata": 2, "metadata_count": 8,
                                         "data_count": 100})"));
    const Answer o = ask(0, req::leb_totals);
    EXPECT_EQ(o.rec.u16(52), 2u);
    EXPECT_EQ(o.rec.u32(56), 8u);
    EXPECT_EQ(o.rec.u16(44), 10u);  // data follows metadata
    EXPECT_EQ(o.rec.u32(48), 100u);
}

TEST_F(CardMedia, GoodLebCountsLeaveOutTheBadLebsOfTheRange) {
    ASSERT_TRUE(set_card(0, "lebs", R"({"bad": [3, 37, 1201, 2045]})"));
    // Bad LEB 2045 must lie inside the channel for the second case: LEBs 3, 37, 1201 and 2045 are
    // bad, and all but 3 fall in the range from 16, so blocks - 16 - 3 = blocks - 19.
    const uint32_t blocks = erase_blocks();
    struct Case {
        uint32_t first, count, good;
    } cases[] = {
        {0, 16, 15},                     // metadata: LEB 3
        {16, blocks - 16, blocks - 19},  // data: three bad
        {37, 1, 0},
        {38, 1163, 1163},  // 38..1200: none
        {0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.first) + "+" + std::to_string(c.count));
        Rec in = count_record(0, c.first, c.count);
        // The answer field starts with a filler, so the cases expecting 0 pass only if the card
        // really writes the count.
        in.put(12, 4, 0xeeeeeeee);
        const Answer a = ask(0, req::good_lebs, in);
        ASSERT_EQ(a.err, 0);
        EXPECT_EQ(a.rec.u32(12), c.good);
    }
}

TEST_F(CardMedia, GoodLebCountRefusesRecordsItCannotHaveBeenSent) {
    const uint32_t blocks = erase_blocks();
    Rec padded = count_record(0, 16, 10);
    // The range itself, 16..25, is valid, so only the pad can cause the refusal.
    padded.put(6, 2, 1);  // the two bytes after the first LEB must be zero
    struct Case {
        const char *what;
        Rec in;
    } cases[] = {
        {"channel 1", count_record(1, 0, 16)},
        {"past the channel", count_record(0, 16, blocks)},
        {"non-zero pad", padded},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ask(0, req::good_lebs, c.in).err, EINVAL);
    }
}

TEST_F(CardMedia, LebInfoGivesStateRetirementAndMappedOutPads) {
    ASSERT_TRUE(set_card(0, "lebs", R"({"bad": [37], "retired": [40]})"));
    const uint32_t blocks = erase_blocks();
    const Rec ci = ask(0, req::channel_info).rec;
    // The 112-byte record has room for 12 banks of two 32-bit plane masks after its first 16
    // bytes.
    const uint32_t banks = ci.u32(24), pads = ci.u32(36);
    struct Case {
        uint32_t leb;
        uint32_t state, retired;
        bool pad_out;
    } cases[] = {{36, 0, 0, false}, {37, 2, 0, true}, {40, 1, 1, false}, {blocks - 1, 0, 0, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.leb);
        Rec in(112);
        in.put(4, 2, c.leb);
        const Answer a = ask(0, req::leb_info, in);
        ASSERT_EQ(a.err, 0);
        EXPECT_EQ(a.rec.u32(8), c.state);
        EXPECT_EQ(a.rec.u32(12), c.retired);
        for (uint32_t bank = 0; bank < banks; ++bank) {
            for (uint32_t plane = 0; plane < 2; ++plane) {
                // Only the bad LEB has a pad mapped out: one bit in plane 0 of a single bank, both
                // picked by remainder from the LEB number. The retired LEB keeps all its masks
                // zero.
                const uint32_t want =
                    c.pad_out && bank == c.leb % banks && plane == 0 ? 1u << (c.leb % pads) : 0;
                EXPECT_EQ(a.rec.u32(16 + 8 * bank + 4 * plane), want) << bank << "/" << plane;
            }
        }
    }
    Rec past(112);
    // LEBs count from 0, so the block count is the first number refused, while blocks - 1 is
    // accepted above.
    past.put(4, 2, blocks);
    EXPECT_EQ(ask(0, req::leb_info, past).err, EINVAL);
}

TEST_F(CardMedia, FormatQueryAndInformationAgreeWithTheGeometry) {
    const Answer q = ask(0, req::format_query);
    ASSERT_EQ(q.err, 0);
    const uint64_t factory = q.rec.u64(40);
    // The 16 metadata LEBs hold no user data, so they are taken off before the capacity is
    // bounded.
    const uint64_t data_bytes = uint64_t{erase_blocks() - 16} * block_bytes();
    EXPECT_GT(factory, data_bytes / 2);
    EXPECT_LT(factory, data_bytes);
    EXPECT_EQ(factory % 4096, 0u);
    // The request went in with sector size 0, which is answered with 512.
    EXPECT_EQ(q.rec.u32(0), 512u);  // the sector size the driver will use
    EXPECT_GT(q.rec.u64(24), factory);

    const Answer f = ask(0, req::format_info);
    ASSERT_EQ(f.err, 0);
    EXPECT_NE(f.rec.u16(0), 0u);
    EXPECT_EQ(f.rec.u32(24), 512u);
    // The format holds its size in sectors, the query in bytes.
    EXPECT_EQ(f.rec.u64(32) * 512, factory);
    EXPECT_EQ(f.rec.u8(2), 1u);
    EXPECT_EQ(f.rec.u32(4), 1u);  // a block device
    bool uuid_set = false;
    for (size_t i = 8; i < 24; ++i) {
        uuid_set = uuid_set || f.rec.u8(i) != 0;
    }
    EXPECT_TRUE(uuid_set);
    // the cards are told apart by their format UUID
    EXPECT_NE(ask(1, req::format_info).rec.b, f.rec.b);
}

TEST_F(CardMedia, FormatInformationFollowsTheProfile) {
    ASSERT_TRUE(set_card(0, "format", R"({"formatted": false})"));
    const Answer blank = ask(0, req::format_info);
    ASSERT_EQ(blank.err, 0);
    EXPECT_EQ(blank.rec.u16(0), 0u);
    EXPECT_EQ(blank.rec.u64(32), 0u);
    EXPECT_EQ(blank.rec.u32(24), 512u);  // the sector size is still reported
    for (size_t i = 8; i < 24; ++i) {
        EXPECT_EQ(blank.rec.u8(i), 0u) << "UUID byte " << i;
    }

    // This section leaves out "formatted", and the version expected below shows that the earlier
    // false no longer applies. Version 259 is 0x0103, so both bytes of the field are checked.
    ASSERT_TRUE(set_card(0, "format", R"({"version": 259, "index_type": 2, "trim": 0,
        "uuid": "00112233-4455-6677-8899-aabbccddeeff", "sector_size": 4096,
        "atomic_writes": 1, "factory_size": 409600})"));
    const Answer f = ask(0, req::format_info);
    EXPECT_EQ(f.rec.u16(0), 259u);
    EXPECT_EQ(f.rec.u8(2), 2u);
    EXPECT_EQ(f.rec.u8(3), 0u);
    EXPECT_EQ(f.rec.u32(24), 4096u);
    // 409600 bytes / 4096 bytes per sector = 100 sectors.
    EXPECT_EQ(f.rec.u64(32), 100u);
    EXPECT_EQ(f.rec.u8(40), 1u);
    for (size_t i = 0; i < 16; ++i) {
        // The UUID's bytes are stored in the order of its text, byte i being 0x11 * i, up to 0xff
        // for byte 15.
        EXPECT_EQ(f.rec.u8(8 + i), static_cast<uint8_t>(0x11 * i)) << "UUID byte " << i;
    }
}

TEST_F(CardMedia, FormatQueryChecksTheSectorSizeAndReservesWholeLebs) {
    Rec in(56);
    in.put(0, 4, 4096);
    in.put(9, 1, 1);
    in.put(16, 8, 1000);
    const Answer a = ask(0, req::format_query, in);
    ASSERT_EQ(a.err, 0);
    EXPECT_EQ(a.rec.u32(0), 4096u);
    // A reserve of 1000 bytes comes back rounded up to one whole block.
    EXPECT_EQ(a.rec.u64(16), block_bytes());
    // 256 is too small, 1000 is no power of two, and 65536 is a power of two but too large.
    for (uint32_t bad : {256u, 1000u, 65536u}) {
        Rec b(56);
        b.put(0, 4, bad);
        EXPECT_EQ(ask(0, req::format_query, b).err, EINVAL) << bad;
    }
}

}  // namespace
