// The library's link node on the SMP UART, against the simulated micro-controller tree: frames
// round-trip between the library's codec and the simulator's, hello and neighbour list, the
// transport's partial writes and bursts, and the poll's timeout.
#include <gmock/gmock.h>

#include <vector>

#include "link_codec.hpp"
#include "link_sim_fixture.hpp"
#include "zarn/handles/update/realtime_clock.hpp"

namespace zarn::test {
namespace {

using bytes = std::vector<uint8_t>;

// Exercises the library's UART link end to end: a test opens the simulated card and a connection
// with connect(), sends a request, and pump() alternates polling and receiving until a callback
// has fired. Replies to test_port land in the caught inbox, address answers in the two counters of
// events_. The tests that inject frames build them with the simulator's encoder, so the library
// decodes bytes its own codec did not produce. Options given to configure() are set before
// connect(), and the test that addresses nodes by path runs hello() first.
smp_link_path path(std::initializer_list<uint8_t> b) {
    smp_link_path p;
    for (const uint8_t x : b) {
        p.bytes[p.length++] = x;
    }
    return p;
}

constexpr uint8_t test_port = 9;

// Port handler that stores each frame with its payload as separate bytes, so a test can still
// compare the payload after the receiver has moved on. The registration passes the instance
// through the void pointer.
struct caught {
    std::vector<bytes> payloads;
    std::vector<smp_link_frame> frames;
    static void handler(smp_link &link, const smp_link_frame &f, void *data) {
        auto *self = static_cast<caught *>(data);
        self->frames.push_back(f);
        self->payloads.emplace_back(f.payload, f.payload + f.payload_length);
        // Gives the frame back. Without this the link would go on holding it and the following
        // frames would stay in the carry buffer, as the test with the held frame shows.
        smp_link_reset_receiver(link);
    }
};

class LinkUartTest : public LinkSimTest {
  protected:
    void connect() {
        open_card();
        connection_ = pmp_connection_create(&csr_);
        ASSERT_NE(connection_, nullptr);
        ASSERT_EQ(smp_link_register_port(connection_->ports, test_port, caught::handler, &inbox_),
                  0);
        connection_->node.callback_data = &events_;
        connection_->node.on_address = [](void *d) { static_cast<int *>(d)[0]++; };
        connection_->node.on_no_address = [](void *d) { static_cast<int *>(d)[1]++; };
    }

    void TearDown() override {
        pmp_connection_free(connection_);
        LinkSimTest::TearDown();
    }

    // Runs the receiver until DONE holds or 50 ms of (virtual) time pass without input.
    template <class Done>
    bool pump(Done done) {
        while (!done()) {
            // The 50000 microseconds start anew with each wait, so a long exchange is not cut off
            // while input keeps coming. One receive may deliver several frames before DONE is
            // tested again.
            if (pmp_uart_poll(*connection_, pmp_event_readable, 50000) != pmp_event_readable) {
                return false;
            }
            pmp_uart_receive(*connection_);
        }
        return true;
    }

    // True for either answer, so callers check which counter rose. A send that fails brings no
    // answer and shows up as false once pump() times out. The counters are not reset, so a second
    // call would return at once on the old answer.
    bool hello() {
        smp_link_send_local_request(connection_->link, smp_link_command::hello, 0,
                                    smp_link_port::commands);
        return pump([&] { return events_[0] + events_[1] > 0; });
    }

    pmp_connection *connection_ = nullptr;
    caught inbox_;
    int events_[2] = {0, 0};  // address assigned, no address
};

TEST_F(LinkUartTest, CreationRegistersEchoAndCommandPortsAndGivesNoPath) {
    connect();
    const auto &e = connection_->ports.entries;
    EXPECT_EQ(e[0].key, smp_link_port::echo);
    EXPECT_EQ(e[1].key, smp_link_port::commands);
    EXPECT_EQ(connection_->node.own.length, 0);
    EXPECT_EQ(connection_->node.upstream, &connection_->link);
    EXPECT_EQ(connection_->link.id, pmp_uart_link_id);
}

TEST_F(LinkUartTest, HelloOverTheUartAssignsThePathBelowTheController) {
    connect();
    ASSERT_TRUE(hello());
    EXPECT_EQ(events_[0], 1);
    // The controller sits at 1.1, and the path it hands out is its own with one more hop, 1.1.1.
    EXPECT_TRUE(smp_link_path_equal(connection_->node.own, path({1, 1, 1})));
    // The request the controller took: a hello from port 3 with the neighbour path as source.
    const auto f = frames();
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0].node, 0u);
    EXPECT_EQ(f[0].command, smp_link_command::hello);
    EXPECT_EQ(f[0].source_port, smp_link_port::commands);
    EXPECT_EQ(f[0].data_length, smp_link_data_wanted);
}

TEST_F(LinkUartTest, ControllerWithoutPathAnswersWithoutAddress) {
    configure(R"({"controller_no_path": true})");
    connect();
    ASSERT_TRUE(hello());
    EXPECT_EQ(events_[1], 1);
    EXPECT_EQ(connection_->node.own.length, 0);
}

TEST_F(LinkUartTest, EchoAndNeighbourListComeBackFromBothNodes) {
    connect();
    ASSERT_TRUE(hello());
    // Echo of the adapter, two hops up, with a stuffed byte in the payload.
    const bytes payload = {0x43, 0x00, 0x43, 0x43, 0x7F};
    ASSERT_EQ(smp_link_route_send(connection_->node, path({1}), {0, test_port, smp_link_port::echo},
                                  payload.data(), payload.size()),
              smp_link_sent);
    ASSERT_TRUE(pump([&] { return inbox_.payloads.size() == 1; }));
    EXPECT_EQ(inbox_.payloads[0], payload);
    EXPECT_TRUE(smp_link_path_equal(inbox_.frames[0].source, path({1})));
    // The controller's neighbour list: its one link below.
    ASSERT_EQ(smp_link_send_request(connection_->link, path({1, 1}), smp_link_command::neighbours,
                                    0, test_port, 0),
              smp_link_sent);
    ASSERT_TRUE(pump([&] { return inbox_.payloads.size() == 2; }));
    EXPECT_EQ(inbox_.payloads[1], (bytes{3, smp_link_has_data, 2, 0, 0, 0, 0, 0, 1, 0}));
    // Hello, echo and neighbour request make three.
    EXPECT_EQ(stats().frames_from_host, 3u);
}

TEST_F(LinkUartTest, FullTransmitterDelaysTheFrameWithoutBreakingIt) {
    configure(R"({"tx_full_reads": 4})");
    connect();
    // The first status reads say full: the frame waits, the link stays busy.
    ASSERT_EQ(smp_link_send_local_request(connection_->link, smp_link_command::hello, 0,
                                          smp_link_port::commands),
              smp_link_sent);
    EXPECT_TRUE(connection_->link.tx.busy);
    EXPECT_EQ(smp_link_send_local_request(connection_->link, smp_link_command::hello, 0,
                                          smp_link_port::commands),
              smp_link_busy);
    int rounds = 0;
    // Each call tries to go on with the waiting frame. The limit of ten turns a transmitter that
    // never finishes into a failed check on busy instead of an endless loop.
    while (smp_link_transmit(connection_->link) != smp_link_done && rounds < 10) {
        ++rounds;
    }
    EXPECT_GT(rounds, 0);
    EXPECT_FALSE(connection_->link.tx.busy);
    ASSERT_TRUE(pump([&] { return events_[0] > 0; }));
    // Only the first hello left; the one answered with busy was not queued.
    EXPECT_EQ(stats().frames_from_host, 1u);
}

TEST_F(LinkUartTest, TwoFramesInOneBurstAreBothDelivered) {
    connect();
    zcdsim::link::Frame f;
    f.destination = {0};
    f.source = {1, 1};
    f.source_port = 1;
    f.destination_port = test_port;
    f.payload = {1, 2, 3};
    bytes burst = zcdsim::link::encode(f);
    f.payload = {4};
    const bytes second = zcdsim::link::encode(f);
    burst.insert(burst.begin(), {0x00, 0x21});  // garbage first
    burst.insert(burst.end(), second.begin(), second.end());
    // Both frames are waiting before the first read. No hello has run either: frames for {0} are
    // delivered although the node has no path yet.
    ASSERT_EQ(zcdsim_link_inject(0, burst.data(), burst.size()), 0);
    ASSERT_TRUE(pump([&] { return inbox_.payloads.size() == 2; }));
    EXPECT_EQ(inbox_.payloads[0], (bytes{1, 2, 3}));
    EXPECT_EQ(inbox_.payloads[1], (bytes{4}));
}

TEST_F(LinkUartTest, HeldFrameKeepsTheRestOfTheBurstForLater) {
    connect();
    // A port handler that keeps its frame, as the read-reply handler does.
    ASSERT_EQ(smp_link_register_port(
                  connection_->ports, 10,
                  [](smp_link &, const smp_link_frame &, void *d) { ++*static_cast<int *>(d); },
                  &events_[1]),
              0);
    zcdsim::link::Frame f;
    f.destination = {0};
    f.source = {1, 1};
    f.destination_port = 10;
    f.payload = {7};
    bytes burst = zcdsim::link::encode(f);
    f.destination_port = test_port;
    const bytes second = zcdsim::link::encode(f);
    burst.insert(burst.end(), second.begin(), second.end());
    ASSERT_EQ(zcdsim_link_inject(0, burst.data(), burst.size()), 0);
    pmp_uart_receive(*connection_);
    // events_[1] is borrowed as the counter of port 10 here; no hello runs that could raise it
    // too.
    EXPECT_EQ(events_[1], 1);
    EXPECT_TRUE(smp_link_holds_frame(connection_->link));
    EXPECT_TRUE(inbox_.payloads.empty());
    // The unread rest is the second frame to the byte: none of it was decoded or dropped while the
    // first was held.
    EXPECT_EQ(connection_->carry_length, second.size());
    smp_link_reset_receiver(connection_->link);
    // No new bytes are injected, so this pass lives on the carried ones alone.
    pmp_uart_receive(*connection_);
    ASSERT_EQ(inbox_.payloads.size(), 1u);
    EXPECT_EQ(inbox_.payloads[0], (bytes{7}));
}

TEST_F(LinkUartTest, PollTimesOutOnTheRealtimeClockWhenNoReplyComes) {
    configure(R"({"delay_ms": 300})");
    connect();
    // hello() would not do here: its pump() gives up after 50 ms, long before the 300 ms delay is
    // over.
    smp_link_send_local_request(connection_->link, smp_link_command::hello, 0,
                                smp_link_port::commands);
    const long long before = realtime_now_us();
    // 250 ms is short of the 300 ms delay, so the wait must run out in full.
    EXPECT_EQ(pmp_uart_poll(*connection_, pmp_event_readable, 250000), pmp_poll_timed_out);
    EXPECT_GE(realtime_now_us() - before, 250000);
    EXPECT_EQ(pmp_uart_poll(*connection_, 0, 0), pmp_poll_nothing_asked);
    // With a timeout of 0 the poll only looks: the reply is still 50 ms away, so writable comes
    // back alone.
    EXPECT_EQ(pmp_uart_poll(*connection_, pmp_event_writable | pmp_event_readable, 0),
              pmp_event_writable);
    // The delayed reply arrives within the next 100 ms.
    EXPECT_EQ(pmp_uart_poll(*connection_, pmp_event_readable, 100000), pmp_event_readable);
}

}  // namespace
}  // namespace zarn::test
