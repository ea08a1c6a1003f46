// Save and merge against the simulated cards, the NOR access of the block, and the request
// that changes the controllers with the card-model step it triggers.
#include <gtest/gtest.h>
#include <zarn/error_codes.h>

#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "nor_window_holder.hpp"
#include "vc_sim_fixture.hpp"

namespace {

using namespace vc_test;

// Drives the carry-over of statistics on simulated cards: saving one device, merging two, reading
// and writing the NOR region, and sending the controller change. The fixtures shape a card's
// state, statistics and log, run one operation, and then look at the unpacked block, the recorded
// driver calls or the simulator's own view of the flash. Simulated state outlives a single
// operation, so tests that loop over cases put it back before or after each one. NOR access needs
// mapped registers, and the controller change needs an open node.
constexpr std::uint32_t unknown = 0xFFFFFFFFu;

class VcStatsSave : public VcSim {
  protected:
    // The block is unpacked just for a successful save, since a refused one promises nothing about
    // its content. Failures keep their code and message for the caller to compare.
    qim_error_code_t save(int node, zarn::vc_stats_payload *out, qim_error_t *e) {
        std::vector<std::uint8_t> block(zarn::vc_stats_block_bytes);
        const qim_error_code_t code = zarn::vc_stats_save(dev(node), e, block.data());
        if (code == 0 && out != nullptr) {
            EXPECT_EQ(zarn::vc_stats_unpack(block.data(), out, e), 0u) << e->message;
        }
        return code;
    }
};

TEST_F(VcStatsSave, CollectsStatisticsCountsAndTheLogWithoutActions) {
    detach(0);
    // 16382 is the largest LEB count that a save accepts; the next test shows 16383 being refused.
    card(0, "channel_info", "{\"erase_blocks\": 16382}");
    card(0, "erase_counts", "[5, 6, 7]");
    const std::vector<std::uint8_t> record = stats_record(11, {100, 200, 300, 400}, 0x3C);
    set_stats(0, record);
    mel_test::log_builder log = card_log();
    erase_failure(log, 5, 1);
    removal(log, 1);
    set_log(0, log.bytes());

    zarn::vc_stats_payload p;
    qim_error_t e{};
    ASSERT_EQ(save(0, &p, &e), 0u) << e.message;
    EXPECT_EQ(std::vector<std::uint8_t>(p.record.bytes, p.record.bytes + 16028), record);
    ASSERT_EQ(p.counts.size(), 16382u);
    EXPECT_EQ(p.counts[0], 5u);
    // The table holds 6 for this LEB, but the log built above makes it bad, so its count is stored
    // as unknown.
    EXPECT_EQ(p.counts[1], unknown) << "a bad LEB";
    EXPECT_EQ(p.counts[2], 7u);
    EXPECT_EQ(count(erase_counts), 1u) << "the table is fetched once for the whole walk";
    EXPECT_NE(p.mel_text.find("<failure chip=\"5\""), std::string::npos) << p.mel_text;
    // The saved text keeps the failure, drops the actions and is written without line breaks.
    EXPECT_EQ(p.mel_text.find("action"), std::string::npos) << p.mel_text;
    EXPECT_EQ(p.mel_text.find('\n'), std::string::npos) << p.mel_text;
    // The save opens the device itself and has to close it again.
    EXPECT_EQ(dev(0).open_count(), 0u);
}

// Each row takes a working card and spoils one thing, so the code and message can be tied to that
// condition. A shape is a plain function pointer and cannot capture, which is why it receives the
// fixture as an argument. An unusable state or a worn card has its own code, while failed reads of
// statistics, LEB count or log end as an internal failure.
TEST_F(VcStatsSave, RefusalsAndFailures) {
    const struct {
        const char *name;
        void (*shape)(VcStatsSave &);
        qim_error_code_t code;
        const char *message;
    } cases[] = {
        {"device does not open", [](VcStatsSave &) { set_json("nodes.0.open_errno", "5"); },
         ZARN_ERR_COMMUNICATION_FAILED, "Failed to communicate with device."},
        {"attached", [](VcStatsSave &) { card(0, "state", "\"attached\""); },
         ZARN_ERR_INVALID_DEVICE_STATE, "Device is not in a valid state to handle request."},
        {"16383 LEBs", [](VcStatsSave &) { card(0, "channel_info", "{\"erase_blocks\": 16383}"); },
         ZARN_ERR_UNSUITABLE_FOR_VC_CHANGE,
         "Card is too worn or otherwise unsuitable for a virtual controller change."},
        {"statistics unreadable", [](VcStatsSave &t) { t.fail(0, get_statistics, EIO); },
         ZARN_ERR_INTERNAL_FAILURE, "Internal failure."},
        {"LEB count unreadable",
         [](VcStatsSave &t) { t.fail(0, kiv_test::code::channel_info, EIO, -1); },
         ZARN_ERR_INTERNAL_FAILURE, "Internal failure."},
        {"log unreadable", [](VcStatsSave &t) { t.fail(0, mel_query, EIO, -1); },
         ZARN_ERR_INTERNAL_FAILURE, "Internal failure."},
    };
    for (const auto &c : cases) {
        zarn::kiv_handle &d = dev(0);
        detach(0);
        card(0, "channel_info", "{\"erase_blocks\": 4}");
        c.shape(*this);
        clear_log();
        std::vector<std::uint8_t> block(zarn::vc_stats_block_bytes);
        qim_error_t e{};
        EXPECT_EQ(zarn::vc_stats_save(d, &e, block.data()), c.code) << c.name;
        EXPECT_STREQ(e.message, c.message) << c.name;
        if (c.code == ZARN_ERR_UNSUITABLE_FOR_VC_CHANGE) {
            // The wear limit is tested before the erase counts are fetched, so a card that will be
            // refused costs no walk over its LEBs.
            EXPECT_EQ(count(erase_counts), 0u) << "no LEB is read";
        }
        EXPECT_EQ(d.open_count(), 0u) << c.name;
        // Faults, the open error and the channel description would otherwise carry over into the
        // next row. The attached state is undone by the detach at the top of the loop.
        zcdsim_clear_faults();
        set_json("nodes.0.open_errno", "0");
        card(0, "channel_info", "{}");
    }
}

class VcStatsMerge : public VcSim {
  protected:
    void SetUp() override {
        VcSim::SetUp();
        shape_cards();
    }
    // Sets both cards to a state in which a merge succeeds. It runs before each refusal case as
    // well as in SetUp, so it must reset whatever a case can spoil, including the open error and
    // the LEB count.
    void shape_cards() {
        for (const int node : {0, 1}) {
            set_json(("nodes." + std::to_string(node) + ".open_errno").c_str(), "0");
            detach(node);
            card(node, "channel_info", "{\"erase_blocks\": 2}");
        }
        // The partner has 50 against 10 in the first total and therefore leads. The fill bytes
        // 0x11 and 0x22 show whose record was copied.
        set_stats(0, stats_record(7, {10, 20, 30, 40}, 0x11));
        set_stats(1, stats_record(7, {50, 1, 2, 3}, 0x22));
        // 4294967295 is the unknown mark, placed on one card where the other has a real count.
        card(0, "erase_counts", "[5, 4294967295]");
        card(1, "erase_counts", "[7, 3]");
        mel_test::log_builder mine = card_log();
        erase_failure(mine, 5, 0);
        set_log(0, mine.bytes());
        mel_test::log_builder theirs = card_log("KV1411Z0102");
        erase_failure(theirs, 5, 1);
        set_log(1, theirs.bytes());
    }
    qim_error_code_t merge(zarn::vc_stats_payload *out, qim_error_t *e) {
        return merge(dev(0), dev(1), out, e);
    }
    // Takes the handles from the caller, so that a test can obtain them before it spoils the
    // cards.
    qim_error_code_t merge(zarn::kiv_handle &device, zarn::kiv_handle &partner,
                           zarn::vc_stats_payload *out, qim_error_t *e) {
        std::vector<std::uint8_t> block(zarn::vc_stats_block_bytes);
        const qim_error_code_t code = zarn::vc_stats_merge(device, partner, e, block.data());
        if (code == 0) {
            EXPECT_EQ(zarn::vc_stats_unpack(block.data(), out, e), 0u) << e->message;
        }
        return code;
    }
};

TEST_F(VcStatsMerge, CombinesBothDevices) {
    zarn::vc_stats_payload p;
    qim_error_t e{};
    clear_log();
    ASSERT_EQ(merge(&p, &e), 0u) << e.message;
    // Each part of the history is read from both devices before the next part.
    std::vector<std::pair<std::uint32_t, std::int32_t>> reads;
    for (const auto &c : calls()) {
        const bool part = c.code == get_statistics || c.code == erase_counts || c.code == mel_query;
        // Consecutive calls with the same code and node are folded into one entry. The comparison
        // is then about the order of the parts, not about how many calls one part takes.
        if (part && (reads.empty() || reads.back() != std::make_pair(c.code, c.node))) {
            reads.emplace_back(c.code, c.node);
        }
    }
    // The count walk asks each device's log which LEBs are bad; the logs themselves follow.
    const std::vector<std::pair<std::uint32_t, std::int32_t>> in_order = {
        {get_statistics, 0}, {get_statistics, 1}, {erase_counts, 0}, {mel_query, 0},
        {erase_counts, 1},   {mel_query, 1},      {mel_query, 0},    {mel_query, 1}};
    EXPECT_EQ(reads, in_order);
    const std::vector<std::uint8_t> record(p.record.bytes, p.record.bytes + 16028);
    EXPECT_EQ(record[100], 0x22) << "the partner leads at +28";
    // The totals are sums over both cards: 10 + 50, 20 + 1, 30 + 2 and 40 + 3.
    EXPECT_EQ(u64_at(record, 28), 60u);
    EXPECT_EQ(u64_at(record, 36), 21u);
    EXPECT_EQ(u64_at(record, 44), 32u);
    EXPECT_EQ(u64_at(record, 52), 43u);
    // The larger count wins for each LEB: 5 and 7 give 7, unknown and 3 give unknown.
    EXPECT_EQ(p.counts, (std::vector<std::uint32_t>{7, unknown}));
    // Both logs record their failure on chip 5, but the merged text names chips 9 and 13. The
    // numbers are mapped to a shared layout, so events of the two cards stay distinct. The serial
    // number remains the device's.
    const std::size_t device_chip = p.mel_text.find("<failure chip=\"9\"");
    const std::size_t partner_chip = p.mel_text.find("<failure chip=\"13\"");
    EXPECT_NE(device_chip, std::string::npos) << p.mel_text;
    EXPECT_NE(partner_chip, std::string::npos) << p.mel_text;
    EXPECT_LT(device_chip, partner_chip) << "the partner's events come after the device's";
    EXPECT_NE(p.mel_text.find("pads=\"50\""), std::string::npos) << p.mel_text;
    EXPECT_NE(p.mel_text.find("serial=\"KV1411Z0101\""), std::string::npos) << p.mel_text;
}

// The position of the fault matters for an attached card: the device's own state gives the plain
// code, the partner's gives the code for a related device with its path in the message. The other
// checks on the partner use the same codes as for a single device. Differing records or LEB counts
// cannot be combined and end as an internal failure.
TEST_F(VcStatsMerge, RefusalsAndMismatches) {
    const struct {
        const char *name;
        void (*shape)(VcStatsMerge &);
        qim_error_code_t code;
        const char *message;
    } cases[] = {
        {"partner attached", [](VcStatsMerge &) { card(1, "state", "\"attached\""); },
         ZARN_ERR_RELATED_DEVICE_INVALID_STATE,
         "Related device /dev/zcd1 is not in a valid state to handle request."},
        {"device attached", [](VcStatsMerge &) { card(0, "state", "\"attached\""); },
         ZARN_ERR_INVALID_DEVICE_STATE, "Device is not in a valid state to handle request."},
        {"partner does not open", [](VcStatsMerge &) { set_json("nodes.1.open_errno", "5"); },
         ZARN_ERR_COMMUNICATION_FAILED, "Failed to communicate with device."},
        {"records of another kind",
         [](VcStatsMerge &) {
             set_stats(1, stats_record(8, {1, 1, 1, 1}, 0));
         },
         ZARN_ERR_INTERNAL_FAILURE, "Internal failure."},
        {"LEB counts differ",
         [](VcStatsMerge &) { card(1, "channel_info", "{\"erase_blocks\": 3}"); },
         ZARN_ERR_INTERNAL_FAILURE, "Internal failure."},
        {"partner worn out",
         [](VcStatsMerge &) { card(1, "channel_info", "{\"erase_blocks\": 16383}"); },
         ZARN_ERR_UNSUITABLE_FOR_VC_CHANGE,
         "Card is too worn or otherwise unsuitable for a virtual controller change."},
    };
    for (const auto &c : cases) {
        // Undoes what the previous case changed before the next condition is applied.
        shape_cards();
        zarn::kiv_handle &device = dev(0);
        zarn::kiv_handle &partner = dev(1);
        c.shape(*this);
        zarn::vc_stats_payload p;
        qim_error_t e{};
        EXPECT_EQ(merge(device, partner, &p, &e), c.code) << c.name;
        EXPECT_STREQ(e.message, c.message) << c.name;
    }
}

class VcStatsNor : public VcSim {};

TEST_F(VcStatsNor, ReadsAndWritesOnlyInsideTheStatisticsRegion) {
    zarn::kiv_handle &d = dev(0);
    qim_error_t e{};
    ASSERT_EQ(d.map_registers(&e), 0u) << e.message;
    const csr_context *csr = d.register_context();

    std::vector<std::uint8_t> preload(64);
    for (std::size_t i = 0; i < preload.size(); ++i) {
        preload[i] = static_cast<std::uint8_t>(i * 3 + 1);
    }
    // Written through the simulator straight to the chip. Offset 0 of the statistics calls
    // corresponds to address 0x1DE0000, which the comparison below confirms.
    ASSERT_EQ(zcdsim_nor_write(0, 0x1DE0000, preload.data(), preload.size()), 0);
    zcdsim_nor_stats before{}, after{};
    ASSERT_EQ(zcdsim_nor_get_stats(0, &before), 0);
    std::vector<std::uint8_t> buffer(zarn::vc_stats_block_bytes, 0xEE);
    // The full 0x20000 bytes starting at offset 1 would end one byte past the region. The
    // unchanged cycle count and the 0xEE still in the buffer show that the range is tested before
    // the flash is touched.
    EXPECT_EQ(zarn::vc_stats_read_nor(csr, buffer.data(), 0x20000, 1), EINVAL);
    ASSERT_EQ(zcdsim_nor_get_stats(0, &after), 0);
    EXPECT_EQ(after.read_cycles, before.read_cycles) << "a refused read reads nothing";
    EXPECT_EQ(buffer[0], 0xEE);

    EXPECT_EQ(zarn::vc_stats_read_nor(csr, buffer.data(), 64, 0), 0);
    EXPECT_EQ(std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + 64), preload);

    std::vector<std::uint8_t> data(4096);
    for (std::size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<std::uint8_t>(i ^ 0x5A);
    }
    // Also one byte too far: 0x20000 - 4095 + 4096 is 0x20001. The same length at offset 0 is
    // accepted.
    EXPECT_EQ(zarn::vc_stats_write_nor(csr, data.data(), 4096, 0x20000 - 4095), EINVAL);
    ASSERT_EQ(zarn::vc_stats_write_nor(csr, data.data(), 4096, 0), 0);
    std::vector<std::uint8_t> back(4096);
    ASSERT_EQ(zcdsim_nor_read(0, 0x1DE0000, back.data(), back.size()), 0);
    EXPECT_EQ(back, data);
    d.unmap_registers(nullptr);
}

// While another user keeps the card's NOR window, the statistics block is neither read nor
// written (the buffer and the flash stay as they were, the window is not driven) and the
// step says the window is busy; once the window is free, both work.
TEST_F(VcStatsNor, AWindowHeldElsewhereIsBusyUntilItIsFree) {
    zarn::kiv_handle &d = dev(0);
    qim_error_t e{};
    ASSERT_EQ(d.map_registers(&e), 0u) << e.message;
    const csr_context *csr = d.register_context();
    const std::vector<std::uint8_t> stored(64, 0x21), data(64, 0x5A);
    ASSERT_EQ(zcdsim_nor_write(0, 0x1DE0000, stored.data(), stored.size()), 0);

    // The held round has to come first. It must leave the stored bytes in place, and the free
    // round reads them before overwriting them; in the other order the first check would find the
    // new data.
    for (const bool held : {true, false}) {
        SCOPED_TRACE(held ? "window held" : "window free");
        // A new holder takes the window in each round, and the free round releases it before the
        // calls are made.
        zarn::test::nor_window_holder other("/dev/zcd0");
        if (!held) {
            other.release();
        }
        zcdsim_nor_stats before{}, after{};
        ASSERT_EQ(zcdsim_nor_get_stats(0, &before), 0);
        std::vector<std::uint8_t> buffer(64, 0xEE);
        EXPECT_EQ(zarn::vc_stats_read_nor(csr, buffer.data(), 64, 0), held ? EBUSY : 0);
        EXPECT_EQ(buffer, held ? std::vector<std::uint8_t>(64, 0xEE) : stored);
        EXPECT_EQ(zarn::vc_stats_write_nor(csr, data.data(), 64, 0), held ? EBUSY : 0);
        ASSERT_EQ(zcdsim_nor_get_stats(0, &after), 0);
        // Equality is expected exactly when the window is held. The second round thus also proves
        // that the counter does move when the flash is accessed.
        EXPECT_EQ(after.register_accesses == before.register_accesses, held);
        std::vector<std::uint8_t> back(64);
        // Read by the simulator after the counters were taken, so this look at the chip does not
        // disturb the comparison.
        ASSERT_EQ(zcdsim_nor_read(0, 0x1DE0000, back.data(), back.size()), 0);
        EXPECT_EQ(back, held ? stored : data);
    }
    d.unmap_registers(nullptr);
}

class VcChange : public VcSim {};

TEST_F(VcChange, RecordCarriesModeAndArgumentOnly) {
    for (const bool split : {true, false}) {
        zarn::kiv_handle &d = dev(0);
        qim_error_t e{};
        // Without an open node the call returns 1 and sends no request.
        EXPECT_EQ(zarn::apply_virtual_controller_change(d, split, 2), 1) << "no open node";
        EXPECT_TRUE(sent(vc_change).empty());
        ASSERT_EQ(d.open(&e), 0u) << e.message;
        clear_log();
        EXPECT_EQ(zarn::apply_virtual_controller_change(d, split, 2), 0);
        const auto records = sent(vc_change);
        ASSERT_EQ(records.size(), 1u);
        // The whole record is compared, so a stray value in another field would show. Byte 20
        // holds the mode, 2 for a split and 1 for a merge, and byte 22 the argument.
        std::vector<std::uint8_t> expected(1056, 0);
        expected[20] = split ? 2 : 1;
        expected[22] = 2;
        EXPECT_EQ(records[0], expected);
        // The next round starts by expecting a closed node, and the log must be empty before it
        // looks for requests.
        d.close(nullptr);
        clear_log();
    }
}

// The handle stays open across both requests. The split makes node 3 appear as controller 1, with
// a serial number derived from the first one, the same hardware generation and half of the 24
// pads. The merge removes the node and gives the pads back.
TEST_F(VcChange, SplitGivesASecondControllerAndMergeTakesItAway) {
    // Set to a chosen value so that its appearance on the new node shows it was taken over from
    // this card.
    card(0, "info", "{\"hardware_generation\": 2}");
    zarn::kiv_handle &d = dev(0);
    qim_error_t e{};
    ASSERT_EQ(d.open(&e), 0u) << e.message;
    ASSERT_EQ(zarn::apply_virtual_controller_change(d, true, 2), 0);
    EXPECT_EQ(state("nodes.3.present"), "true");
    EXPECT_EQ(card_state(3, "serial"), "\"KV1411Z0101P1\"");
    EXPECT_EQ(card_state(3, "info.vc_number"), "1");
    EXPECT_EQ(card_state(3, "info.hardware_generation"), "2");
    EXPECT_EQ(card_state(0, "info.vc_active"), "2");
    EXPECT_EQ(card_state(3, "channel_info.total_pads"), "12");
    EXPECT_EQ(state("nodes.3.driver.upgrade_in_progress"), "1");

    // One chip for both controllers.
    const std::uint8_t mark[2] = {0x12, 0x34};
    // Written through the new node and read through the first one: the same bytes at the same
    // address mean that both nodes reach one flash chip.
    ASSERT_EQ(zcdsim_nor_write(3, 0x1DE0000, mark, 2), 0);
    std::uint8_t seen[2] = {};
    ASSERT_EQ(zcdsim_nor_read(0, 0x1DE0000, seen, 2), 0);
    EXPECT_EQ(std::memcmp(seen, mark, 2), 0);

    ASSERT_EQ(zarn::apply_virtual_controller_change(d, false, 2), 0);
    EXPECT_EQ(state("nodes.3.present"), "false");
    EXPECT_EQ(card_state(0, "info.vc_active"), "1");
    EXPECT_EQ(card_state(0, "channel_info.total_pads"), "24");
    // The card lists the requests in the order received, with the mode values of the record test:
    // first the split, then the merge.
    EXPECT_EQ(card_state(0, "vc_changes.0.mode"), "2");
    EXPECT_EQ(card_state(0, "vc_changes.1.mode"), "1");
    EXPECT_EQ(card_state(0, "vc_changes.1.argument"), "2");
    d.close(nullptr);
}

}  // namespace
