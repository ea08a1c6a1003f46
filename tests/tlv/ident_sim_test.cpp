/*
 * Identification areas of the simulated card ('h'63, 'h'38, 'h'39) read with the library's
 * requests and walked with the library's reader: the default blobs, blobs described in the
 * card state (damaged ones included), failures and erasing.
 */
#include <gtest/gtest.h>

#include <zarn/uzcd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "qim/driver/uzcd_records.hpp"
#include "qim/driver/uzcd_requests.hpp"
#include "tlv_test_blob.hpp"
#include "zcdsim_fixture.hpp"

namespace {

std::string text_of(const walked_element &e) {
    return std::string(e.data.begin(), e.data.end());
}

const walked_element *find_tag(const walked_record &r, std::uint8_t tag) {
    for (const auto &e : r.elements) {
        if (e.tag == tag) {
            return &e;
        }
    }
    return nullptr;
}

class IdentSimTest : public zcdsim::test::SimTest {
  protected:
    void SetUp() override {
        SimTest::SetUp();
        node_ = uzcd_open("/dev/zcd0");
        ASSERT_NE(node_, nullptr);
        ASSERT_EQ(uzcd_identification_areas(node_->fd, &areas_), 0);
    }
    void TearDown() override {
        uzcd_close(node_);
        SimTest::TearDown();
    }

    // Reads the area named by `header` into a heap blob; the request's result.
    int read_area(const uzcd_area_header &header, heap_blob &blob) {
        uzcd_identification_record rec;
        std::memset(&rec, 0, sizeof rec);
        rec.header = header;
        const int result = uzcd_read_identification(node_->fd, &rec);
        std::memcpy(blob.get(), rec.blob, sizeof rec.blob);
        return result;
    }
    std::vector<walked_record> walk_area(const uzcd_area_header &header) {
        heap_blob blob;
        EXPECT_EQ(read_area(header, blob), 0);
        return walk_blob(blob.get());
    }
    void set_json(const std::string &path, const std::string &json) {
        ASSERT_EQ(zcdsim_set_json(path.c_str(), json.c_str()), 0) << path;
    }

    uzcd_device *node_ = nullptr;
    uzcd_identification_areas_record areas_{};
};

TEST_F(IdentSimTest, DefaultAreasHoldTheAdapterAndTheCard) {
    EXPECT_NE(std::memcmp(&areas_.first, &areas_.second, sizeof areas_.first), 0);

    const auto adapter = walk_area(areas_.first);
    ASSERT_EQ(adapter.size(), 2u);
    EXPECT_EQ(adapter[0].kind, tlv_kind_product);
    EXPECT_EQ(adapter[1].kind, tlv_kind_board);
    ASSERT_NE(find_tag(adapter[1], 1), nullptr);
    EXPECT_EQ(text_of(*find_tag(adapter[1], 1)), "AD1411Z0001");
    ASSERT_NE(find_tag(adapter[1], 3), nullptr);
    EXPECT_EQ(find_tag(adapter[1], 3)->data, (bytes{2, 0}));  // a dual adapter's board code

    const auto card = walk_area(areas_.second);
    ASSERT_EQ(card.size(), 3u);
    EXPECT_EQ(card[0].kind, tlv_kind_product);
    EXPECT_EQ(card[1].kind, tlv_kind_board);
    EXPECT_EQ(card[2].kind, tlv_kind_media);
    ASSERT_NE(find_tag(card[1], 1), nullptr);
    EXPECT_EQ(text_of(*find_tag(card[1], 1)), "KV1411Z0101");
}

TEST_F(IdentSimTest, DescribedRecordsAreWrittenAsGiven) {
    set_json("nodes.0.card.ident.areas",
             R"([{}, {"records": [
                   {"kind": 1, "elements": [{"tag": 1, "text": "Kivara KV9"},
                                            {"tag": 8, "text": "674"}]},
                   {"kind": 2, "elements": [{"tag": 3, "u16": 7}, {"tag": 6, "u32": 70000},
                                            {"tag": 9, "hex": "01ff"}]},
                   {"kind": 3, "bad_checksum": true, "elements": [{"tag": 1, "u8": 1}]},
                   {"kind": 3, "elements": []}]}])");
    heap_blob blob;
    ASSERT_EQ(read_area(areas_.second, blob), 0);
    const std::vector<walked_record> expected{
        {0,
         1,
         {{1, bytes{'K', 'i', 'v', 'a', 'r', 'a', ' ', 'K', 'V', '9'}}, {8, {'6', '7', '4'}}}},
        {23, 2, {{3, {7, 0}}, {6, {0x70, 0x11, 0x01, 0x00}}, {9, {0x01, 0xff}}}},
    };
    EXPECT_EQ(walk_blob(blob.get()), expected);  // the damaged record ends the walk
    // The writer keeps the used length in the header: 4 records and the closing byte.
    EXPECT_EQ(tlv_used_length(blob.get()), 23 + 20 + 9 + 6 + 1);
}

TEST_F(IdentSimTest, RawDamagedBlobsAreRefusedInsideTheArea) {
    // A record of L = 1017 at 0 (its checksum right) puts the next header at 1021.
    bytes elements;
    while (elements.size() < 1015) {
        const std::size_t n = std::min<std::size_t>(253, 1015 - elements.size() - 2);
        elements.push_back(0x21);
        elements.push_back(static_cast<std::uint8_t>(n));
        elements.insert(elements.end(), n, 'z');
    }
    const bytes long_record = make_record(1, elements);
    auto hex = [](const bytes &b) {
        static const char digits[] = "0123456789abcdef";
        std::string s;
        for (std::uint8_t v : b) {
            s += digits[v >> 4];
            s += digits[v & 15];
        }
        return s;
    };
    struct raw_case {
        const char *name;
        bytes area;
        std::size_t records;
    };
    const raw_case cases[] = {
        {"bad_checksum", make_record(1, {1, 1, 'x'}, true), 0},
        {"length_two", make_record(2, {}) + bytes{0}, 1},
        {"element_into_checksum", make_record(2, {1, 1, 'a', 2, 5, 'b', 'b', 'b'}), 1},
        {"next_header_past_the_area", long_record + bytes{2, 1, 9}, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        set_json("nodes.0.card.ident.areas", "[{\"raw\": \"" + hex(c.area) + "\"}]");
        heap_blob blob;
        ASSERT_EQ(read_area(areas_.first, blob), 0);
        EXPECT_EQ(walk_blob(blob.get()).size(), c.records);
    }
}

// A header given in the state is read two hex digits at a time, each pair as a number of its
// own (space or a sign before a single digit, a digit followed by something else); a pair with
// no digit to read leaves the default header.
TEST_F(IdentSimTest, AreaHeadersGivenAsHexPairs) {
    set_json("nodes.0.card.ident.areas",
             R"([{"header": " 1+2-3a 5x0xABcd0123456789abcdef"}, {"header": "zz"}])");
    uzcd_identification_areas_record given{};
    ASSERT_EQ(uzcd_identification_areas(node_->fd, &given), 0);
    const std::uint8_t first[] = {0x01, 0x02, 0xfd, 0x0a, 0x05, 0x00, 0xab, 0xcd,
                                  0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef};
    EXPECT_EQ(std::memcmp(given.first.bytes, first, sizeof first), 0);
    EXPECT_EQ(std::memcmp(given.second.bytes, areas_.second.bytes, sizeof first), 0);
    EXPECT_EQ(walk_area(given.first).size(), 2u);  // the area answers to its given header

    set_json("nodes.0.card.ident.areas", R"([{"header": "0102030405060708091011121314z116"}])");
    ASSERT_EQ(uzcd_identification_areas(node_->fd, &given), 0);
    EXPECT_EQ(std::memcmp(given.first.bytes, areas_.first.bytes, sizeof first), 0);
}

TEST_F(IdentSimTest, FailuresAndErasing) {
    uzcd_area_header unknown{};
    std::memset(unknown.bytes, 0x42, sizeof unknown.bytes);
    heap_blob blob;
    EXPECT_EQ(read_area(unknown, blob), -1);
    EXPECT_EQ(errno, EINVAL);

    set_json("nodes.0.card.ident.areas", R"([{"errno": 5}])");
    EXPECT_EQ(read_area(areas_.first, blob), -1);
    EXPECT_EQ(errno, EIO);
    EXPECT_EQ(walk_area(areas_.second).size(), 3u);  // the other area still reads

    ASSERT_EQ(uzcd_clear_identification(node_->fd, &areas_.second), 0);
    heap_blob erased;
    ASSERT_EQ(read_area(areas_.second, erased), 0);
    EXPECT_TRUE(walk_blob(erased.get()).empty());
    EXPECT_EQ(tlv_used_length(erased.get()), 0);
}

}  // namespace
