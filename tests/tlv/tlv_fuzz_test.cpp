/*
 * Randomised blobs against the reader: blobs built by the writer (intact, cut at a random
 * point, or with random bytes changed) and blobs of random bytes. Each blob lies in a heap
 * block of exactly its size, so under AddressSanitizer any read past it fails the test; the
 * walk itself checks that every record and element handed out lies inside its record.
 * The generator is seeded, so a failure repeats.
 */
#include <gtest/gtest.h>

#include <random>

#include "tlv_test_blob.hpp"

namespace {

constexpr int rounds = 3000;

// Builds a random blob with the writer into `blob` and answers the records a reader must
// find in it: every closed record except one whose end leaves no byte of the area free.
std::vector<walked_record> random_written_blob(std::mt19937 &rng, std::uint8_t *blob) {
    std::vector<walked_record> model;
    tlv_init(blob);
    std::uniform_int_distribution<int> byte(0, 255);
    const int records = std::uniform_int_distribution<int>(0, 8)(rng);
    for (int r = 0; r < records; ++r) {
        const auto offset = tlv_used_length(blob);
        const auto kind = static_cast<std::uint8_t>(byte(rng));
        std::uint8_t *rec = tlv_begin_record(blob, kind);
        if (rec == nullptr) {
            break;
        }
        walked_record wr{offset, kind, {}};
        const int elements = std::uniform_int_distribution<int>(0, 12)(rng);
        for (int e = 0; e < elements; ++e) {
            const auto tag = static_cast<std::uint8_t>(byte(rng));
            bytes data(std::uniform_int_distribution<std::size_t>(0, 253)(rng) >>
                       std::uniform_int_distribution<int>(0, 5)(rng));
            for (auto &d : data) {
                d = static_cast<std::uint8_t>(byte(rng));
            }
            if (tlv_add_bytes(blob, rec, tag, data.data(), data.size()) == 0) {
                wr.elements.push_back({tag, data});
            }
        }
        if (tlv_end_record(blob, rec) != 0) {
            break;  // an unclosed record is not valid; nothing after it either
        }
        const std::size_t length = rec[2] | (rec[3] << 8);
        if (offset + 4 + length >= tlv_area_size) {
            break;
        }
        model.push_back(wr);
    }
    tlv_end_area(blob);
    return model;
}

std::size_t record_end(const walked_record &r) {
    std::size_t length = 2;
    for (const auto &e : r.elements) {
        length += 2 + e.data.size();
    }
    return r.offset + 4 + length;
}

TEST(TlvFuzz, WrittenBlobsDecodeToWhatWasWritten) {
    std::mt19937 rng(20261221);
    for (int i = 0; i < rounds; ++i) {
        heap_blob blob;
        const auto model = random_written_blob(rng, blob.get());
        ASSERT_EQ(walk_blob(blob.get()), model) << "round " << i;
    }
}

TEST(TlvFuzz, TruncatedBlobsKeepTheRecordsBeforeTheCut) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int i = 0; i < rounds; ++i) {
        heap_blob blob;
        const auto model = random_written_blob(rng, blob.get());
        const std::size_t cut = std::uniform_int_distribution<std::size_t>(0, tlv_area_size)(rng);
        const int filler = i % 3;  // erased, zeroed or random bytes after the cut
        for (std::size_t p = cut; p < tlv_area_size; ++p) {
            blob.area_ptr()[p] = static_cast<std::uint8_t>(filler == 0   ? 0xFF
                                                           : filler == 1 ? 0x00
                                                                         : byte(rng));
        }
        const auto found = walk_blob(blob.get());
        std::size_t intact = 0;
        while (intact < model.size() && record_end(model[intact]) <= cut) {
            ++intact;
        }
        ASSERT_GE(found.size(), intact) << "round " << i << " cut " << cut;
        for (std::size_t r = 0; r < intact; ++r) {
            ASSERT_EQ(found[r], model[r]) << "round " << i << " record " << r;
        }
    }
}

TEST(TlvFuzz, DamagedAndRandomBlobsAreWalkedInsideTheArea) {
    std::mt19937 rng(1029);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<std::size_t> position(0, tlv_area_size - 1);
    for (int i = 0; i < rounds; ++i) {
        heap_blob blob;
        if (i % 2 == 0) {
            random_written_blob(rng, blob.get());
            const int changes = std::uniform_int_distribution<int>(1, 4)(rng);
            for (int c = 0; c < changes; ++c) {
                blob.area_ptr()[position(rng)] = static_cast<std::uint8_t>(byte(rng));
            }
        } else {
            // Random bytes with record headers of random lengths planted at random places,
            // long lengths included, so that the bounds are what stops the reader.
            for (std::size_t p = 0; p < tlv_area_size; ++p) {
                blob.area_ptr()[p] = static_cast<std::uint8_t>(byte(rng));
            }
            for (int h = 0; h < 4; ++h) {
                const std::size_t at = h == 0 ? 0 : position(rng);
                blob.area_ptr()[at] = tlv_record_format;
            }
        }
        SCOPED_TRACE(i);
        walk_blob(blob.get());
    }
}

}  // namespace
