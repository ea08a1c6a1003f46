// The computations behind the derived device values, on hand-made inputs: which source
// sets which health bit, the reserve figures (zeros from the card included), the walk over
// the media event log and the LEB map text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "zarn/core/error.hpp"
#include "zarn/handles/kiv_health.hpp"

using namespace zarn;

namespace {

// ---- health bits --------------------------------------------------------------------------

struct BitCase {
    const char *name;
    // The rows supply lambdas without captures, which convert to this plain function pointer.
    void (*set)(health_sources &);
    // Both masks are compared whole, so a 0 is a claim too: the row's sources must set no bit of
    // that kind at all.
    std::uint64_t errors;
    std::uint64_t warnings;
};

// The one is widened to 64 bits before the shift, so b(n) is defined for n up to 63. A plain int
// would overflow for the higher bits.
constexpr std::uint64_t b(unsigned n) {
    return std::uint64_t{1} << n;
}

// A row touches only the sources it names and leaves the rest unset, so its masks show what those
// sources do by themselves. Several rows stand next to a neighbour just across a decision, such as
// 80.0 and 79.5 degrees against a limit of 80.0; keep such neighbours together when a rule
// changes.
const BitCase bit_cases[] = {
    {"nothing available", [](health_sources &) {}, 0, 0},
    {"failed", [](health_sources &s) { s.kiv_state = 6; }, b(0), 0},
    {"minimal mode", [](health_sources &s) { s.kiv_state = 5; }, 0, b(8)},
    {"bandwidth incompatible", [](health_sources &s) { s.pcie_bandwidth_compatibility = 0; }, b(1),
     0},
    {"bandwidth suboptimal", [](health_sources &s) { s.pcie_bandwidth_compatibility = 1; }, 0,
     b(2)},
    {"bandwidth fine", [](health_sources &s) { s.pcie_bandwidth_compatibility = 2; }, 0, 0},
    {"throttling 1", [](health_sources &s) { s.write_throttling_state = 1; }, b(2), 0},
    {"failed and throttling 2",
     [](health_sources &s) {
         // Independent sources add up in one mask: state 6 gives bit 0 and throttling state 2
         // gives bit 3, together 0b1001. Throttling state 1, in the row before, gives bit 2
         // instead.
         s.kiv_state = 6;
         s.write_throttling_state = 2;
     },
     0b1001, 0},
    {"alert bits", [](health_sources &s) { s.sysmon_alert_type = 0x1f; }, b(4) | b(5) | b(6) | b(7),
     0},
    {"alert vccint only", [](health_sources &s) { s.sysmon_alert_type = 0x2; }, b(6), 0},
    {"pcie fatal", [](health_sources &s) { s.pcie_fatal_errors = true; }, b(9), 0},
    {"pcie unrecognized", [](health_sources &s) { s.pcie_unrecognized_reqs = true; }, b(9), 0},
    {"pcie flags false",
     [](health_sources &s) {
         // False must leave bit 9 clear, just as flags left unset do in the first row. Only a true
         // value raises it.
         s.pcie_fatal_errors = false;
         s.pcie_nonfatal_errors = false;
     },
     0, 0},
    {"temperature at warning",
     [](health_sources &s) {
         // Equality already warns, so the comparison with the limit is "at or above". Both numbers
         // are exact in a float, so rounding cannot blur the case.
         s.temp_internal_deg_c = 80.0f;
         s.temp_internal_warn_deg_c = 80.0f;
     },
     0, b(0)},
    {"temperature below warning",
     [](health_sources &s) {
         // Half a degree under the limit stays silent. The row after the next shows that even 200
         // degrees sets nothing while the limit is unset.
         s.temp_internal_deg_c = 79.5f;
         s.temp_internal_warn_deg_c = 80.0f;
     },
     0, 0},
    {"temperature without its limit", [](health_sources &s) { s.temp_internal_deg_c = 200.0f; }, 0,
     0},
    {"thermal throttle reason", [](health_sources &s) { s.thermal_throttle_reason = 3; }, 0, b(0)},
    {"reserve status 1", [](health_sources &s) { s.reserve_status = 1; }, 0, b(1)},
    {"power loss protection off",
     [](health_sources &s) {
         // Bit 4 needs both facts: protection is available and is known to be off. The next row
         // leaves the second one unset, and that must not be taken for false.
         s.powerloss_protect_avail = true;
         s.powerloss_protect_enabled = false;
     },
     0, b(4)},
    {"power loss protection, enabled unknown",
     [](health_sources &s) { s.powerloss_protect_avail = true; }, 0, 0},
    {"thermal regulation", [](health_sources &s) { s.write_reg_thermal_avg_pct = 0.5f; }, 0, b(6)},
    {"lifespan regulation", [](health_sources &s) { s.write_reg_lifespan_avg_pct = 1.0f; }, 0,
     b(7)},
    {"regulation at zero",
     [](health_sources &s) {
         // Zero is a valid reading that means no regulation, so bits 6 and 7 need a value above
         // zero and not merely a value that is present.
         s.write_reg_thermal_avg_pct = 0.0f;
         s.write_reg_lifespan_avg_pct = 0.0f;
     },
     0, 0},
    {"power alert", [](health_sources &s) { s.power_alert_type = 0x10; }, 0, b(9)},
    {"other alert type", [](health_sources &s) { s.power_alert_type = 0x0f; }, 0, 0},
    {"no LEB map", [](health_sources &s) { s.leb_map_present = false; }, 0, b(10)},
    {"upgrade in progress", [](health_sources &s) { s.upgrade_in_progress = true; }, 0, b(11)},
    {"reserve status 2", [](health_sources &s) { s.reserve_status = 2; }, 0, b(12)},
    {"reserve 2, throttling for reason 5",
     [](health_sources &s) {
         // Throttling for reason 5 takes back the warning that reserve status 2 gives by itself:
         // bit 12 stays clear and only error bit 2 is left.
         s.reserve_status = 2;
         s.write_throttling_state = 1;
         s.write_throttling_reason = 5;
     },
     b(2), 0},
    {"reserve 2, throttling for reason 4",
     [](health_sources &s) {
         // The same sources with reason 4 keep both bits, which ties the suppression to reason 5
         // and not to throttling as such.
         s.reserve_status = 2;
         s.write_throttling_state = 1;
         s.write_throttling_reason = 4;
     },
     b(2), b(12)},
    {"reserve 2, reason 5 while not throttling",
     [](health_sources &s) {
         // A reason counts only while throttling is active. With state 0 the reason 5 is ignored,
         // so bit 12 is set and no error bit appears.
         s.reserve_status = 2;
         s.write_throttling_state = 0;
         s.write_throttling_reason = 5;
     },
     0, b(12)},
};

TEST(HealthBits, EachSourceSetsItsBit) {
    for (const BitCase &c : bit_cases) {
        // Built anew for every row; a shared object would carry the sources of earlier rows into
        // later ones.
        health_sources sources;
        c.set(sources);
        // The row's name goes into the failure message, since the line number is the same for the
        // whole table.
        EXPECT_EQ(current_errors_bits(sources), c.errors) << c.name;
        EXPECT_EQ(current_warnings_bits(sources), c.warnings) << c.name;
    }
}

// Bit 1 follows the second argument alone, and bit 0 the average power regulation, which has to be
// above zero. The last check has both at once and expects 0b11.
TEST(HealthBits, InformationBits) {
    health_sources sources;
    EXPECT_EQ(current_info_bits(sources, false), 0u);
    EXPECT_EQ(current_info_bits(sources, true), b(1));
    // A present zero must read like the unset value checked before it.
    sources.write_reg_power_avg_pct = 0.0f;
    EXPECT_EQ(current_info_bits(sources, false), 0u);
    sources.write_reg_power_avg_pct = 2.5f;
    EXPECT_EQ(current_info_bits(sources, true), b(0) | b(1));
}

// ---- reserve ------------------------------------------------------------------------------

// A small geometry whose figures can be worked out by hand: with v = 1000 and u = 512 + 8,
// A = (35160 - 1000 - 17 x 1000 - 20 x 520) / 520 = 13, so P = 10 packets per erase block,
// 100 blocks give T = 1000, and the maker requires 1000 - 2 x 10 = 980 packets. 100 sectors
// without index give K = 100 = W; the read-only threshold of 5 % gives 105.
uzcd_channel_geometry small_geometry() {
    uzcd_channel_geometry g{};
    // Masking 65636 with 0xffff leaves 100 blocks and so 1000 packets. Without the mask the total
    // would be 656360, and the figures below would not come out.
    g.erase_blocks = 0x10000 + 100;  // only the low 16 bits count
    // Chosen so that the division leaves no remainder: 35160 - 1000 - 17000 - 10400 = 6760, and
    // 6760 / 520 is exactly 13.
    g.block_bytes = 35160;
    g.ecc_chunk_data_bytes = 1000;
    g.sector_size_multiplier = 8;
    g.default_sector_size = 512;
    g.reduced_write_threshold = 0;
    // The thresholds are in hundredths of a percent: 500 stands for the 5 % and 6000, in the next
    // line, for the 60 %. The reduced-write threshold of 0 adds nothing, so W equals K.
    g.read_only_threshold = 500;
    g.reserve_warning_threshold = 6000;
    g.maker_reserve = 0;
    return g;
}

// Only the number of available packets varies between the tests. The flags value of 1 makes the
// figures report active media as valid, and 42 is the percentage they must then hand through.
reserve_query_record reserve_answer(std::uint64_t available) {
    reserve_query_record r{};
    r.packets_available = available;
    r.flags = 1;
    r.active_media_pct = 42;
    return r;
}

// Checks each intermediate figure as well as the percentage, so a wrong step shows up by itself.
// The percentage places the available packets between W and the maker's requirement: (540 - 100) /
// (980 - 100) = 50 %.
TEST(ReserveSpace, FiguresOfTheFormula) {
    reserve_figures f;
    ASSERT_EQ(compute_reserve(small_geometry(), reserve_answer(540), 512, 100, 0, &f), 0u);
    EXPECT_EQ(f.packets_max_physical, 1000u);
    EXPECT_EQ(f.packets_mfr_required, 980u);
    EXPECT_EQ(f.packets_write_reduced_threshold, 100u);
    EXPECT_EQ(f.packets_read_only_threshold, 105u);
    EXPECT_EQ(f.packets_available, 540u);
    EXPECT_FLOAT_EQ(f.reserve_pct, 50.0f);  // 440 of 880
    EXPECT_EQ(f.reserve_status, 1u);        // below the warning threshold of 60 %
    EXPECT_TRUE(f.active_media_valid);
    EXPECT_FLOAT_EQ(f.active_media_pct, 42.0f);
}

// The percentage is clamped to 0..100, and the status follows from it and the thresholds. For 760
// packets it is 660 / 880 = 75 %, above the 60 % warning level, so the status is 0; for 1420 it is
// 1320 / 880 = 150 %, cut to 100.
TEST(ReserveSpace, PercentClampAndStatus) {
    struct Case {
        std::uint64_t available;
        float pct;
        std::uint32_t status;
    } cases[] = {
        {100, 0.0f, 2},     // exactly the reduced-write threshold
        {50, 0.0f, 2},      // below it
        {1420, 100.0f, 0},  // 150 % computed
        {980, 100.0f, 0},  {760, 75.0f, 0},
    };
    for (const Case &c : cases) {
        // A fresh result per row keeps a figure of the previous row from passing for a new one.
        reserve_figures f;
        ASSERT_EQ(compute_reserve(small_geometry(), reserve_answer(c.available), 512, 100, 0, &f),
                  0u);
        EXPECT_FLOAT_EQ(f.reserve_pct, c.pct) << c.available;
        EXPECT_EQ(f.reserve_status, c.status) << c.available;
    }
}

// The sector size divides twice: with the multiplier added, in the packets per erase block, and
// alone, in the number of index sectors. A size of 0 has to be replaced by the default of 512
// before both.
TEST(ReserveSpace, SectorSizeZeroUsesTheChannelDefaultInBothDivisions) {
    // Index type 1 adds ceil(100 x 8 / 512) = 2 index sectors: W = 102.
    reserve_figures given, defaulted;
    ASSERT_EQ(compute_reserve(small_geometry(), reserve_answer(540), 512, 100, 1, &given), 0u);
    ASSERT_EQ(compute_reserve(small_geometry(), reserve_answer(540), 0, 100, 1, &defaulted), 0u);
    EXPECT_EQ(given.packets_write_reduced_threshold, 102u);
    // Covers the index division: 800 / 512 rounded up is 2 here as well.
    EXPECT_EQ(defaulted.packets_write_reduced_threshold, 102u);
    // Covers the packet division. Were the 0 used there, the divisor would be 8 and not 520, and
    // far more packets would seem to fit in a block.
    EXPECT_EQ(defaulted.packets_mfr_required, given.packets_mfr_required);
    // Index types 0 and 2 add nothing.
    ASSERT_EQ(compute_reserve(small_geometry(), reserve_answer(540), 512, 100, 2, &given), 0u);
    EXPECT_EQ(given.packets_write_reduced_threshold, 100u);
}

// The caller passes sector size 0 throughout, so the channel's default is used and a zero in it
// reaches a divisor. In the last row the multiplier of 8 keeps the first divisor above zero, and
// index type 1 is needed to get to the second one.
TEST(ReserveSpace, ZerosFromTheCardGiveInternalFailure) {
    struct Case {
        const char *name;
        void (*change)(uzcd_channel_geometry &);
        std::uint64_t index_type;
    } cases[] = {
        {"no ECC chunk size", [](uzcd_channel_geometry &g) { g.ecc_chunk_data_bytes = 0; }, 0},
        {"no sector size and no multiplier",
         [](uzcd_channel_geometry &g) {
             g.default_sector_size = 0;
             g.sector_size_multiplier = 0;
         },
         0},
        {"no sector size for the index",
         [](uzcd_channel_geometry &g) { g.default_sector_size = 0; }, 1},
    };
    for (const Case &c : cases) {
        uzcd_channel_geometry g = small_geometry();
        c.change(g);
        reserve_figures f;
        // A mark that no successful computation can leave, as percentages start at 0. Finding it
        // afterwards proves that a failed call did not write this field.
        f.reserve_pct = -1.0f;
        EXPECT_EQ(compute_reserve(g, reserve_answer(540), 0, 100, c.index_type, &f),
                  err::internal_failure)
            << c.name;
        EXPECT_FLOAT_EQ(f.reserve_pct, -1.0f) << c.name;
    }
}

TEST(ReserveSpace, NothingBetweenTheThresholds) {
    // Maker-required equal to W: the quotient would be 0/0 or x/0.
    uzcd_channel_geometry g = small_geometry();
    reserve_figures f;
    // 980 sectors make W = 980 = the maker's requirement.
    ASSERT_EQ(compute_reserve(g, reserve_answer(980), 512, 980, 0, &f), 0u);
    EXPECT_FLOAT_EQ(f.reserve_pct, 0.0f);
    EXPECT_EQ(f.reserve_status, 2u);
    // One packet above W is 1/0, which has to end as 100 % and status 0.
    ASSERT_EQ(compute_reserve(g, reserve_answer(981), 512, 980, 0, &f), 0u);
    EXPECT_FLOAT_EQ(f.reserve_pct, 100.0f);
    EXPECT_EQ(f.reserve_status, 0u);
}

// ---- media event log ----------------------------------------------------------------------

// A binary log: the 165-byte header with its total size, then the given elements.
class LogBuilder {
  public:
    LogBuilder() : bytes_(media_log_header_size, 0) {}
    // Appends one element: a 16-bit word with the class in the high byte and the kind in the low
    // one, a 16-bit length that covers the whole element, and the LEB number at offset 4 if the
    // length leaves room for it. Returns the builder so that calls can be chained.
    LogBuilder &element(unsigned cls, unsigned kind, std::uint16_t length, std::uint16_t leb = 0) {
        const std::size_t at = bytes_.size();
        // Even an element that claims fewer than 4 bytes gets room for its two words, so damaged
        // lengths can be written without running over the buffer.
        bytes_.resize(at + (length < 4 ? 4 : length), 0);
        put16(at, static_cast<std::uint16_t>(cls << 8 | kind));
        put16(at + 2, length);
        if (length >= 6) {
            put16(at + 4, leb);
        }
        return *this;
    }
    // The exact bytes, in a block of their own size, so a read past them is caught.
    std::unique_ptr<std::uint8_t[]> build(std::size_t *size, std::uint32_t total = 0) {
        // A total of 0 stands for the true size. Other values let a test put a header total that
        // disagrees with the bytes really there.
        const std::uint32_t word = total != 0 ? total : static_cast<std::uint32_t>(bytes_.size());
        std::memcpy(bytes_.data(), &word, sizeof word);
        *size = bytes_.size();
        auto block = std::make_unique<std::uint8_t[]>(bytes_.size());
        std::memcpy(block.get(), bytes_.data(), bytes_.size());
        return block;
    }

  private:
    // The header is 165 bytes long, so elements start at odd offsets; memcpy avoids a misaligned
    // 16-bit write. The space must have been made by a resize before.
    void put16(std::size_t at, std::uint16_t v) { std::memcpy(&bytes_[at], &v, sizeof v); }
    std::vector<std::uint8_t> bytes_;
};

// The total changes only the number in the header. The size handed to the walk remains the real
// size of the block, which lives until the walk is over.
std::set<std::uint32_t> removed_of(LogBuilder &log, std::uint32_t total = 0) {
    std::size_t size = 0;
    auto block = log.build(&size, total);
    std::set<std::uint32_t> removed;
    collect_removed_lebs(block.get(), size, removed);
    return removed;
}

using Lebs = std::set<std::uint32_t>;

// A remove action, class 1 kind 1, holds its LEB back until an outcome, class 2 kind 1, confirms
// it; a class 0 event in between drops it.
TEST(RemovedLebs, RemoveActionFollowedByItsOutcome) {
    LogBuilder removed;
    removed.element(0, 2, 8).element(1, 1, 8, 7).element(2, 1, 6);
    EXPECT_EQ(removed_of(removed), Lebs{7});

    LogBuilder interrupted;  // a new event comes before the outcome
    interrupted.element(1, 1, 8, 7).element(0, 1, 4).element(2, 1, 6);
    EXPECT_EQ(removed_of(interrupted), Lebs{});

    LogBuilder passed_over;  // other elements, a second remove action too, are passed over
    // LEB 3 is still waiting when the second action names 9, and the first one wins: the outcome
    // confirms 3, and 9 is lost.
    passed_over.element(1, 1, 6, 3).element(3, 1, 10).element(1, 1, 6, 9).element(2, 1, 4);
    EXPECT_EQ(removed_of(passed_over), Lebs{3});

    LogBuilder several;
    several.element(1, 1, 6, 4)
        .element(2, 1, 4)
        .element(0, 1, 4)
        .element(1, 1, 6, 12)
        .element(2, 1, 4);
    // The parentheses keep the macro from splitting its argument at the comma inside the braces.
    EXPECT_EQ(removed_of(several), (Lebs{4, 12}));
}

TEST(RemovedLebs, ShortOrDamagedLogsAreReadOnlyWhereTheyHoldData) {
    LogBuilder bare;  // the header alone
    EXPECT_EQ(removed_of(bare), Lebs{});

    LogBuilder zero_length;
    // A length of 0 would never move the walk forward, so it has to end there. LEB 5 behind it is
    // well formed, and finding it would mean the walk had guessed a step.
    zero_length.element(1, 1, 0).element(1, 1, 6, 5).element(2, 1, 4);
    EXPECT_EQ(removed_of(zero_length), Lebs{});

    LogBuilder length_two;
    // A length under the 4 bytes of the element's own two words ends the walk as well.
    length_two.element(1, 1, 2).element(1, 1, 6, 5).element(2, 1, 4);
    EXPECT_EQ(removed_of(length_two), Lebs{});

    LogBuilder length_five;  // too short to name an LEB
    length_five.element(1, 1, 5).element(2, 1, 4);
    EXPECT_EQ(removed_of(length_five), Lebs{});

    LogBuilder claims_more;  // the header's total passes the fetched bytes
    // The block has 165 + 6 + 4 + 6 = 181 bytes while the header claims 4096. The walk stops at
    // 181: LEB 8 is confirmed, and 9 has no outcome.
    claims_more.element(1, 1, 6, 8).element(2, 1, 4).element(1, 1, 6, 9);
    EXPECT_EQ(removed_of(claims_more, 4096), Lebs{8});

    LogBuilder cut;  // an element that runs past the total is not read
    // Here the header's total is the smaller bound. The outcome starts at 171 and claims 40 bytes,
    // up to 211, past the total of 181, though the block does hold them; so LEB 2 stays
    // unconfirmed.
    cut.element(1, 1, 6, 2).element(2, 1, 40);
    std::size_t size = 0;
    auto block = cut.build(&size, static_cast<std::uint32_t>(media_log_header_size + 6 + 10));
    std::set<std::uint32_t> removed;
    collect_removed_lebs(block.get(), size, removed);
    EXPECT_EQ(removed, Lebs{});

    LogBuilder tiny;  // a total of 165 or less holds no elements
    tiny.element(1, 1, 6, 1).element(2, 1, 4);
    EXPECT_EQ(removed_of(tiny, 165), Lebs{});
}

// ---- LEB map ------------------------------------------------------------------------------

TEST(LebMap, HeaderOfOneBankTwoPlanesTwoPads) {
    // Pads vary fastest, then planes, then banks, and the chip row numbers the columns in that
    // order. LEB lines must use the same order and cell width to line up.
    EXPECT_EQ(leb_map_header(1, 2, 2),
              "    Bank |   0   0   0   0\n"
              "   Plane |   0   0   1   1\n"
              "     Pad |   0   1   0   1\n"
              "    Chip |   0   1   2   3\n"
              "--------------------------\n");
}

TEST(LebMap, LinesOfAnsweredAndFailedLebs) {
    auto record = std::make_unique<uzcd_leb_record>();
    record->state = 2;
    // The first index is the bank, the second the plane, and the bit number is the pad. Plane 0
    // with 0b10 reads 0 1 and plane 1 with 0b01 reads 1 0, giving the cells 0 1 1 0.
    record->pad_bitmaps[0][0] = 0b10;
    record->pad_bitmaps[0][1] = 0b01;
    std::string text;
    append_leb_map_line(text, 4, 0, *record, 1, 2, 2);
    // With an error code the line gives the error's text and leaves out the record's cells, though
    // the record is still filled in.
    append_leb_map_line(text, 5, EIO, *record, 1, 2, 2);
    record->state = 1;
    append_leb_map_line(text, 6, 0, *record, 1, 2, 2);
    record->state = 0;
    append_leb_map_line(text, 7, 0, *record, 1, 2, 2);
    record->state = 3;
    // State 3 has no mark of its own and shows a question mark. The six digits fill the number
    // column, so the cells stay aligned.
    append_leb_map_line(text, 123456, 0, *record, 1, 2, 2);
    EXPECT_EQ(text,
              "     4 ! |   0   1   1   0\n"
              "     5 unavailable (" +
                  std::string(std::strerror(EIO)) +
                  ")\n"
                  "     6 * |   0   1   1   0\n"
                  "     7   |   0   1   1   0\n"
                  "123456 ? |   0   1   1   0\n");
}

TEST(LebMap, ColumnsTheRecordCannotHoldShowAQuestionMark) {
    // The record is a block of exactly its own size: a read past it is caught.
    auto record = std::make_unique<uzcd_leb_record>();
    // With every bitmap filled with ones, a cell that shows 1 came from the record and a question
    // mark from a column beyond it.
    for (auto &bank : record->pad_bitmaps) {
        bank[0] = bank[1] = 0xffffffffu;
    }
    auto ones = [](int n) {
        std::string cells;
        for (int i = 0; i < n; ++i) {
            cells += "   1";
        }
        return cells;
    };
    std::string thirteen_banks;
    // The record has bitmaps for 12 banks, so the 13th column has nothing behind it.
    append_leb_map_line(thirteen_banks, 0, 0, *record, 13, 1, 1);
    EXPECT_EQ(thirteen_banks, "     0   |" + ones(12) + "   ?\n");

    std::string three_planes;
    append_leb_map_line(three_planes, 0, 0, *record, 1, 3, 1);
    EXPECT_EQ(three_planes, "     0   |   1   1   ?\n");

    std::string many_pads;
    // Pad 32 would need a 33rd bit; shifting a 32-bit word that far is undefined, so the limit has
    // to be checked first.
    append_leb_map_line(many_pads, 0, 0, *record, 1, 1, 33);
    EXPECT_EQ(many_pads, "     0   |" + ones(32) + "   ?\n");
}

TEST(LebMap, AGeometryFitsWhenItsMapFitsAStoredText) {
    // The product of columns and LEBs has to be judged without wrapping. A line takes 4 characters
    // per column plus 11, so 20000 columns make 80011: 19000 such lines stay under the limit and
    // 65535 pass it.
    constexpr std::uint64_t text_limit = UINT32_MAX;
    struct Case {
        std::uint32_t lebs, banks, planes, pads;
        bool fits;
    } const cases[] = {
        {8, 1, 2, 2, true},
        {65535, 12, 2, 32, true},  // every column the record can hold, on every LEB
        {10, 0, 0, 0, true},
        {19000, 1, 1, 20000, true},
        {65535, 1, 1, 20000, false},  // lines that fit, too many of them
        {1, 65536, 65536, 1, false},  // 2^32 columns
        {65535, 0xffffffffu, 0xffffffffu, 0xffffffffu, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.lebs << " LEBs, " << c.banks << "x" << c.planes << "x" << c.pads);
        ASSERT_EQ(leb_map_fits(c.lebs, c.banks, c.planes, c.pads), c.fits);
        // Maps that do not fit must not be built here, as their header alone could take gigabytes.
        if (!c.fits) {
            continue;
        }
        // What the map is stored with: the header and, per LEB, the longer of a header line
        // and a failed LEB's line. Every LEB line, answered or failed, fits that room.
        const std::uint64_t header = leb_map_header(c.banks, c.planes, c.pads).size();
        // The header consists of five lines of equal length, so a fifth of it is one line with its
        // line break.
        const std::uint64_t room = std::max<std::uint64_t>(header / 5, failed_leb_line_room);
        EXPECT_LE(header + c.lebs * room + 1, text_limit);
        auto record = std::make_unique<uzcd_leb_record>();
        std::string answered, failed;
        append_leb_map_line(answered, 65535, 0, *record, c.banks, c.planes, c.pads);
        append_leb_map_line(failed, 65535, ENAMETOOLONG, *record, c.banks, c.planes, c.pads);
        EXPECT_LE(answered.size(), room);
        EXPECT_LE(failed.size(), room);
    }
}

}  // namespace
