// What the card reports of its work: write throttling and regulation, usage statistics and
// timestamps, the non-volatile data flags, the PCIe link and errors, the groomer and lifetime
// extension (whose change the next query reports).
#include <time.h>
#include <unistd.h>

#include <string>

#include "card_calls.hpp"
#include "zcdsim_fixture.hpp"

namespace {

using namespace cardtest;

// Sends requests to simulated cards and checks the returned records field by field at fixed byte
// offsets. A test describes part of a card in JSON through set_card, sends a request code with
// ask, and compares the answer with the values it set or with the defaults for those it left out.
// State belongs to one card or adapter, so some tests also query another node to see that it did
// not change. Relative times are checked against this process's clock, which a sleep moves
// forward.
class CardActivity : public zcdsim::test::SimTest {};

TEST_F(CardActivity, ThrottlingReportsStateCountsAndLastTimes) {
    // The record goes in filled with 0xee, so a field the answer leaves unwritten shows up instead
    // of passing for a 0.
    const Answer quiet = ask(0, req::throttling, Rec(40, 0xee));
    ASSERT_EQ(quiet.err, 0);
    for (size_t off : {0u, 4u, 8u, 16u, 24u, 32u}) {
        EXPECT_EQ(quiet.rec.u32(off), 0u) << off;
    }

    ASSERT_TRUE(set_card(0, "throttling", R"({"state": 1, "reason": 10, "power_count": 3,
        "power_last_ago_s": 600, "thermal_count": 12, "thermal_last": 1500000000})"));
    // The request is bracketed by two clock readings because a second may tick over during it; the
    // reported time must lie between before - 600 and after - 600.
    const time_t before = ::time(nullptr);
    const Answer t = ask(0, req::throttling);
    const time_t after = ::time(nullptr);
    ASSERT_EQ(t.err, 0);
    EXPECT_EQ(t.rec.u32(0), 1u);
    EXPECT_EQ(t.rec.u32(4), 10u);
    EXPECT_EQ(t.rec.u64(8), 3u);
    // the last power throttling lies 600 s before the request, on this process's clock
    EXPECT_GE(static_cast<int64_t>(t.rec.u32(16)), static_cast<int64_t>(before) - 600);
    EXPECT_LE(static_cast<int64_t>(t.rec.u32(16)), static_cast<int64_t>(after) - 600);
    EXPECT_EQ(t.rec.u64(24), 12u);
    EXPECT_EQ(t.rec.u32(32), 1500000000u);

    // the simulator's clock: an hour of (virtual) sleep moves the relative time with it
    ::sleep(3600);
    const Answer later = ask(0, req::throttling);
    EXPECT_GE(later.rec.u32(16), t.rec.u32(16) + 3600);
    // The extra second allows for a tick between the two requests.
    EXPECT_LE(later.rec.u32(16), t.rec.u32(16) + 3601);
    EXPECT_EQ(later.rec.u32(32), 1500000000u);  // an absolute time stays
}

TEST_F(CardActivity, WriteRegulationHasFourGroupsInOrder) {
    // Each group takes 24 bytes, so total, lifespan, power and thermal start at 0, 24, 48 and 72.
    // Inside a group the average is at +0, the window at +4, the accumulator at +8 and the count
    // at +16, which puts the thermal count at 72 + 16 = 88.
    ASSERT_TRUE(set_card(0, "write_regulation", R"({
        "total": {"avg_milli_pct": 12500, "window_s": 70000, "accumulator": 5000000000,
                  "count": 41},
        "lifespan": {"avg_milli_pct": 1999},
        "power": {"avg_milli_pct": 2000},
        "thermal": {"avg_milli_pct": 10000, "count": 7}})"));
    const Answer a = ask(0, req::regulation);
    ASSERT_EQ(a.err, 0);
    EXPECT_EQ(a.rec.u32(0), 12500u);
    EXPECT_EQ(a.rec.u32(4), 70000u);
    EXPECT_EQ(a.rec.u64(8), 5000000000u);
    EXPECT_EQ(a.rec.u64(16), 41u);
    EXPECT_EQ(a.rec.u32(24), 1999u);
    EXPECT_EQ(a.rec.u32(28), 300u);  // a group that names no window has the default one
    EXPECT_EQ(a.rec.u32(48), 2000u);
    EXPECT_EQ(a.rec.u32(72), 10000u);
    EXPECT_EQ(a.rec.u64(88), 7u);
}

TEST_F(CardActivity, UsageStatisticsDeriveLogicalFromPhysicalFigures) {
    ASSERT_TRUE(set_card(2, "usage", R"({"physical_written": 2300000, "physical_read": 777,
                                         "ram_peak": 9, "rated_days": 3650})"));
    const Answer a = ask(2, req::usage);
    ASSERT_EQ(a.err, 0);
    EXPECT_EQ(a.rec.u64(0), 2300000u);
    // 2300000 / 1.15 = 2000000. Only writes are amplified; both read figures below stay at 777.
    EXPECT_EQ(a.rec.u64(8), 2000000u);  // write amplification 1.15
    EXPECT_EQ(a.rec.u64(16), 777u);
    EXPECT_EQ(a.rec.u64(24), 777u);
    EXPECT_EQ(a.rec.u64(72), 9u);
    EXPECT_EQ(a.rec.u32(80), 3650u);

    // Node 0 has no usage section set here, so these are relations between defaults.
    const Answer d = ask(0, req::usage);
    EXPECT_GT(d.rec.u64(0), d.rec.u64(8));    // more written physically than logically
    EXPECT_GE(d.rec.u64(72), d.rec.u64(64));  // the peak RAM use is not below the current
    EXPECT_EQ(d.rec.u32(80), 1825u);
}

// A section's member replaces the default as it stands: one that is no number reads 0, not
// the default, and the members the section lacks keep their defaults.
TEST_F(CardActivity, SectionMembersReplaceTheirDefaultsWhateverTheyHold) {
    struct Case {
        uint32_t code;
        const char *section;
        const char *json;
        size_t offset, width;
        uint64_t expected;
    };
    // Rows that repeat a JSON text look at a neighbouring field: "many" gives 0 at 40, while 32
    // keeps 1843221. True reads as 1, and 2.5 is cut to 2. The key with a NUL after "kind" is a
    // different name, so the field at 4 keeps its default. With "x" as physical_written, the
    // logical figure at 8 still comes from 48213456789504, dividing by 23 before multiplying by
    // 20.
    const Case cases[] = {
        {req::usage, "usage", R"({"rated_days": null})", 80, 4, 0},
        {req::usage, "usage", R"({"session_read_ops": "many"})", 40, 8, 0},
        {req::usage, "usage", R"({"session_read_ops": "many"})", 32, 8, 1843221},
        {req::usage, "usage", R"({"ram_peak": true})", 72, 8, 1},
        {req::usage, "usage", R"({"physical_written": "x"})", 8, 8, 48213456789504 / 23 * 20},
        {req::regulation, "write_regulation", R"({"power": {"window_s": "x"}})", 52, 4, 0},
        {req::regulation, "write_regulation", R"({"power": {"window_s": "x"}})", 76, 4, 300},
        {req::timestamps, "timestamps", R"({"origin": [1]})", 0, 8, 0},
        {req::timestamps, "timestamps", R"({"origin": [1]})", 8, 8, 1397001600},
        {req::format_info, "format", R"({"index_type": null, "kind\u0000": 7})", 2, 1, 0},
        {req::format_info, "format", R"({"index_type": null, "kind\u0000": 7})", 4, 4, 1},
        {req::format_info, "format", R"({"trim": 2.5})", 3, 1, 2},
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(set_card(0, c.section, c.json)) << c.json;
        const Answer a = ask(0, c.code);
        ASSERT_EQ(a.err, 0) << c.json;
        EXPECT_EQ(a.rec.get(c.offset, c.width), c.expected) << c.json << " at +" << c.offset;
    }
}

TEST_F(CardActivity, TimestampsAndNonVolatileFlags) {
    ASSERT_TRUE(set_card(1, "timestamps", R"({"origin": -86400, "first_use": 86400})"));
    ASSERT_TRUE(set_card(1, "nv_flags", R"({"scan_skipped": 1})"));
    const Answer t = ask(1, req::timestamps);
    ASSERT_EQ(t.err, 0);
    // Times are signed: -86400 is one day before 1970 and must come back negative.
    EXPECT_EQ(t.rec.s64(0), -86400);
    EXPECT_EQ(t.rec.s64(8), 86400);
    const Answer n = ask(1, req::nv_flags);
    ASSERT_EQ(n.err, 0);
    // Each flag has its own byte, and the one the section does not name stays 0.
    EXPECT_EQ(n.rec.u8(0), 0u);
    EXPECT_EQ(n.rec.u8(1), 1u);
    // the defaults: built before first use
    const Answer d = ask(0, req::timestamps);
    EXPECT_GT(d.rec.s64(0), 0);
    EXPECT_LT(d.rec.s64(0), d.rec.s64(8));
}

TEST_F(CardActivity, PcieLinkOfCardAndAdapterByBoard) {
    struct Case {
        int node;
        uint8_t card_lanes;
    } cases[] = {{0, 4}, {1, 4}, {2, 8}};  // two x4 controllers share the dual adapter
    // The record holds the card's link and then the adapter's, 56 bytes apart: speed code at 36
    // and 92, lanes at 40 and 96. The adapter has 8 lanes in all three cases, whichever share the
    // card uses.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.node);
        const Answer a = ask(c.node, req::pcie_link);
        ASSERT_EQ(a.err, 0);
        EXPECT_EQ(a.rec.u32(36), 2u);
        EXPECT_EQ(a.rec.u8(40), c.card_lanes);
        EXPECT_EQ(a.rec.u32(44), 25000u);
        EXPECT_EQ(a.rec.u8(48), 1u);
        EXPECT_EQ(a.rec.u32(92), 2u);
        EXPECT_EQ(a.rec.u8(96), 8u);
        EXPECT_EQ(a.rec.u32(100), 25000u);
    }
    ASSERT_TRUE(set_card(0, "pcie", R"({"speed_code": 4, "lanes": 1, "errors": 9})"));
    // The flags are set on the adapter rather than on the card. 65536 needs more than 16 bits, so
    // a narrower field would lose it.
    ASSERT_EQ(zcdsim_set_json("adapters.0.pcie_errors", R"({"flags": 65536})"), 0);
    const Answer link = ask(0, req::pcie_link);
    EXPECT_EQ(link.rec.u32(36), 4u);
    EXPECT_EQ(link.rec.u8(40), 1u);
    EXPECT_EQ(link.rec.u32(92), 4u);  // the adapter runs at the card's speed
    const Answer errors = ask(0, req::pcie_errors);
    ASSERT_EQ(errors.err, 0);
    // The error record joins two sources: the count at 24 comes from the card's pcie section, the
    // flags at 32 from its adapter.
    EXPECT_EQ(errors.rec.u32(24), 9u);
    EXPECT_EQ(errors.rec.u32(32), 65536u);
    EXPECT_EQ(errors.rec.u8(40), 1u);
    EXPECT_EQ(ask(2, req::pcie_errors).rec.u32(32), 0u);  // the other adapter is clean
}

TEST_F(CardActivity, GroomerValuesOfAnAttachedCard) {
    // Three members are set and the others keep their defaults. The high-water mark is 2^33, which
    // would read 0 if cut to 32 bits, and the negative effectiveness must keep its sign.
    ASSERT_TRUE(set_card(0, "groomer", R"({"state": 7, "effectiveness_b": -250,
                                           "high_water": 8589934592})"));
    const Answer a = ask(0, req::groomer);
    ASSERT_EQ(a.err, 0);
    EXPECT_EQ(a.rec.u8(0), 1u);
    EXPECT_EQ(a.rec.u32(4), 7u);
    EXPECT_EQ(a.rec.u64(8), 137u);
    EXPECT_EQ(a.rec.u64(16), 8589934592u);
    EXPECT_EQ(a.rec.u32(24), 18234u);
    EXPECT_EQ(a.rec.s32(36), 8734);
    EXPECT_EQ(a.rec.s32(40), -250);
}

TEST_F(CardActivity, LifetimeExtensionChangeIsWhatTheNextQueryReports) {
    const Answer d = ask(0, req::lifetime_get);
    ASSERT_EQ(d.err, 0);
    EXPECT_EQ(d.rec.u8(0), 1u);  // disabled
    const int64_t date = d.rec.s64(8);
    EXPECT_GT(date, 0);

    // The two flags run in opposite directions: the request's byte 0 means enable, the answer's
    // byte 0 means disabled, so a 1 sent is a 0 read back.
    struct Step {
        uint8_t enable;
        int64_t date;
        int err;
        uint8_t disabled_after;
    } steps[] = {
        {1, date, 0, 0},
        {0, -1, 0, 1},
        {2, 5, EINVAL, 1},  // neither enable nor disable: nothing changes
        {1, 1893456000, 0, 0},
    };
    int64_t want_date = date;
    for (const Step &s : steps) {
        SCOPED_TRACE(static_cast<int>(s.enable));
        Rec in(16);
        in.put(0, 1, s.enable);
        in.put(8, 8, static_cast<uint64_t>(s.date));
        EXPECT_EQ(ask(0, req::lifetime_set, in).err, s.err);
        // Holds the last accepted date. After the refused step with 5, the query must still report
        // the -1 of the step before.
        want_date = s.err == 0 ? s.date : want_date;
        const Answer g = ask(0, req::lifetime_get);
        EXPECT_EQ(g.rec.u8(0), s.disabled_after);
        EXPECT_EQ(g.rec.s64(8), want_date);
    }
    EXPECT_EQ(ask(1, req::lifetime_get).rec.u8(0), 1u);  // another card is untouched

    // A card without the feature refuses both the query and the change with EOPNOTSUPP.
    ASSERT_TRUE(set_card(1, "lifetime", R"({"supported": false})"));
    EXPECT_EQ(ask(1, req::lifetime_get).err, EOPNOTSUPP);
    EXPECT_EQ(ask(1, req::lifetime_set).err, EOPNOTSUPP);
}

}  // namespace
