// The library's link frames against the simulator's independent codec: worked frames as
// vectors for both, stuffing, the receive state machine's refusals and partial transmits.
#include <gmock/gmock.h>

#include <string>
#include <vector>

#include "link_codec.hpp"
#include "zarn/handles/update/smp_link.hpp"

namespace zarn::test {
namespace {

using bytes = std::vector<uint8_t>;

// Sends frames through a transport that only records bytes, and receives them into a list of
// copies, so both directions of the link can be checked without a second node. The worked frames
// carry their exact wire bytes; the library and the simulator's codec must each produce and accept
// them, which keeps the two from agreeing on a shared mistake. The damaged frames used for the
// receiver are built from the first worked frame, so its length and byte positions matter to
// several tests.
bytes hex(const char *text) {
    bytes out;
    for (const char *p = text; *p;) {
        if (*p == ' ') {
            ++p;
            continue;
        }
        out.push_back(static_cast<uint8_t>(std::stoul(std::string(p, 2), nullptr, 16)));
        p += 2;
    }
    return out;
}

// Appends to the path without checking its capacity, so the list must fit into p.bytes.
smp_link_path path(std::initializer_list<uint8_t> b) {
    smp_link_path p;
    for (const uint8_t x : b) {
        p.bytes[p.length++] = x;
    }
    return p;
}

// A transport that takes at most LIMIT bytes in all (then nothing) and keeps them.
struct wire {
    bytes sent;
    size_t limit = SIZE_MAX;
    static size_t write(void *context, const uint8_t *b, size_t n) {
        auto *w = static_cast<wire *>(context);
        size_t taken = 0;
        // The limit is compared with everything sent so far, not with this call. Once it is
        // reached each further call returns 0, until a test raises it.
        while (taken < n && w->sent.size() < w->limit) {
            w->sent.push_back(b[taken++]);
        }
        return taken;
    }
};

// Receiver that keeps every delivered frame and resets the link, as a node does.
struct inbox {
    std::vector<zcdsim::link::Frame> frames;
    static void deliver(void *owner, smp_link &link, const smp_link_frame &f) {
        zcdsim::link::Frame copy;
        copy.destination.assign(f.destination.bytes, f.destination.bytes + f.destination.length);
        copy.source.assign(f.source.bytes, f.source.bytes + f.source.length);
        copy.flags = f.header.flags;
        copy.source_port = f.header.source_port;
        copy.destination_port = f.header.destination_port;
        copy.payload.assign(f.payload, f.payload + f.payload_length);
        static_cast<inbox *>(owner)->frames.push_back(copy);
        // The reset comes last, after addresses, ports and payload have been copied, because it
        // frees the receiver for further input. Without it the link would hold the frame and take
        // nothing more.
        smp_link_reset_receiver(link);
    }
};

struct vector_case {
    const char *name;
    smp_link_path destination, source;
    smp_link_header header;
    bytes payload;
    bytes wire;
};

// In the first frame 43 21 starts the frame, 01 is the version, 01 00 and 01 00 are the two paths
// with their lengths, 00 the flags, 03 03 the ports, 08 the payload length, then eight payload
// bytes and the checksum. In the third, the path byte 43 appears twice on the wire while its
// length byte stays 1, so lengths count bytes before doubling.
const vector_case worked_frames[] = {
    {"hello_without_path",
     path({0}),
     path({0}),
     {0, 3, 3},
     {0, 0, 64, 0, 0, 0, 0, 0},
     hex("43 21 01 01 00 01 00 00 03 03 08 00 00 40 00 00 00 00 00 b0 99")},
    {"hello_reply",
     path({0}),
     path({1, 1}),
     {0, 3, 3},
     {0, 1, 4, 0, 0, 0, 0, 0, 3, 1, 1, 1},
     hex("43 21 01 01 00 02 01 01 00 03 03 0c 00 01 04 00 00 00 00 00 03 01 01 01 af c8")},
    {"stuffed_destination",
     path({0x43}),
     path({0}),
     {0, 1, 1},
     {0x55},
     hex("43 21 01 01 43 43 01 00 00 01 01 01 55 76 86")},
};

class LinkVectorTest : public ::testing::TestWithParam<vector_case> {};

TEST_P(LinkVectorTest, BothCodecsAgreeOnTheWorkedFrame) {
    const vector_case &c = GetParam();
    wire w;
    smp_link link;
    link.write = wire::write;
    link.write_context = &w;
    ASSERT_EQ(smp_link_send_frame(link, c.destination, c.source, c.header, c.payload.data(),
                                  c.payload.size()),
              smp_link_sent);
    // The recorded bytes must equal the vector exactly, which fixes the checksum and the doubling,
    // not just that the frame can be read back.
    EXPECT_EQ(w.sent, c.wire);
    EXPECT_FALSE(link.tx.busy);
    EXPECT_EQ(link.frames_sent, 1u);

    // The simulator's codec reads what the library sent, and builds the same bytes.
    zcdsim::link::Frame f;
    std::string error;
    ASSERT_TRUE(zcdsim::link::decode(w.sent, f, error)) << error;
    EXPECT_EQ(f.payload, c.payload);
    EXPECT_EQ(f.source_port, c.header.source_port);
    // Encodes the decoded frame rather than the case's own fields, so a field lost in decoding
    // would show up as a difference here.
    EXPECT_EQ(zcdsim::link::encode(f), c.wire);

    // The library's receiver takes the simulator's frame whole.
    inbox in;
    smp_link rx;
    rx.deliver = inbox::deliver;
    rx.owner = &in;
    // The return value is the number of bytes consumed; the whole frame, checksum included, must
    // be taken in one call.
    EXPECT_EQ(smp_link_receive(rx, c.wire.data(), c.wire.size()), c.wire.size());
    ASSERT_EQ(in.frames.size(), 1u);
    EXPECT_EQ(in.frames[0].destination, f.destination);
    EXPECT_EQ(in.frames[0].source, f.source);
    EXPECT_EQ(in.frames[0].payload, c.payload);
}

INSTANTIATE_TEST_SUITE_P(Worked, LinkVectorTest, ::testing::ValuesIn(worked_frames),
                         [](const auto &info) { return info.param.name; });

TEST(LinkSendTest, RefusesBadPathsAndLongPayloads) {
    wire w;
    smp_link link;
    link.write = wire::write;
    link.write_context = &w;
    const uint8_t payload[73] = {};
    smp_link_path none;
    smp_link_path nine;
    // Only the length is set, since the refusal depends on it alone; 0 and 9 are both outside what
    // a path may have.
    nine.length = 9;
    EXPECT_EQ(smp_link_send_frame(link, none, path({0}), {}, payload, 1), smp_link_bad_path);
    EXPECT_EQ(smp_link_send_frame(link, path({0}), nine, {}, payload, 1), smp_link_bad_path);
    EXPECT_EQ(smp_link_send_frame(link, path({0}), path({0}), {}, payload, 73),
              smp_link_bad_payload);
    // Each refusal counts as an error and happens before anything is written, so no half frame
    // reaches the transport.
    EXPECT_EQ(link.errors, 3u);
    EXPECT_TRUE(w.sent.empty());
    // 72 bytes go; an empty payload is sent too.
    EXPECT_EQ(smp_link_send_frame(link, path({0}), path({0}), {}, payload, 72), smp_link_sent);
    // Sending and receiving differ here: the sender accepts an empty payload, while the receive
    // cases below expect such a frame to be dropped.
    EXPECT_EQ(smp_link_send_frame(link, path({0}), path({0}), {}, payload, 0), smp_link_sent);
    EXPECT_EQ(link.frames_sent, 2u);
}

TEST(LinkSendTest, PartialTransportKeepsTheLinkBusyUntilTheRestIsSent) {
    const vector_case &c = worked_frames[2];
    wire w;
    // The first five wire bytes are 43 21 01 01 43, so resuming has to remember that the second 43
    // is still owed.
    w.limit = 5;  // stops between the two copies of the stuffed byte
    smp_link link;
    link.write = wire::write;
    link.write_context = &w;
    // The result is "sent" although only part has gone out: the link has accepted the frame and
    // keeps the rest for smp_link_transmit.
    ASSERT_EQ(smp_link_send_frame(link, c.destination, c.source, c.header, c.payload.data(),
                                  c.payload.size()),
              smp_link_sent);
    EXPECT_TRUE(link.tx.busy);
    EXPECT_EQ(smp_link_transmit(link), smp_link_busy);
    // A second frame is refused while the first is unfinished, since its bytes would land in the
    // middle of that frame.
    EXPECT_EQ(smp_link_send_frame(link, c.destination, c.source, c.header, c.payload.data(),
                                  c.payload.size()),
              smp_link_busy);
    w.limit = SIZE_MAX;
    EXPECT_EQ(smp_link_transmit(link), smp_link_done);
    EXPECT_FALSE(link.tx.busy);
    // Also shows that the refused second send left nothing behind, as its bytes would make the
    // record longer.
    EXPECT_EQ(w.sent, c.wire);  // the resumed frame is whole, doubled byte included
}

// WIRE already includes the good frame at the end, and DELIVERED counts it, so 1 means that only
// the bad part was dropped.
struct refusal_case {
    const char *name;
    bytes wire;
    size_t delivered;
};

// Frames the simulator sends that the library must drop, each followed by a good frame that
// must still arrive.
bytes with_tail(bytes head) {
    const bytes good = worked_frames[0].wire;
    head.insert(head.end(), good.begin(), good.end());
    return head;
}

// Changes one byte and leaves the checksum as it was. The frame is 21 bytes long, so index 20 is
// its last byte, 0x99.
bytes corrupt(size_t at, uint8_t value) {
    bytes b = worked_frames[0].wire;
    b[at] = value;
    return b;
}

bytes empty_payload() {
    zcdsim::link::Frame f;
    f.destination = {0};
    f.source = {0};
    return zcdsim::link::encode(f);
}

bytes version_two() {
    // Re-checksummed, so that only the version is wrong.
    bytes b = worked_frames[0].wire;
    b[2] = 2;
    // Drops the old checksum, leaving 19 bytes to sum. The new one is appended low byte first, the
    // order the receiver expects.
    b.resize(b.size() - 2);
    const uint16_t c = smp_link_checksum(b.data(), b.size());
    b.push_back(static_cast<uint8_t>(c));
    b.push_back(static_cast<uint8_t>(c >> 8));
    return b;
}

class LinkReceiveTest : public ::testing::TestWithParam<refusal_case> {};

TEST_P(LinkReceiveTest, BadFrameIsDroppedAndTheNextOneArrives) {
    const refusal_case &c = GetParam();
    inbox in;
    smp_link rx;
    rx.deliver = inbox::deliver;
    rx.owner = &in;
    // Like the transport, feed the remainder again after each frame.
    size_t at = 0;
    while (at < c.wire.size()) {
        // Each call returns how much it consumed, and the inbox resets the link on delivery. A
        // frame left held would make the call return 0 and the loop would never advance.
        at += smp_link_receive(rx, c.wire.data() + at, c.wire.size() - at);
    }
    ASSERT_EQ(in.frames.size(), c.delivered);
    if (c.delivered > 0) {
        EXPECT_EQ(in.frames.back().payload, worked_frames[0].payload);
    }
}

// The undoubled case gives a path of length 1 holding 43 but follows it with 01 instead of a
// second 43. The garbage case has a 21 without its 43 and a 43 without its 21, neither of which
// may start a frame. Each bad part must end without swallowing the start of the good frame behind
// it.
INSTANTIATE_TEST_SUITE_P(
    Refusals, LinkReceiveTest,
    ::testing::Values(refusal_case{"bad_checksum", with_tail(corrupt(20, 0x98)), 1},
                      refusal_case{"undoubled_43", with_tail(hex("43 21 01 01 43 01 00")), 1},
                      refusal_case{"43_58_inside", with_tail(hex("43 21 01 43 58 01 00")), 1},
                      refusal_case{"version_2", with_tail(version_two()), 1},
                      refusal_case{"payload_length_0", with_tail(empty_payload()), 1},
                      refusal_case{"garbage_first", with_tail(hex("00 21 ff 43 00 12")), 1},
                      refusal_case{"two_frames", with_tail(worked_frames[0].wire), 2}),
    [](const auto &info) { return info.param.name; });

TEST(LinkReceiveHoldTest, HeldFrameRefusesFurtherInput) {
    smp_link rx;  // no owner: the frame stays held
    const bytes two = with_tail(worked_frames[0].wire);
    const size_t one = worked_frames[0].wire.size();
    // Both frames are offered at once, 42 bytes, but the receiver stops after the first 21 and
    // leaves the rest to the caller.
    EXPECT_EQ(smp_link_receive(rx, two.data(), two.size()), one);
    EXPECT_TRUE(smp_link_holds_frame(rx));
    // Zero bytes consumed means nothing was lost: the same bytes are offered again after the reset
    // and then taken in full.
    EXPECT_EQ(smp_link_receive(rx, two.data() + one, two.size() - one), 0u);
    smp_link_reset_receiver(rx);
    EXPECT_EQ(smp_link_receive(rx, two.data() + one, two.size() - one), one);
}

TEST(LinkCodecTest, SimulatorCodecRefusesWhatTheLinkForbids) {
    zcdsim::link::Frame f;
    std::string error;
    EXPECT_FALSE(zcdsim::link::decode(hex("43 21 01 01 43 01 00"), f, error));
    EXPECT_FALSE(zcdsim::link::decode(corrupt(20, 0x98), f, error));
    // The texts show that each frame fails for its intended reason; the version frame has a valid
    // checksum, so only its version is reported.
    EXPECT_EQ(error, "bad checksum");
    EXPECT_FALSE(zcdsim::link::decode(version_two(), f, error));
    EXPECT_EQ(error, "version 2");
}

}  // namespace
}  // namespace zarn::test
