// The card's VSUs as the walk, information and sector-use requests report them: the VSU a
// formatted card has of its own format when its profile lists none, else the profile's list.
#include <string>
#include <vector>

#include "card_calls.hpp"
#include "zcdsim_fixture.hpp"

namespace {

using namespace cardtest;

// The tests list a card's VSUs with repeated next requests, then ask for single ones by id and
// compare the information and use records with the format record or with the profile text. The
// walk feeds each answer back as the next query, while the other requests start from a fresh
// record holding just the id. Profile changes last for the rest of a test, so later checks build
// on earlier ones.
class CardVsus : public zcdsim::test::SimTest {};

// The record gets the size its request code calls for. The 0xa5 fill makes bytes left unwritten
// differ from the zeros and empty texts that the tests expect.
Rec id_record(uint32_t code, uint32_t id) {
    Rec r(size_of(code), 0xa5);
    r.put(0, 4, id);
    return r;
}

// The ids the walk answers, in order.
std::vector<uint32_t> walk(int node) {
    std::vector<uint32_t> ids;
    Rec r(16);
    // A first word of 1 starts the walk; it is cleared for each later step, which goes on from the
    // record just answered.
    r.put(0, 4, 1);
    // Any error ends the walk, so a failed first request gives an empty list. The limit of 10 ids
    // stops a walk that would never end.
    for (Answer a = ask(node, req::vsu_next, r); a.err == 0 && ids.size() < 10;
         a = ask(node, req::vsu_next, r)) {
        ids.push_back(a.rec.u32(4));
        r = a.rec;
        r.put(0, 4, 0);
    }
    return ids;
}

TEST_F(CardVsus, AFormattedCardWithoutAListHasTheVsuOfItsFormat) {
    for (int node : {0, 1}) {
        EXPECT_EQ(walk(node), std::vector<uint32_t>{1}) << node;
        const Answer f = ask(node, req::format_info);
        const Answer v = ask(node, req::vsu_info, id_record(req::vsu_info, 1));
        ASSERT_EQ(v.err, 0);
        EXPECT_EQ(v.rec.u32(4), 1u);
        for (size_t i = 0; i < 16; ++i) {
            EXPECT_EQ(v.rec.u8(8 + i), f.rec.u8(8 + i)) << "UUID byte " << i;
        }
        // The two records place these fields the other way round: the sector count is at 24 here
        // and at 32 in the format record, the sector size at 32 here and at 24 there.
        EXPECT_EQ(v.rec.u64(24), f.rec.u64(32));
        EXPECT_EQ(v.rec.u32(32), f.rec.u32(24));
        // The default name ends in a letter taken from the node: qimkiva for node 0, qimkivb for
        // node 1.
        EXPECT_EQ(v.rec.text(40, 264), std::string("qimkiv") + char('a' + node));
        // Without a list, the reserved minimum and the allowed maximum both equal the sector
        // count.
        EXPECT_EQ(v.rec.u64(304), f.rec.u64(32));
        EXPECT_EQ(v.rec.u64(312), f.rec.u64(32));
        const Answer u = ask(node, req::vsu_use, id_record(req::vsu_use, 1));
        ASSERT_EQ(u.err, 0);
        EXPECT_EQ(u.rec.u64(8), 0u);
        EXPECT_EQ(ask(node, req::vsu_info, id_record(req::vsu_info, 2)).err, ENOENT);
    }

    // the VSU follows the profile's format; an unformatted card has none
    ASSERT_TRUE(set_card(0, "format", R"({"uuid": "00112233-4455-6677-8899-aabbccddeeff",
                                          "sector_size": 4096, "sector_count": 77})"));
    const Answer v = ask(0, req::vsu_info, id_record(req::vsu_info, 1));
    ASSERT_EQ(v.err, 0);
    // UUID bytes are stored in the order of the text, so the final pair ff lands in the last of
    // the 16 bytes.
    EXPECT_EQ(v.rec.u8(8 + 15), 0xffu);
    EXPECT_EQ(v.rec.u64(24), 77u);
    EXPECT_EQ(v.rec.u32(32), 4096u);
    ASSERT_TRUE(set_card(0, "format", R"({"formatted": 0})"));
    EXPECT_TRUE(walk(0).empty());
    EXPECT_EQ(ask(0, req::vsu_info, id_record(req::vsu_info, 1)).err, ENOENT);
    EXPECT_EQ(ask(0, req::vsu_use, id_record(req::vsu_use, 1)).err, ENOENT);
}

TEST_F(CardVsus, AListedVsuAnswersItsOwnValuesOverTheDefaults) {
    ASSERT_TRUE(set_card(0, "vsus", R"({"list": [
        {"id": 4, "kind": 2, "uuid": "00112233-4455-6677-8899-aabbccddeeff",
         "sector_count": 10, "name": "v4", "min_reserved": 3, "max_allowed": 12, "in_use": 6},
        {"id": 9, "uuid": "not a uuid"}]})"));
    // The list takes the place of the default VSU, so id 1 is no longer walked and is refused at
    // the end of this test.
    EXPECT_EQ(walk(0), (std::vector<uint32_t>{4, 9}));
    const Answer a = ask(0, req::vsu_info, id_record(req::vsu_info, 4));
    ASSERT_EQ(a.err, 0);
    EXPECT_EQ(a.rec.u32(4), 2u);
    EXPECT_EQ(a.rec.u8(8), 0x00u);
    EXPECT_EQ(a.rec.u8(9), 0x11u);
    EXPECT_EQ(a.rec.u64(24), 10u);
    EXPECT_EQ(a.rec.u32(32), 512u);  // no sector size: the default
    EXPECT_EQ(a.rec.text(40, 264), "v4");
    EXPECT_EQ(a.rec.u64(304), 3u);
    EXPECT_EQ(a.rec.u64(312), 12u);
    EXPECT_EQ(ask(0, req::vsu_use, id_record(req::vsu_use, 4)).rec.u64(8), 6u);

    // This entry has little more than an id, and its bad UUID does not fail the request; the
    // fields fall back to defaults.
    const Answer b = ask(0, req::vsu_info, id_record(req::vsu_info, 9));
    ASSERT_EQ(b.err, 0);
    EXPECT_EQ(b.rec.u32(4), 1u);  // no kind: a block device
    for (size_t i = 0; i < 16; ++i) {
        EXPECT_EQ(b.rec.u8(8 + i), 0u) << "a text that is no UUID leaves byte " << i << " zero";
    }
    EXPECT_EQ(b.rec.text(40, 264), "");
    EXPECT_EQ(ask(0, req::vsu_info, id_record(req::vsu_info, 1)).err, ENOENT);
}

}  // namespace
