// The carry-over block: its payload layout read back with zlib alone, the size limit of the
// compressed stream on both sides, the refusals of a block that cannot be trusted, and the
// two ways statistics of separate devices become one.
#include <gtest/gtest.h>
#include <zarn/error_codes.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <vector>

#include "zarn/handles/update/vc_stats.hpp"

namespace {

using zarn::device_stats_record;
using zarn::vc_stats_block_bytes;

// Packs a device record, erase counts and log text into a fixed-size block, then checks the bytes
// with zlib directly as well as through vc_stats_unpack. The payload is the record of 16028 bytes,
// a 32-bit count n, n 32-bit values from offset 16032, and the text with a closing NUL. Helpers
// build payloads that a save would not produce, so that unpacking can be tested on each kind of
// damage. The remaining tests cover how two records or count lists are merged and how a record is
// halved.
constexpr uint32_t unknown = 0xFFFFFFFFu;

// Copying avoids a misaligned access and reads the value in the machine's own byte order.
uint32_t u32_at(const std::vector<uint8_t> &b, size_t at) {
    uint32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

// Two records with different seeds differ in every byte, so a comparison tells which of them was
// copied.
device_stats_record patterned_record(uint8_t seed) {
    device_stats_record r{};
    for (size_t i = 0; i < sizeof r.bytes; ++i) {
        r.bytes[i] = static_cast<uint8_t>(i * 7 + seed);
    }
    return r;
}

// The raw payload of a block, inflated by zlib itself.
std::vector<uint8_t> inflate_block(const std::vector<uint8_t> &block, size_t room) {
    std::vector<uint8_t> out(room);
    // size goes in as the room available and comes back as the length produced. zlib stops at the
    // end of its stream, so the zero padding behind it does no harm.
    uLongf size = room;
    uLong used = block.size();
    EXPECT_EQ(uncompress2(out.data(), &size, block.data(), &used), Z_OK);
    out.resize(size);
    return out;
}

// Tests take the length of this result as the length of the stream that vc_stats_pack writes for
// the same payload. A different compression level in either place would make the checks on padding
// and exact fit fail.
std::vector<uint8_t> compressed(const std::vector<uint8_t> &payload) {
    uLongf size = compressBound(payload.size());
    std::vector<uint8_t> out(size);
    EXPECT_EQ(compress2(out.data(), &size, payload.data(), payload.size(), Z_DEFAULT_COMPRESSION),
              Z_OK);
    out.resize(size);
    return out;
}

// A block holding PAYLOAD as it stands (for payloads no save would write).
std::vector<uint8_t> block_of(const std::vector<uint8_t> &payload) {
    std::vector<uint8_t> block = compressed(payload);
    EXPECT_LE(block.size(), vc_stats_block_bytes);
    block.resize(vc_stats_block_bytes, 0);
    return block;
}

// A fixed seed makes a longer text an extension of a shorter one: length + 1 adds one character
// and changes nothing before it. The search for the exact fit relies on that. Values run from 1 to
// 255, because a NUL would end the text early.
std::string random_text(size_t length, unsigned seed) {
    std::mt19937 gen(seed);
    std::string t(length, 'x');
    for (char &c : t) {
        c = static_cast<char>(1 + gen() % 255);  // no NUL inside
    }
    return t;
}

TEST(VcStatsBlock, PayloadLayoutIsReadBackByZlibAlone) {
    const device_stats_record record = patterned_record(3);
    const std::vector<uint32_t> counts = {5, unknown, 7};
    const std::string text = "<media_event_log serial=\"S1\" />";
    // The block starts out as 0xAA so that the zero bytes after the stream must come from
    // vc_stats_pack.
    std::vector<uint8_t> block(vc_stats_block_bytes, 0xAA);
    qim_error_t e{};
    ASSERT_EQ(zarn::vc_stats_pack(block.data(), record, counts, text, &e), 0u) << e.message;

    const std::vector<uint8_t> payload = inflate_block(block, 1 << 20);
    // With three counts the text begins at 16032 + 12 = 16044, and the final 1 is its NUL.
    ASSERT_EQ(payload.size(), 16032 + 4 * 3 + text.size() + 1);
    EXPECT_EQ(std::memcmp(payload.data(), record.bytes, 16028), 0);
    EXPECT_EQ(u32_at(payload, 16028), 3u);
    EXPECT_EQ(u32_at(payload, 16032), 5u);
    EXPECT_EQ(u32_at(payload, 16036), unknown);
    EXPECT_EQ(u32_at(payload, 16040), 7u);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(payload.data()) + 16044), text);
    EXPECT_EQ(payload.back(), 0);
    // The stream is followed by zero bytes up to the block's end.
    const size_t stream = compressed(payload).size();
    for (size_t i = stream; i < block.size(); ++i) {
        ASSERT_EQ(block[i], 0) << "byte " << i;
    }

    zarn::vc_stats_payload back;
    ASSERT_EQ(zarn::vc_stats_unpack(block.data(), &back, &e), 0u) << e.message;
    EXPECT_EQ(std::memcmp(back.record.bytes, record.bytes, 16028), 0);
    EXPECT_EQ(back.counts, counts);
    EXPECT_EQ(back.mel_text, text);
}

TEST(VcStatsBlock, StreamOfExactlyTheBlockFitsAndOneByteMoreIsRefused) {
    const device_stats_record record{};
    const std::vector<uint32_t> counts(10, 1);
    // Incompressible text grows the stream byte by byte: find the length that fills the block.
    auto stream_size = [&](size_t length) {
        return compressed(zarn::vc_stats_payload_bytes(record, counts, random_text(length, 9)))
            .size();
    };
    // Bisection for the shortest text whose stream is at least as long as the block. It needs the
    // size to grow with the length. Since a size could be skipped, the assertion after the loop
    // confirms that the result is an exact fit.
    size_t lo = 100000, hi = 140000;
    while (lo < hi) {
        const size_t mid = (lo + hi) / 2;
        if (stream_size(mid) < vc_stats_block_bytes) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    ASSERT_EQ(stream_size(lo), vc_stats_block_bytes) << "no text length gives the exact size";

    std::vector<uint8_t> block(vc_stats_block_bytes);
    qim_error_t e{};
    const std::string fits = random_text(lo, 9);
    ASSERT_EQ(zarn::vc_stats_pack(block.data(), record, counts, fits, &e), 0u) << e.message;
    zarn::vc_stats_payload back;
    ASSERT_EQ(zarn::vc_stats_unpack(block.data(), &back, &e), 0u) << e.message;
    EXPECT_EQ(back.mel_text, fits);

    // One more character of the same text makes the stream too long. This is reported as a worn
    // card, unlike the overflow in the next test, which is an internal failure.
    EXPECT_EQ(zarn::vc_stats_pack(block.data(), record, counts, random_text(lo + 1, 9), &e),
              ZARN_ERR_UNSUITABLE_FOR_VC_CHANGE);
    EXPECT_STREQ(e.message,
                 "Card is too worn or otherwise unsuitable for a virtual controller change.");
}

TEST(VcStatsBlock, IncompressiblePayloadWithinTheBlockRunsTheCompressorOutOfRoom) {
    std::mt19937 gen(4);
    device_stats_record record{};
    for (uint8_t &b : record.bytes) {
        b = static_cast<uint8_t>(gen());
    }
    // 16032 + 4n + 1 = 131069 bytes: the payload is not above the block, its stream is.
    std::vector<uint32_t> counts((131069 - 16033) / 4);
    for (uint32_t &c : counts) {
        c = gen();
    }
    // Guards the premise of the test. Random bytes do not shrink, and zlib adds a 2-byte header
    // and a 4-byte checksum, so the stream is longer than the 131069 bytes of payload.
    ASSERT_LE(zarn::vc_stats_payload_bytes(record, counts, "").size(), vc_stats_block_bytes);
    std::vector<uint8_t> block(vc_stats_block_bytes);
    qim_error_t e{};
    EXPECT_EQ(zarn::vc_stats_pack(block.data(), record, counts, "", &e), ZARN_ERR_INTERNAL_FAILURE);
}

TEST(VcStatsBlock, BlocksThatCannotBeTrustedAreRefused) {
    const device_stats_record record = patterned_record(1);
    std::vector<uint8_t> valid(vc_stats_block_bytes);
    qim_error_t e{};
    ASSERT_EQ(zarn::vc_stats_pack(valid.data(), record, {1, 2}, "<media_event_log />", &e), 0u);

    std::vector<uint8_t> corrupted = valid;
    // The change lies inside the compressed data, so either decoding or zlib's checksum must fail.
    corrupted[40] ^= 0x5A;
    std::vector<uint8_t> short_payload(100, 0);
    std::vector<uint8_t> counts_past_end(16032 + 8, 0);
    counts_past_end[16028] = 3;  // n = 3, room for two
    std::vector<uint8_t> text_without_end(16032 + 10, 'a');
    std::memset(text_without_end.data(), 0, 16032);  // n = 0, then text without a NUL

    // The code tells where unpacking stopped. A stream that does not inflate, or inflates past the
    // limit, gives ZARN_ERR_VC_CHANGE_FAILED. One that inflates to a payload with a broken layout
    // gives ZARN_ERR_INTERNAL_FAILURE. The payload above 16 MiB is all zeros and so still
    // compresses into one block.
    const struct {
        const char *name;
        std::vector<uint8_t> block;
        qim_error_code_t code;
    } cases[] = {
        {"corrupted stream", corrupted, ZARN_ERR_VC_CHANGE_FAILED},
        {"erased NOR", std::vector<uint8_t>(vc_stats_block_bytes, 0xFF), ZARN_ERR_VC_CHANGE_FAILED},
        {"payload above 16 MiB",
         block_of(std::vector<uint8_t>(zarn::vc_stats_inflate_bytes + 1, 0)),
         ZARN_ERR_VC_CHANGE_FAILED},
        {"payload shorter than its record", block_of(short_payload), ZARN_ERR_INTERNAL_FAILURE},
        {"counts past the data", block_of(counts_past_end), ZARN_ERR_INTERNAL_FAILURE},
        {"text without its end", block_of(text_without_end), ZARN_ERR_INTERNAL_FAILURE},
    };
    for (const auto &c : cases) {
        zarn::vc_stats_payload out;
        EXPECT_EQ(zarn::vc_stats_unpack(c.block.data(), &out, &e), c.code) << c.name;
    }
}

// first and last are the words at offsets 0 and 16024 that must agree before two records merge.
// totals needs four entries; they go to offsets 28 to 59 as 64-bit values. The rest keeps the
// pattern of the seed, which identifies the source after a merge.
device_stats_record with_totals(uint32_t first, uint32_t last, std::vector<uint64_t> totals,
                                uint8_t seed) {
    device_stats_record r = patterned_record(seed);
    std::memcpy(r.bytes + 0, &first, 4);
    std::memcpy(r.bytes + 16024, &last, 4);
    const size_t at[] = {28, 36, 44, 52};
    for (size_t i = 0; i < 4; ++i) {
        std::memcpy(r.bytes + at[i], &totals[i], 8);
    }
    return r;
}

uint64_t u64_of(const device_stats_record &r, size_t at) {
    uint64_t v;
    std::memcpy(&v, r.bytes + at, 8);
    return v;
}

// The value at offset 28 decides who leads, and everything from offset 60 on comes from the
// leader. The four totals are added whoever leads: with 4 against 9 the partner's bytes are copied
// and offset 28 holds 13. On a tie the device's bytes stay.
TEST(VcStatsBlock, MergedRecordCopiesTheLeadingDeviceAndSumsTheTotals) {
    const struct {
        const char *name;
        uint64_t device_first, partner_first;
        bool partner_copied;
    } cases[] = {
        {"device leads", 9, 4, false},
        {"partner leads", 4, 9, true},
        {"tie keeps the device's", 6, 6, false},
    };
    for (const auto &c : cases) {
        const device_stats_record device = with_totals(1, 2, {c.device_first, 10, 20, 30}, 1);
        const device_stats_record partner = with_totals(1, 2, {c.partner_first, 1, 2, 3}, 2);
        device_stats_record merged{};
        qim_error_t e{};
        ASSERT_EQ(zarn::vc_stats_merge_records(device, partner, &merged, &e), 0u) << c.name;
        const device_stats_record &source = c.partner_copied ? partner : device;
        EXPECT_EQ(std::memcmp(merged.bytes + 60, source.bytes + 60, 16028 - 60), 0) << c.name;
        EXPECT_EQ(u64_of(merged, 28), c.device_first + c.partner_first) << c.name;
        EXPECT_EQ(u64_of(merged, 36), 11u) << c.name;
        EXPECT_EQ(u64_of(merged, 44), 22u) << c.name;
        EXPECT_EQ(u64_of(merged, 52), 33u) << c.name;
    }
}

TEST(VcStatsBlock, RecordsOfDifferentKindsDoNotMerge) {
    // Each pair changes one of the two words against the device's 1 and 2: first the one at the
    // end, then the one at the start. Either difference alone must stop the merge.
    for (const auto &[first, last] : {std::pair{1u, 3u}, std::pair{5u, 2u}}) {
        // The target is filled beforehand to show that a refused merge leaves it as it was.
        device_stats_record merged = patterned_record(9);
        const device_stats_record before = merged;
        qim_error_t e{};
        EXPECT_EQ(
            zarn::vc_stats_merge_records(with_totals(1, 2, {1, 1, 1, 1}, 1),
                                         with_totals(first, last, {1, 1, 1, 1}, 2), &merged, &e),
            ZARN_ERR_INTERNAL_FAILURE);
        EXPECT_EQ(std::memcmp(merged.bytes, before.bytes, 16028), 0);
    }
}

// Halves are rounded down, so 7 becomes 3 and 1 becomes 0. The largest value checks that the
// division is unsigned. Comparing the bytes before 28 and from 60 on shows that the halving stays
// within the totals.
TEST(VcStatsBlock, SplitHalvesEveryTotalAndNothingElse) {
    device_stats_record r = with_totals(1, 2, {7, 8, 0xFFFFFFFFFFFFFFFFull, 1}, 5);
    const device_stats_record before = r;
    zarn::vc_stats_halve_record(&r);
    EXPECT_EQ(u64_of(r, 28), 3u);
    EXPECT_EQ(u64_of(r, 36), 4u);
    EXPECT_EQ(u64_of(r, 44), 0x7FFFFFFFFFFFFFFFull);
    EXPECT_EQ(u64_of(r, 52), 0u);
    EXPECT_EQ(std::memcmp(r.bytes, before.bytes, 28), 0);
    EXPECT_EQ(std::memcmp(r.bytes + 60, before.bytes + 60, 16028 - 60), 0);
}

// The unknown mark is the largest 32-bit value, so taking the maximum keeps it without a special
// case: unknown against 3 stays unknown. Lists of different length are refused.
TEST(VcStatsBlock, MergedCountIsTheLargerSoAnUnknownOneWins) {
    std::vector<uint32_t> merged;
    qim_error_t e{};
    ASSERT_EQ(zarn::vc_stats_merge_counts({5, unknown, 0}, {7, 3, 0}, &merged, &e), 0u);
    EXPECT_EQ(merged, (std::vector<uint32_t>{7, unknown, 0}));
    EXPECT_EQ(zarn::vc_stats_merge_counts({1, 2}, {1, 2, 3}, &merged, &e),
              ZARN_ERR_INTERNAL_FAILURE);
}

}  // namespace
