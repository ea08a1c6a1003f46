// The simulated format ('h'75): what the driver refuses, the layout it takes on, and the
// low-level job that the status request then follows to its end.
#include <cerrno>
#include <string>

#include "card_calls.hpp"
#include "zcdsim_fixture.hpp"

namespace {

using namespace cardtest;

class CardFormat : public zcdsim::test::SimTest {
  protected:
    void SetUp() override {
        SimTest::SetUp();
        ASSERT_TRUE(set_card(0, "state", "\"detached\""));
        ASSERT_TRUE(set_card(0, "format.factory_size", "200000000000"));
    }
};

// A valid request: 512-byte sectors, ordinary target, default size mode, a UUID.
Rec format_request(std::uint64_t sectors) {
    Rec r(size_of(req::format));
    r.put(0, 4, 512);
    r.put(4, 4, 1);
    r.put(16, 8, sectors);
    for (size_t i = 0; i < 16; ++i) {
        r.put(24 + i, 1, 0x10 + i);
    }
    r.put(41, 1, 1);
    r.put(45, 1, 1);
    return r;
}

TEST_F(CardFormat, RefusesWhatTheDriverCannotFormat) {
    struct Case {
        const char *name;
        size_t offset;  // a field set to VALUE over the valid request
        size_t width;
        std::uint64_t value;
        const char *state;
        int err;
    };
    const std::uint64_t fits = 200'000'000'000 / 512;
    const Case cases[] = {
        {"attached card", 0, 4, 512, "attached", EBUSY},
        {"byte outside the fields", 43, 1, 1, "detached", EINVAL},
        {"sector size not a power of two", 0, 4, 1000, "detached", EINVAL},
        {"target other than 1 or 2", 4, 4, 3, "detached", EINVAL},
        {"size mode other than 0, 1 or 2", 45, 1, 3, "detached", EINVAL},
        {"no sectors", 16, 8, 0, "detached", EINVAL},
        {"above the overformat limit", 16, 8, 2 * fits + 1, "detached", EINVAL},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(set_card(0, "state", std::string("\"") + c.state + "\""));
        Rec r = format_request(fits);
        r.put(c.offset, c.width, c.value);
        EXPECT_EQ(ask(0, req::format, r).err, c.err);
        EXPECT_EQ(card_json(0, "transition"), "");
    }
    // Sparse layouts may go beyond the limit.
    ASSERT_TRUE(set_card(0, "state", "\"detached\""));
    Rec sparse = format_request(2 * fits + 1);
    sparse.put(45, 1, 2);
    EXPECT_EQ(ask(0, req::format, sparse).err, 0);
}

TEST_F(CardFormat, TakesTheLayoutAndRunsAJobTheStatusFollows) {
    ASSERT_TRUE(set_card(0, "transition_polls", "3"));
    ASSERT_TRUE(set_card(0, "format_job", R"({"errno":16})"));
    ASSERT_EQ(ask(0, req::format, format_request(1'000'000)).err, 0);

    const Answer info = ask(0, req::format_info);
    ASSERT_EQ(info.err, 0);
    EXPECT_EQ(info.rec.u32(24), 512u);
    EXPECT_EQ(info.rec.u64(32), 1'000'000u);
    EXPECT_EQ(info.rec.u8(8), 0x10);
    EXPECT_EQ(info.rec.u8(23), 0x1f);

    int last_progress = 0;
    for (int poll = 0; poll < 3; ++poll) {
        const Answer s = ask(0, req::status);
        ASSERT_EQ(s.err, 0);
        EXPECT_EQ(s.rec.u32(4), 1u) << poll;   // detached all along
        EXPECT_EQ(s.rec.u32(24), 2u) << poll;  // the low-level operation runs
        EXPECT_GT(s.rec.s32(8), last_progress);
        EXPECT_LT(s.rec.s32(8), 100);
        last_progress = s.rec.s32(8);
    }
    const Answer end = ask(0, req::status);
    EXPECT_EQ(end.rec.u32(4), 1u);
    EXPECT_EQ(end.rec.u32(24), 0u);
    EXPECT_EQ(end.rec.s32(20), 16);
}

}  // namespace
