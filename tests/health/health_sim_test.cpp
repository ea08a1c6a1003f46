// The derived groups of a device handle against the simulated cards: the removed-LEB set
// from the media event log, the erase-count table, the reserve figures (and a card that
// reports a zero divisor), the health lists for a table of card states, and the LEB map.
#include <gtest/gtest.h>

#include <zarn/zarn.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "zarn/handles/handle_base.hpp"
#include "zcdsim_fixture.hpp"

namespace {

// Reads derived attributes of device 0 through the public interface while a simulated card answers
// the requests. A test describes the card in JSON, opens the handle, reads attributes and then
// counts how many requests of one code were sent. Group results, failures included, stay in the
// handle, so a changed card is seen only after a fresh handle or a cleared cache. The LEB map is
// the exception and is requested anew at each read. These request codes serve both for counting
// and for making a chosen request fail.
constexpr std::uint32_t mel_code = 0xc008680e, erase_counts_code = 0x80106888,
                        leb_info_code = 0x40706805, reserve_code = 0x4010686e;

class HealthSim : public zcdsim::test::SimTest {
  protected:
    // The handle is closed before the base class tears down the simulation it was opened on.
    void TearDown() override {
        zarn_destroy(&device_, nullptr);
        SimTest::TearDown();
    }
    // Device 0, allowed to read the restricted attributes.
    zarn_handle_t *device() {
        // The handle is opened on first use, which lets a test describe the card beforehand.
        if (device_ == nullptr) {
            EXPECT_EQ(zarn_kiv_create_by_index(0, &device_, nullptr), 0u);
            zarn::handle_from_opaque(device_)->set_internal_access(true);
        }
        return device_;
    }
    // Relies on zarn_destroy setting device_ back to null through the pointer; otherwise device()
    // would hand out the old handle instead of opening a new one.
    void fresh_device() {
        zarn_destroy(&device_, nullptr);
        device();
    }
    // A failed ASSERT in this helper ends only the helper. The test is marked as failed but goes
    // on.
    void card(const char *key, const char *json) {
        ASSERT_EQ(zcdsim_set_json((std::string("nodes.0.card.") + key).c_str(), json), 0);
    }
    int count(std::uint32_t code) const {
        int n = 0;
        for (std::uint32_t c : codes()) {
            n += c == code ? 1 : 0;
        }
        return n;
    }
    zarn_handle_t *device_ = nullptr;
};

// The hex text of a binary log: a 165-byte header with the total size, then elements
// {class, kind, length, LEB}.
struct Element {
    unsigned cls, kind;
    std::uint16_t length, leb;
};
// In the bytes the kind comes before the class, the reverse of the member order in Element. Length
// and LEB follow with the low byte first, so {2, 1, 6, 0} becomes 01 02 06 00 00 00. An element
// needs a length of at least 4, because its first four bytes are always written.
std::string log_hex(const std::vector<Element> &elements) {
    std::vector<std::uint8_t> bytes(165, 0);
    for (const Element &e : elements) {
        const std::size_t at = bytes.size();
        bytes.resize(at + e.length, 0);
        bytes[at] = static_cast<std::uint8_t>(e.kind);
        bytes[at + 1] = static_cast<std::uint8_t>(e.cls);
        bytes[at + 2] = static_cast<std::uint8_t>(e.length);
        bytes[at + 3] = static_cast<std::uint8_t>(e.length >> 8);
        // A shorter element has no room for a LEB number, and writing one would run past its end.
        if (e.length >= 6) {
            bytes[at + 4] = static_cast<std::uint8_t>(e.leb);
            bytes[at + 5] = static_cast<std::uint8_t>(e.leb >> 8);
        }
    }
    // The total counts the header too and can be written only when all elements are in place. The
    // log in the first test has 165 + 8 + 8 + 6 + 6 + 4 + 4 = 201 bytes.
    const auto total = static_cast<std::uint32_t>(bytes.size());
    std::memcpy(bytes.data(), &total, sizeof total);
    std::string hex;
    char two[3];
    for (std::uint8_t b : bytes) {
        std::snprintf(two, sizeof two, "%02x", b);
        hex += two;
    }
    // The quotes make the hex text a JSON string, which is the form card() passes on.
    return "\"" + hex + "\"";
}

// The elements for LEBs 7 and 9 have the same class and kind and differ in length, 8 against 6.
// Only LEB 7 counts as bad, so naming a LEB is not enough. Selecting 7 again at the end shows that
// the answer follows the selection and needs no new fetch.
TEST_F(HealthSim, RemovedLebsComeFromOneFetchOfTheLog) {
    card("mel_log",
         log_hex(
             {{0, 2, 8, 0}, {1, 1, 8, 7}, {2, 1, 6, 0}, {1, 1, 6, 9}, {0, 1, 4, 0}, {2, 1, 4, 0}})
             .c_str());
    zarn_handle_t *h = device();
    qim_error_t err;
    const struct {
        std::uint32_t leb;
        bool bad;
    } selections[] = {{7, true}, {8, false}, {9, false}, {7, true}};
    for (const auto &s : selections) {
        ASSERT_EQ(zarn_set_selected_leb(h, s.leb, &err), 0u);
        EXPECT_EQ(zarn_selected_leb_bad(h, &err) != 0, s.bad) << s.leb;
        EXPECT_EQ(err.code, 0u) << err.message;
    }
    // The 8-byte first try is refused with the size the log needs, then the log comes.
    EXPECT_EQ(count(mel_code), 2);
}

// The second query repeats the failure without a request, so the count stays at 1. Once the cache
// is cleared the log is fetched again, and this time the request succeeds.
TEST_F(HealthSim, LogFetchFailureIsKeptUntilTheCacheIsCleared) {
    fail(0, mel_code, EIO);
    zarn_handle_t *h = device();
    qim_error_t err;
    EXPECT_FALSE(zarn_has_selected_leb_bad(h, &err));
    EXPECT_EQ(err.code, ZARN_ERR_DEVICE_IO_FAILED) << err.message;
    EXPECT_FALSE(zarn_has_selected_leb_bad(h, &err));
    EXPECT_EQ(count(mel_code), 1);
    ASSERT_EQ(zarn_clear_cache(h, nullptr), 0u);
    ASSERT_EQ(zarn_set_selected_leb(h, 0, nullptr), 0u);
    EXPECT_TRUE(zarn_has_selected_leb_bad(h, &err)) << err.message;
    EXPECT_EQ(zarn_selected_leb_bad(h, nullptr), 0u);  // the default log is a bare header
}

TEST_F(HealthSim, EraseCountsComeFromOneTable) {
    card("erase_counts", "[11, 22, 33]");
    zarn_handle_t *h = device();
    const std::uint32_t n = zarn_total_leb_count(h, nullptr);
    ASSERT_GT(n, 3u);
    qim_error_t err;
    // LEB numbers run from 0 to n - 1, so n is the first invalid one. Selecting it is accepted;
    // the error appears only when the erase count is read.
    ASSERT_EQ(zarn_set_selected_leb(h, n, &err), 0u);
    EXPECT_EQ(zarn_selected_leb_erase_count(h, &err), 0u);
    EXPECT_EQ(err.code, ZARN_ERR_INVALID_LEB);
    EXPECT_STREQ(err.message, "Selected LEB is invalid / out of range.");
    // The card lists counts for LEBs 0 to 2 only. For LEB 3 the simulation uses its own formula: 3
    // * 37 = 111, which is below 500, so the count is 1111.
    const struct {
        std::uint32_t leb, count;
    } lebs[] = {{0, 11}, {2, 33}, {1, 22}, {3, 1000 + (3 * 37) % 500}};
    for (const auto &l : lebs) {
        ASSERT_EQ(zarn_set_selected_leb(h, l.leb, nullptr), 0u);
        EXPECT_EQ(zarn_selected_leb_erase_count(h, &err), l.count) << l.leb;
        EXPECT_EQ(err.code, 0u);
    }
    EXPECT_EQ(count(erase_counts_code), 1);
}

TEST_F(HealthSim, ReserveFigures) {
    zarn_handle_t *h = device();
    qim_error_t err;
    // A card that sets nothing has all of its reserve.
    EXPECT_FLOAT_EQ(zarn_reserve_space_pct(h, &err), 100.0f);
    EXPECT_EQ(zarn_reserve_status(h, &err), 0u);
    EXPECT_GT(zarn_packets_mfr_required(h, &err), zarn_packets_write_reduced_threshold(h, &err));
    // The 64-bit type matters: the product is 277830696960, too large for 32 bits. Divided by 512
    // it gives 542638080 packets.
    EXPECT_EQ(zarn_packets_available(h, &err),
              std::uint64_t{2760} * 100663296 / 512);  // the sim's whole media
    EXPECT_EQ(count(reserve_code), 1);

    // None left: 0 % and status 2; a card with an invalid active share has no active_media_pct.
    card("reserve", R"({"packets_available": 0, "active_valid": 0})");
    // The old handle still holds the figures of the full reserve, so a new one is needed to see
    // the changed card.
    fresh_device();
    EXPECT_FLOAT_EQ(zarn_reserve_space_pct(device(), &err), 0.0f);
    EXPECT_EQ(zarn_reserve_status(device(), &err), 2u);
    EXPECT_FALSE(zarn_has_active_media_pct(device(), &err));
}

// The zero chunk size must come out as an error and not as a division by zero. The second
// attribute belongs to the same group and gets the same error without a further request.
TEST_F(HealthSim, ZeroDivisorFromTheCardIsAnInternalFailure) {
    card("channel_info", R"({"ecc_chunk_data_bytes": 0})");
    zarn_handle_t *h = device();
    qim_error_t err;
    EXPECT_FALSE(zarn_has_reserve_space_pct(h, &err));
    EXPECT_EQ(err.code, ZARN_ERR_INTERNAL_FAILURE);
    EXPECT_STREQ(err.message, "Internal failure.");
    EXPECT_FALSE(zarn_has_packets_available(h, &err));
    EXPECT_EQ(err.code, ZARN_ERR_INTERNAL_FAILURE);
    EXPECT_EQ(count(reserve_code), 1);  // kept as the group's status
}

// Each row lists bits that must be set and bits that must be clear; bits in neither mask are not
// checked. In the first row 0b1001 demands errors 0 and 3 while 0b0110 forbids errors 1 and 2. The
// two rows with a used-up reserve differ only in the throttling reason: 4 raises warning 12, 5
// does not. In the healthy row 0x2ff covers errors 0 to 7 and 9, leaving 8 open.
TEST_F(HealthSim, HealthListsForCardStates) {
    const struct {
        const char *name;
        std::vector<std::pair<const char *, const char *>> keys;
        std::uint64_t errors_set, errors_clear;
        std::uint64_t warnings_set, warnings_clear;
    } rows[] = {
        {"failed and throttling 2",
         {{"state", R"("failed")"}, {"throttling", R"({"state": 2, "reason": 1})"}},
         0b1001,
         0b0110,
         0,
         0},
        {"reserve used up, throttling for reason 5",
         {{"reserve", R"({"packets_available": 0})"},
          {"throttling", R"({"state": 1, "reason": 5})"}},
         1u << 2,
         0,
         0,
         1u << 12},
        {"reserve used up, throttling for reason 4",
         {{"reserve", R"({"packets_available": 0})"},
          {"throttling", R"({"state": 1, "reason": 4})"}},
         1u << 2,
         0,
         1u << 12,
         0},
        {"minimal mode", {{"state", R"("minimal")"}}, 0, 1u << 0, 1u << 8, 0},
        {"bus power above its set point",
         {{"bus_power", R"({"power_mw": 30000})"}},
         0,
         0,
         1u << 9,
         0},
        {"LEB map missing and upgrade running",
         {{"/driver.leb_map_present", "0"}, {"/driver.upgrade_in_progress", "1"}},
         0,
         0,
         (1u << 10) | (1u << 11),
         0},
        {"healthy",
         {},
         0,
         0x2ff,
         0,
         (1u << 1) | (1u << 8) | (1u << 9) | (1u << 10) | (1u << 11) | (1u << 12)},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // Each row starts the simulation again so that no key of an earlier row remains; the
        // healthy row sets none and depends on this. The handle is renewed after the keys are set,
        // so that it reads the new state.
        start();
        for (const auto &[key, json] : row.keys) {
            if (key[0] == '/') {  // a path of the whole state, not of the card
                ASSERT_EQ(zcdsim_set_json(key + 1, json), 0);
            } else {
                card(key, json);
            }
        }
        fresh_device();
        qim_error_t err;
        const std::uint64_t errors = zarn_current_errors(device(), &err);
        EXPECT_EQ(err.code, 0u) << err.message;
        const std::uint64_t warnings = zarn_current_warnings(device(), &err);
        EXPECT_EQ(err.code, 0u) << err.message;
        // Comparing with the whole mask demands each of its bits, where a test for non-zero would
        // pass with just one.
        EXPECT_EQ(errors & row.errors_set, row.errors_set) << std::hex << errors;
        EXPECT_EQ(errors & row.errors_clear, 0u) << std::hex << errors;
        EXPECT_EQ(warnings & row.warnings_set, row.warnings_set) << std::hex << warnings;
        EXPECT_EQ(warnings & row.warnings_clear, 0u) << std::hex << warnings;
        EXPECT_TRUE(zarn_has_current_info(device(), &err)) << err.message;
    }
}

// One bank, two planes and two pads make 1 * 2 * 2 = 4 columns. A line has 10 characters in front
// and 4 for each column, hence 10 + 4 * 4 = 26.
TEST_F(HealthSim, LebMapOfASmallCard) {
    card("channel_info", R"({"banks": 1, "planes": 2, "total_pads": 2})");
    card("lebs", R"({"bad": [3]})");
    zarn_handle_t *h = device();
    const std::uint32_t n = zarn_total_leb_count(h, nullptr);
    ASSERT_GT(n, 6u);
    clear_log();
    // Five requests pass and the sixth fails. The map asks for one LEB at a time starting at 0, so
    // the failure hits LEB 5. It costs only that line: the map as a whole still reports code 0.
    fail(0, leb_info_code, EIO, 1, 5);  // the request of LEB 5
    qim_error_t err;
    const std::string map = zarn_leb_mapping(h, &err);
    ASSERT_EQ(err.code, 0u) << err.message;
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < map.size();) {
        const std::size_t end = map.find('\n', at);
        // Each line, the last one included, has to end with a newline.
        ASSERT_NE(end, std::string::npos);
        lines.push_back(map.substr(at, end - at));
        at = end + 1;
    }
    ASSERT_EQ(lines.size(), 5 + std::size_t{n});
    EXPECT_EQ(lines[3], "    Chip |   0   1   2   3");
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(lines[i].size(), 26u) << lines[i];
    }
    EXPECT_EQ(lines[5 + 0], "     0   |   0   0   0   0");
    // The card marks pad LEB mod pads of bank 0, plane 0 out on a bad LEB.
    EXPECT_EQ(lines[5 + 3], "     3 ! |   0   1   0   0");
    // LEB 3 above has its mark in the second column because 3 mod 2 is pad 1. For LEB 5 the error
    // text takes the place of the columns, and its failed request still counts among the n.
    EXPECT_EQ(lines[5 + 5], "     5 unavailable (" + std::string(std::strerror(EIO)) + ")");
    EXPECT_EQ(count(leb_info_code), static_cast<int>(n));
    // Rebuilt at every read.
    zarn_leb_mapping(h, nullptr);
    EXPECT_EQ(count(leb_info_code), 2 * static_cast<int>(n));
}

// Thirteen banks with one plane and one pad give 13 columns, so the line has 10 + 52 = 62
// characters. The last bank gets a question mark in place of a value, and the map still succeeds.
TEST_F(HealthSim, LebMapOfMoreBanksThanTheRecordHolds) {
    card("channel_info", R"({"banks": 13, "planes": 1, "total_pads": 1, "erase_blocks": 40})");
    zarn_handle_t *h = device();
    qim_error_t err;
    const std::string map = zarn_leb_mapping(h, &err);
    ASSERT_EQ(err.code, 0u) << err.message;
    // The leading newline ties the match to the start of a line. The + 1 below skips it, and the
    // second search starts behind it so that it finds the end of this line.
    const std::size_t first_leb = map.find("\n     0 ");
    ASSERT_NE(first_leb, std::string::npos);
    const std::string line =
        map.substr(first_leb + 1, map.find('\n', first_leb + 1) - first_leb - 1);
    EXPECT_EQ(line.size(), 10u + 13 * 4);
    EXPECT_EQ(line.substr(line.size() - 4), "   ?");
}

// The three factors multiply to nearly 2 to the power of 96, beyond 64 bits. The geometry itself
// still loads; only the map is refused, with an empty text and before a single LEB is requested.
TEST_F(HealthSim, LebMapOfAnAbsurdGeometryIsRefused) {
    // Columns without end: the map would grow until memory runs out.
    card("channel_info",
         R"({"banks": 4294967295, "planes": 4294967295, "total_pads": 4294967295})");
    zarn_handle_t *h = device();
    ASSERT_TRUE(zarn_has_geom_num_banks(h, nullptr));
    clear_log();
    qim_error_t err;
    EXPECT_STREQ(zarn_leb_mapping(h, &err), "");
    EXPECT_EQ(err.code, ZARN_ERR_OUT_OF_MEMORY);
    EXPECT_STREQ(err.message, "Out of memory.");
    EXPECT_EQ(count(leb_info_code), 0);
}

}  // namespace
