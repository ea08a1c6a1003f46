// After the change: the block read back from the card's NOR and written into each resulting
// device (split and merge), the retries of the format's restore step on the virtual clock,
// and its failures.
#include <gtest/gtest.h>
#include <zarn/error_codes.h>

#include <algorithm>
#include <cerrno>

#include "vc_sim_fixture.hpp"

namespace {

using namespace vc_test;

// A history block is packed, placed in the simulated NOR or in a buffer behind a substitute
// reader, and then restored into a device; the tests check what the card received. Split and merge
// run the whole path: save or merge the history, write the block, change the controllers, restore.
// The failure tests skip the change and feed the restore from the buffer. Results come either from
// card state or from the request log, which has to be cleared before each count and sees nothing
// while it is switched off.
constexpr std::uint32_t unknown = 0xFFFFFFFFu;

// Stand-ins for the whole-block NOR read (one full read costs seconds on the simulated register
// path): the block of `held`, counting the reads.
std::vector<std::uint8_t> held;
int reads = 0;
// Copies as many bytes as the buffer holds, so the buffer must stay at the block size the caller
// provides for.
int read_held(const csr_context *, std::uint8_t *block) {
    ++reads;
    std::copy(held.begin(), held.end(), block);
    return 0;
}
// The shared chip as the second controller's node sees it.
int read_node_3(const csr_context *, std::uint8_t *block) {
    ++reads;
    // The offset has to match the one the split test writes the block to.
    return zcdsim_nor_read(3, 0x1DE0000, block, zarn::vc_stats_block_bytes);
}

class VcRestore : public VcSim {
  protected:
    // The semaphore has to exist before any restore, which otherwise fails before reading. The
    // buffer and the read counter are globals, so they are reset here to keep one test's block out
    // of the next.
    void SetUp() override {
        VcSim::SetUp();
        zarn::ensure_nor_read_sema();
        held.assign(zarn::vc_stats_block_bytes, 0xFF);  // erased
        reads = 0;
    }
    // A failed assertion in here ends only this helper, not the calling test, so callers check the
    // resulting nodes themselves.
    void change(int node, bool split) {
        zarn::kiv_handle &d = dev(node);
        qim_error_t e{};
        ASSERT_EQ(d.open(&e), 0u) << e.message;
        ASSERT_EQ(zarn::apply_virtual_controller_change(d, split, 2), 0);
        d.close(nullptr);
    }
    // The erase counts 'h'137 set on NODE, as {first, last, count}.
    static std::vector<std::vector<std::uint32_t>> counts_set(int node) {
        std::vector<std::vector<std::uint32_t>> out;
        for (int i = 0;; ++i) {
            const std::string at = "erase_count_writes." + std::to_string(i) + ".";
            const std::string first = card_state(node, at + "first");
            // A missing entry reads as empty text, which marks the end of the list.
            if (first.empty()) {
                return out;
            }
            out.push_back({static_cast<std::uint32_t>(std::stoul(first)),
                           static_cast<std::uint32_t>(std::stoul(card_state(node, at + "last"))),
                           static_cast<std::uint32_t>(std::stoul(card_state(node, at + "count")))});
        }
    }
};

TEST_F(VcRestore, SplitGivesEachControllerItsHalf) {
    detach(0);
    card(0, "info", "{\"hardware_generation\": 2}");
    card(0, "channel_info", "{\"erase_blocks\": 4}");
    card(0, "erase_counts", "[10, 20, 4294967295, 40]");
    // The last total is odd on purpose: 401 halves to 200, rounded down.
    set_stats(0, stats_record(3, {100, 200, 300, 401}, 0x44));
    mel_test::log_builder log = card_log("KV1411Z0101", 4);
    erase_failure(log, 1, 0);  // controller 0, chip 1
    erase_failure(log, 5, 1);  // controller 1, chip 1
    erase_failure(log, 9, 2);  // controller 0, chip 5
    set_log(0, log.bytes());

    std::vector<std::uint8_t> block(zarn::vc_stats_block_bytes);
    qim_error_t e{};
    // The block must be taken and written before the split, while the card is still one device
    // with the whole history.
    ASSERT_EQ(zarn::vc_stats_save(dev(0), &e, block.data()), 0u) << e.message;
    ASSERT_EQ(zcdsim_nor_write(0, 0x1DE0000, block.data(), block.size()), 0);
    change(0, true);
    ASSERT_EQ(state("nodes.3.present"), "true");

    // Controller 0 reads through the NOR layer, controller 1 the same chip directly.
    const struct {
        int node;
        zarn::vc_stats_block_reader read;
        const char *serial;
        std::vector<const char *> chips;
    } sides[] = {
        {0,
         nullptr,
         "KV1411Z0101",
         {"<failure chip=\"1\" peb=\"0\" />", "<failure chip=\"5\" peb=\"0\" />"}},
        {3, &read_node_3, "KV1411Z0101P1", {"<failure chip=\"1\" peb=\"0\" />"}},
    };
    for (const auto &side : sides) {
        // Leaves only this side's requests for the check of the sent records below.
        clear_log();
        // A read through the NOR layer is a million register requests: not logged.
        const bool logged = side.read != nullptr;
        zcdsim_log_enable(logged ? 1 : 0);
        ASSERT_EQ(zarn::vc_stats_restore_from_nor(dev(side.node), &e, side.read), 0u) << e.message;
        zcdsim_log_enable(1);
        // Read from card state, so it works for the side whose requests were not logged too.
        const auto written = stats_written(side.node);
        ASSERT_EQ(written.size(), 1u) << side.node;
        EXPECT_EQ(u64_at(written[0], 28), 50u);
        EXPECT_EQ(u64_at(written[0], 36), 100u);
        EXPECT_EQ(u64_at(written[0], 44), 150u);
        EXPECT_EQ(u64_at(written[0], 52), 200u);
        // Byte 100 lies outside the four totals and the check words, so it shows that the rest of
        // the record is carried over as it was.
        EXPECT_EQ(written[0][100], 0x44);
        // Unlike the totals, erase counts are not halved: both controllers get the full count for
        // each LEB.
        EXPECT_EQ(counts_set(side.node),
                  (std::vector<std::vector<std::uint32_t>>{{0, 0, 10}, {1, 1, 20}, {3, 3, 40}}))
            << "the unknown count of LEB 2 is not written";
        if (logged) {
            const auto lebs = sent(set_erase_count);
            ASSERT_EQ(lebs.size(), 3u);
            // Little-endian: first and last LEB, both 1, at bytes 4 and 6, then the count 20 from
            // byte 8.
            EXPECT_EQ(lebs[1],
                      (std::vector<std::uint8_t>{0, 0, 0, 0, 1, 0, 1, 0, 20, 0, 0, 0, 0, 0, 0, 0}));
        }
        const std::string xml = xml_of(side.node);
        EXPECT_NE(xml.find(std::string("serial=\"") + side.serial + "\""), std::string::npos)
            << xml;
        // Counting catches a chip of the other controller left in the log, which searching for the
        // expected chips alone would miss.
        std::size_t failures = 0;
        for (std::size_t at = xml.find("<failure"); at != std::string::npos;
             at = xml.find("<failure", at + 1)) {
            ++failures;
        }
        EXPECT_EQ(failures, side.chips.size()) << xml;
        for (const char *chip : side.chips) {
            EXPECT_NE(xml.find(chip), std::string::npos) << chip << " in " << xml;
        }
        EXPECT_EQ(card_state(side.node, "mel_persisted"), card_state(side.node, "mel_log"));
    }
}

TEST_F(VcRestore, MergeWritesTheCombinedHistoryUnchanged) {
    for (const int node : {0, 1}) {
        detach(node);
        card(node, "info", "{\"hardware_generation\": 2}");
        card(node, "channel_info", "{\"erase_blocks\": 2}");
    }
    // Both nodes share one NOR chip, so the block written through node 1 can be read through node
    // 0 after node 1 is gone.
    card(1, "nor_of", "0");
    set_stats(0, stats_record(7, {10, 20, 30, 40}, 0x11));
    set_stats(1, stats_record(7, {5, 1, 2, 3}, 0x22));
    card(0, "erase_counts", "[5, 4294967295]");
    card(1, "erase_counts", "[7, 3]");
    mel_test::log_builder mine = card_log("KV1411Z0101", 2);
    erase_failure(mine, 5, 0);
    set_log(0, mine.bytes());
    mel_test::log_builder theirs = card_log("KV1411Z0102", 2);
    erase_failure(theirs, 5, 1);
    set_log(1, theirs.bytes());

    std::vector<std::uint8_t> block(zarn::vc_stats_block_bytes);
    qim_error_t e{};
    ASSERT_EQ(zarn::vc_stats_merge(dev(0), dev(1), &e, block.data()), 0u) << e.message;
    ASSERT_EQ(zcdsim_nor_write(1, 0x1DE0000, block.data(), block.size()), 0) << "one chip";
    change(0, false);
    ASSERT_EQ(state("nodes.1.present"), "false");

    zcdsim_log_enable(0);  // the NOR read is a million register requests
    ASSERT_EQ(zarn::vc_stats_restore_from_nor(dev(0), &e), 0u) << e.message;
    zcdsim_log_enable(1);
    const auto written = stats_written(0);
    ASSERT_EQ(written.size(), 1u);
    // Totals are added and not halved again: 10 + 5 = 15 and 40 + 3 = 43. The fill byte is the
    // first device's.
    EXPECT_EQ(u64_at(written[0], 28), 15u);
    EXPECT_EQ(u64_at(written[0], 52), 43u);
    EXPECT_EQ(written[0][100], 0x11);
    // The higher count wins for each LEB: 7 over 5 for LEB 0. For LEB 1 the unknown marker is the
    // largest 32-bit value and so beats 3.
    EXPECT_EQ(counts_set(0), (std::vector<std::vector<std::uint32_t>>{{0, 0, 7}}))
        << "the unknown count of LEB 1 wins and is not written";
    const std::string xml = xml_of(0);
    // Both logs name chip 5; the merge moves the first device's to 9 and the partner's to 13, and
    // 25 pads on each side give 50.
    EXPECT_NE(xml.find("<failure chip=\"9\""), std::string::npos) << xml;
    EXPECT_NE(xml.find("<failure chip=\"13\""), std::string::npos) << xml;
    EXPECT_NE(xml.find("pads=\"50\""), std::string::npos) << xml;
    EXPECT_EQ(card_state(0, "mel_mode"), "0") << "the write ends persisting the log";
}

// Controller 1 waits one second longer with each attempt, 15 seconds in all on the virtual clock,
// while controller 0 tries five times without waiting.
TEST_F(VcRestore, BlockThatNeverInflatesEndsAfterFiveAttempts) {
    const struct {
        int vc;
        std::vector<std::int64_t> sleeps;
    } cases[] = {
        {1, {1000000000, 2000000000, 3000000000, 4000000000, 5000000000}},
        {0, {}},
    };
    for (const auto &c : cases) {
        card(0, "info", "{\"vc_number\": " + std::to_string(c.vc) + ", \"vc_active\": 2}");
        // The previous case left a good block and a counted read behind, so both are reset.
        held.assign(zarn::vc_stats_block_bytes, 0xFF);
        reads = 0;
        zarn::kiv_handle &d = dev(0);
        zcdsim_sleep_log_clear();
        clear_log();
        qim_error_t e{};
        EXPECT_EQ(zarn::vc_stats_restore_from_nor(d, &e, &read_held), ZARN_ERR_VC_CHANGE_FAILED);
        EXPECT_STREQ(e.message, "Completion of a virtual controller change failed.");
        // Room for more sleeps than expected, so that a sixth would show up in the comparison.
        std::vector<std::int64_t> sleeps(16);
        std::size_t n = 0;
        ASSERT_EQ(zcdsim_sleep_log(sleeps.data(), sleeps.size(), &n), 0);
        sleeps.resize(n);
        EXPECT_EQ(sleeps, c.sleeps) << "controller " << c.vc;
        EXPECT_EQ(reads, 5);
        EXPECT_EQ(count(set_statistics), 0u);
        EXPECT_EQ(d.register_map_count(), 0u);

        // The semaphore was released every time: a good block now gets through.
        card(0, "channel_info", "{\"erase_blocks\": 1}");
        // One unknown count matches the single erase block, so the restore passes the count check
        // with no erase count to set.
        ASSERT_EQ(zarn::vc_stats_pack(held.data(), zarn::device_stats_record{}, {unknown},
                                      "<media_event_log />", &e),
                  0u);
        EXPECT_EQ(zarn::vc_stats_restore_from_nor(d, &e, &read_held), 0u) << e.message;
        EXPECT_EQ(count(set_statistics), 1u);
        card(0, "channel_info", "{}");
    }
}

TEST_F(VcRestore, FailuresOfOneAttempt) {
    detach(0);
    card(0, "channel_info", "{\"erase_blocks\": 4}");
    qim_error_t e{};
    // Three counts are packed against four erase blocks, which sets up the mismatch; the same
    // block serves the later steps once the card reports three.
    ASSERT_EQ(zarn::vc_stats_pack(held.data(), zarn::device_stats_record{}, {1, 2, 3},
                                  "<media_event_log />", &e),
              0u);

    // A LEB count that differs: the statistics are written, no erase count is.
    clear_log();
    EXPECT_EQ(zarn::vc_stats_restore_from_nor(dev(0), &e, &read_held), ZARN_ERR_INTERNAL_FAILURE);
    EXPECT_EQ(count(set_statistics), 1u);
    EXPECT_EQ(count(set_erase_count), 0u);

    // The statistics cannot be written: retried as a change that is not complete yet.
    card(0, "channel_info", "{\"erase_blocks\": 3}");
    fail(0, set_statistics, EIO, 1);
    clear_log();
    EXPECT_EQ(zarn::vc_stats_restore_from_nor(dev(0), &e, &read_held), 0u) << e.message;
    EXPECT_EQ(count(set_statistics), 2u) << "the failed attempt and the one after it";

    // An erase count that cannot be set ends the step.
    fail(0, set_erase_count, EIO, 1);
    // The fault is good for one request, so a retry would have succeeded; the error shows that
    // there was none.
    EXPECT_EQ(zarn::vc_stats_restore_from_nor(dev(0), &e, &read_held), ZARN_ERR_INTERNAL_FAILURE);

    // Without the controller number nothing is read, and nothing is retried.
    fail(0, kiv_test::code::device_info, EIO, -1);
    // Reads have added up over the steps above, so the checks compare with this value instead of
    // zero.
    const int before = reads;
    EXPECT_EQ(zarn::vc_stats_restore_from_nor(dev(0), &e, &read_held),
              ZARN_ERR_MISSING_REQUIREMENT);
    EXPECT_EQ(reads, before);
    // Otherwise the next failure could come from the device query instead of the semaphore.
    zcdsim_clear_faults();

    // Without the semaphore no read is made.
    zarn_fini();
    qim_error_t init{};
    ASSERT_EQ(zarn_init(ZARN_ACCESS_CODE, &init), 0u);
    EXPECT_EQ(zarn::vc_stats_restore_from_nor(dev(0), &e, &read_held),
              ZARN_ERR_INITIALIZATION_FAILED);
    EXPECT_EQ(reads, before);
}

}  // namespace
