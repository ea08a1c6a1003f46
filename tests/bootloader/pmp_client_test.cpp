// The boot-loader client against the simulated micro-controller tree: the hello that gives the
// path, identification and the search for a device type, piece reads and writes with their
// retries and faults, and the resets along the path.
#include <gmock/gmock.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "link_sim_fixture.hpp"
#include "zarn/handles/update/pmp_client.hpp"

namespace zarn::test {
namespace {

using bytes = std::vector<uint8_t>;
using ::testing::ElementsAre;

// Exercises the client from its opening hello to the resets, with the simulated tree set up per
// case to drop, delay or spoil answers. Opening with a probe learns the host's own path, [1, 1, 1]
// here; searches and path resets then work on the leading parts of that path, so they depend on
// the hello having been answered. Tests count the frames each command produced, and therefore
// empty the log after the steps they do not want counted. Tables with several cases start a new
// simulation for each and free the connection before closing the card.
smp_link_path path(std::initializer_list<uint8_t> b) {
    smp_link_path p;
    for (const uint8_t x : b) {
        p.bytes[p.length++] = x;
    }
    return p;
}

bytes path_bytes(const smp_link_path &p) {
    return bytes(p.bytes, p.bytes + p.length);
}

class PmpClientTest : public LinkSimTest {
  protected:
    // Also runs with a null connection, after tests that freed theirs and reset the pointer;
    // without that reset it would be freed twice here. It comes before the base's teardown because
    // the connection was opened on csr_.
    void TearDown() override {
        pmp_free(connection_);
        LinkSimTest::TearDown();
    }

    // Returns void because ASSERT_NE can only be used in such a function. The log is emptied last
    // so that the opening hello does not count in the tests.
    void connect() {
        open_card();
        connection_ = pmp_open(&csr_, true);
        ASSERT_NE(connection_, nullptr);
        zcdsim_link_clear_log(0);
    }

    // The frames a node took with COMMAND (hellos, identifies, writes, ...).
    static std::vector<zcdsim_link_frame> taken(uint8_t command) {
        std::vector<zcdsim_link_frame> out;
        for (const auto &f : frames()) {
            // The port is compared as well as the command, so a frame for another port that
            // carries the same command number is not counted.
            if (f.command == command && f.destination_port == 3) {
                out.push_back(f);
            }
        }
        return out;
    }

    pmp_connection *connection_ = nullptr;
};

TEST_F(PmpClientTest, OpenLearnsThePathFromTheFirstAnsweredHello) {
    struct open_case {
        const char *config;
        bool opens;
    };
    const open_case cases[] = {
        {"{}", true},
        {R"({"no_hello": true})", false},
        {R"({"controller_no_path": true})", false},  // answered with "no address"
    };
    for (const open_case &c : cases) {
        start(1);
        zcdsim_log_enable(0);
        configure(c.config);
        open_card();
        zcdsim_sleep_log_clear();
        const uint64_t before = zcdsim_clock_elapsed_ns();
        connection_ = pmp_open(&csr_, true);
        const auto hellos = taken(0);
        if (c.opens) {
            ASSERT_NE(connection_, nullptr) << c.config;
            EXPECT_THAT(path_bytes(*pmp_own_path(*connection_)), ElementsAre(1, 1, 1));
            smp_link_path copy;
            EXPECT_TRUE(pmp_copy_own_path(*connection_, copy));
            EXPECT_THAT(path_bytes(copy), ElementsAre(1, 1, 1));
            EXPECT_EQ(hellos.size(), 1u);
        } else {
            EXPECT_EQ(connection_, nullptr) << c.config;
            // An unanswered open gives up after 12 hellos at least 250 ms apart, and also waits
            // out the last one: 12 * 250 ms = 3 s before it returns null.
            ASSERT_EQ(hellos.size(), 12u) << c.config;
            for (size_t i = 1; i < hellos.size(); ++i) {
                EXPECT_GE(hellos[i].time_ns - hellos[i - 1].time_ns, 250000000) << c.config;
            }
            // The waits are polls on the clock, not sleeps.
            EXPECT_TRUE(sleeps().empty());
            EXPECT_GE(zcdsim_clock_elapsed_ns() - before, 12 * 250000000ull);
        }
        pmp_free(connection_);
        // Cleared so that the next case, or TearDown after the last one, does not meet a freed
        // connection.
        connection_ = nullptr;
        expect_clean_protocol();
        close_card();
    }
}

TEST_F(PmpClientTest, OpenWithoutProbeHasNoPath) {
    open_card();
    connection_ = pmp_open(&csr_, false);
    ASSERT_NE(connection_, nullptr);
    EXPECT_EQ(pmp_own_path(*connection_), nullptr);
    smp_link_path copy;
    EXPECT_FALSE(pmp_copy_own_path(*connection_, copy));
    // A path reset needs the own path from the hello. Without it the call fails at once, and the
    // frame count below shows that nothing was sent.
    EXPECT_EQ(pmp_reset_path(*connection_), -1);
    EXPECT_EQ(stats().frames_from_host, 0u);
}

TEST_F(PmpClientTest, FindsTheNearestDeviceOfEachTypeWithItsIdentification) {
    configure(R"({"controller": {"model": 225, "version": [4, 3, 2, 1]},
                  "adapter": {"version": [9, 8, 7, 6]}})");
    connect();
    smp_link_path found;
    uint8_t id[pmp_identification_length] = {};
    // The search shortens the own path [1, 1, 1] step by step, so it asks [1, 1] before [1]. The
    // controller is found at the first and the adapter at the second.
    ASSERT_EQ(pmp_find_controller(*connection_, found, id), 0);
    EXPECT_THAT(path_bytes(found), ElementsAre(1, 1));
    EXPECT_EQ(id[1], pmp_device_type::controller);
    EXPECT_EQ(id[2], 225);
    // The identification carries the version bytes in the reverse of the configured order: [4, 3,
    // 2, 1] is read back as 1, 2, 3, 4 from offset 15.
    EXPECT_THAT(bytes(id + 15, id + 19), ElementsAre(1, 2, 3, 4));
    ASSERT_EQ(pmp_find_adapter(*connection_, found, id), 0);
    EXPECT_THAT(path_bytes(found), ElementsAre(1));
    EXPECT_EQ(id[1], pmp_device_type::adapter);
    EXPECT_THAT(bytes(id + 15, id + 19), ElementsAre(6, 7, 8, 9));
}

TEST_F(PmpClientTest, SearchFailsWithoutADeviceOfTheType) {
    configure(R"({"controller": {"type": 5}})");
    connect();
    smp_link_path found;
    uint8_t id[pmp_identification_length] = {};
    EXPECT_EQ(pmp_find_controller(*connection_, found, id), -1);
    // [1, 1] and then [1], two tries each when a device answers.
    EXPECT_EQ(taken(1).size(), 2u);
    // An own path of length 1 leaves nothing to search.
    zcdsim_link_clear_log(0);
    // Written straight into the connection. The search begins one step short of the own path,
    // which is empty here, so it fails without sending a frame.
    connection_->node.own = path({1});
    EXPECT_EQ(pmp_find_adapter(*connection_, found, id), -1);
    EXPECT_EQ(stats().frames_from_host, 0u);
}

TEST_F(PmpClientTest, IdentifyThatIsNeverAnsweredGivesUpAfterItsTries) {
    configure(R"({"controller": {"never_identify": true}})");
    connect();
    uint8_t id[pmp_identification_length] = {};
    // The last argument is the number of tries, and each try sends one identify.
    EXPECT_EQ(pmp_identify(*connection_, path({1, 1}), id, 3), -1);
    EXPECT_EQ(taken(1).size(), 3u);
}

TEST_F(PmpClientTest, ReadNeverWritesPastWhatIsWanted) {
    struct read_case {
        const char *config;
        size_t wanted;
        int expected;
        size_t requests;
    };
    // Pieces are 64 bytes, so 100 bytes take two requests, and of the second answer only 36 bytes
    // may be stored. A piece shorter than asked ends the read: with 40 bytes the result is 40
    // after a single request.
    const read_case cases[] = {
        {"{}", 100, 100, 2},                    // the device answers 64 and 64
        {R"({"short_read": 40})", 100, 40, 1},  // a short piece ends the read
        {"{}", 64, 64, 1},
    };
    for (const read_case &c : cases) {
        start(1);
        zcdsim_log_enable(0);
        configure(c.config);
        connect();
        const bytes data = [] {
            bytes b(128);
            for (size_t i = 0; i < b.size(); ++i) {
                // The values run from 0x30 to 0xAF and never reach 0xEE, so any data byte written
                // past the wanted length shows up in the guard bytes.
                b[i] = static_cast<uint8_t>(0x30 + i);
            }
            return b;
        }();
        ASSERT_EQ(pmp_write(*connection_, path({1, 1}), 0x20, 0x100, data.data(), data.size(), 0),
                  128);
        // The preparing write used the same command 0x20 as the read, so its frames would
        // otherwise be counted as read requests.
        zcdsim_link_clear_log(0);
        // Sixteen guard bytes follow the wanted ones and must still hold 0xEE afterwards.
        bytes buffer(c.wanted + 16, 0xEE);
        EXPECT_EQ(pmp_read(*connection_, path({1, 1}), 0x20, 0x100, buffer.data(), c.wanted),
                  c.expected)
            << c.config;
        EXPECT_TRUE(std::equal(data.begin(), data.begin() + c.expected, buffer.begin()));
        EXPECT_TRUE(std::all_of(buffer.begin() + static_cast<long>(c.wanted), buffer.end(),
                                [](uint8_t b) { return b == 0xEE; }))
            << "written past the caller's " << c.wanted << " bytes";
        EXPECT_EQ(taken(0x20).size(), c.requests) << c.config;
        pmp_free(connection_);
        connection_ = nullptr;
        expect_clean_protocol();
        close_card();
    }
}

TEST_F(PmpClientTest, WritePiecesAreRetriedWithTheirNumberUntilAcknowledged) {
    struct write_case {
        const char *config;
        int expected;
        size_t sends;  // of the first piece
    };
    // The 100 bytes go out as 64 and 36. With acknowledgements 1 to 11 dropped, the twelfth send
    // of the first piece succeeds and the write goes on; with 1 to 12 dropped the tries are used
    // up and the result is 0, as no piece was acknowledged.
    const write_case cases[] = {
        {"{}", 100, 1},
        {R"({"stale_ack": [1, 1]})", 100, 2},   // an older number is not an acknowledgement
        {R"({"drop_ack": [1, 11]})", 100, 12},  // the twelfth try is the last
        {R"({"drop_ack": [1, 12]})", 0, 12},
        {R"({"long_ack": [1, 1]})", 100, 2},  // a bad acknowledgement
        {R"({"stray_read_at": 1})", 100, 2},  // a stray read reply does not block the link
    };
    for (const write_case &c : cases) {
        start(1);
        zcdsim_log_enable(0);
        configure(c.config);
        connect();
        const bytes data(100, 0x5A);
        EXPECT_EQ(pmp_write(*connection_, path({1, 1}), 0x21, 0, data.data(), data.size(), 0),
                  c.expected)
            << c.config;
        const auto writes = taken(0x21);
        ASSERT_GE(writes.size(), c.sends) << c.config;
        // A retry must repeat the first send, with the same number and the same 64 bytes. With a
        // new number the device could not tell a repeat from the next piece.
        for (size_t i = 0; i < c.sends; ++i) {
            EXPECT_EQ(writes[i].argument, writes[0].argument) << c.config;
            EXPECT_EQ(writes[i].data_length, 64) << c.config;
            EXPECT_EQ(writes[i].command_flags & 1, 1) << c.config;
        }
        for (size_t i = 1; i < c.sends; ++i) {
            // Only the cases with 12 sends retry after silence, so only they must show the full
            // 250 ms between sends. In the cases with two sends some answer did arrive, and their
            // gap is left open.
            if (c.sends == 12) {
                EXPECT_GE(writes[i].time_ns - writes[i - 1].time_ns, 250000000) << c.config;
            }
        }
        if (c.expected == 100) {
            // The second piece is sent once, starts at offset 64 and holds the remaining 36 bytes.
            // Its number is one higher, compared as a byte so that a step from 255 to 0 also
            // counts as 1.
            ASSERT_EQ(writes.size(), c.sends + 1) << c.config;
            EXPECT_EQ(writes.back().data_length, 36);
            EXPECT_EQ(writes.back().value, 64u);
            EXPECT_EQ(static_cast<uint8_t>(writes.back().argument - writes[0].argument), 1);
        }
        pmp_free(connection_);
        connection_ = nullptr;
        expect_clean_protocol();
        close_card();
    }
}

TEST_F(PmpClientTest, PathResetGoesFromTheRootDownAndEndsAtTheNeighbour) {
    connect();
    // An own path of length 4: the devices at [1] and [1, 1], then the neighbour.
    connection_->node.own = path({1, 1, 1, 1});
    zcdsim_sleep_log_clear();
    EXPECT_EQ(pmp_reset_path(*connection_), 0);
    const auto resets = taken(5);
    ASSERT_EQ(resets.size(), 3u);
    // Node 1 is the adapter at [1]. Node 0 appears twice because the controller is both the device
    // at [1, 1] and the host's direct neighbour, which must go last since the others are reached
    // through it.
    EXPECT_THAT((std::vector<uint32_t>{resets[0].node, resets[1].node, resets[2].node}),
                ElementsAre(1u, 0u, 0u));
    EXPECT_THAT(sleeps(), ElementsAre(3000000000, 3000000000, 3000000000));
    const zcdsim_link_stats s = stats();
    EXPECT_EQ(s.resets[0], 2u);
    EXPECT_EQ(s.resets[1], 1u);
}

TEST_F(PmpClientTest, UnansweredResetFails) {
    configure(R"({"adapter": {"never_reset": true}})");
    connect();
    // The last argument allows two tries, and both are sent before the call gives up.
    EXPECT_EQ(pmp_reset_device(*connection_, path({1}), 2), -1);
    EXPECT_EQ(taken(5).size(), 2u);
    // The controller still answers its reset, so the failure above belongs to the adapter and
    // leaves the connection usable.
    EXPECT_EQ(pmp_reset_device(*connection_, path({1, 1}), 2), 0);
}

}  // namespace
}  // namespace zarn::test
