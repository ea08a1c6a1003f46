// Hex and UUID texts of the state document read by hand: each must read exactly what the
// "%2x" scan the simulator always used reads, odd texts included, since profiles hold
// whatever their authors wrote.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "hex_text.hpp"
#include "uuid_text.hpp"

namespace {

TEST(HexText, EveryShortTextReadsAsAHexScanReadsIt) {
    // Blanks, signs, a "0x" prefix, digits of both cases, a non-digit and an embedded NUL.
    const std::string chars(" \t+-0xXaAfF9g\0", 14);
    for (char a : chars) {
        for (char b : chars) {
            for (char c : chars) {
                const std::string text{a, b, c};
                for (size_t at : {size_t{0}, size_t{1}, size_t{2}}) {
                    unsigned scanned = 0, read = 0;
                    const bool scan_ok = std::sscanf(text.c_str() + at, "%2x", &scanned) == 1;
                    const bool read_ok = zcdsim::read_hex_pair(text, at, read);
                    ASSERT_EQ(read_ok, scan_ok) << '"' << text << "\" at " << at;
                    if (scan_ok) {
                        EXPECT_EQ(read, scanned) << '"' << text << "\" at " << at;
                    }
                }
            }
        }
    }
}

TEST(HexText, BytesEndAtTheFirstPairThatIsNotHex) {
    EXPECT_EQ(zcdsim::from_hex("0a1BfF"), (std::vector<uint8_t>{0x0a, 0x1b, 0xff}));
    EXPECT_EQ(zcdsim::from_hex("0a1bzz22"), (std::vector<uint8_t>{0x0a, 0x1b}));
    EXPECT_EQ(zcdsim::from_hex("0a1"), (std::vector<uint8_t>{0x0a}));  // a lone digit is left
}

TEST(UuidText, DefaultUuidReadsBackAsItsBytes) {
    for (int node : {0, 5, 255}) {
        uint8_t bytes[zcdsim::card::uuid_size], read[zcdsim::card::uuid_size] = {};
        zcdsim::card::default_uuid(node, bytes);
        const std::string text = zcdsim::card::default_uuid_text(node);
        char expected[40];
        std::snprintf(expected, sizeof expected, "5f1c2a7e-0b3d-4e8a-9c61-%012x",
                      static_cast<unsigned>(0x3a0000 + node));
        EXPECT_EQ(text, expected);
        ASSERT_TRUE(zcdsim::card::read_uuid(text, text.size() - 1, read));
        EXPECT_EQ(std::vector<uint8_t>(read, read + 16), std::vector<uint8_t>(bytes, bytes + 16));
    }
}

TEST(UuidText, ReadsPairsAroundDashesUpToTheLastStart) {
    struct Case {
        const char *text;
        bool lone_last;  // may a pair start at the last character
        bool reads;
    };
    const Case cases[] = {
        {"00112233-4455-6677-8899-AABBCCDDEEFF", false, true},
        {"00112233445566778899aabbccddeeff", false, true},
        {"00112233-4455-6677-8899-aabbccddeezz", false, false},  // a pair that is no hex
        {"00112233-4455-6677-8899-aabbccddee", false, false},    // 15 bytes
        {"-----00112233445566778899aabbccddeef", true, true},    // a lone last digit
        {"-----00112233445566778899aabbccddeef", false, false},
    };
    for (const Case &c : cases) {
        const std::string text = c.text;
        uint8_t read[zcdsim::card::uuid_size] = {};
        const size_t last = c.lone_last ? text.size() - 1 : text.size() - 2;
        EXPECT_EQ(zcdsim::card::read_uuid(text, last, read), c.reads) << text;
        if (c.reads && !c.lone_last) {
            for (size_t i = 0; i < 16; ++i) {
                EXPECT_EQ(static_cast<size_t>(read[i]), 0x11 * i) << text << " byte " << i;
            }
        }
    }
}

}  // namespace
