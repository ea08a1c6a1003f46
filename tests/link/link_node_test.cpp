// Routing and the built-in services of a link node, between library nodes wired back to back.
#include <gmock/gmock.h>

#include <cstring>
#include <vector>

#include "zarn/handles/update/smp_link_node.hpp"

namespace zarn::test {
namespace {

// Builds a three-node chain in memory and sends requests through it. Delivery is synchronous:
// writing to one link runs the peer's receiver, whose handlers may forward or answer before the
// original send returns, so the tests can check results straight after the call with no pump or
// wait. Frames for port 9 end up in a node's inbox, and the other registered ports run the
// library's own services. Nodes and links point at each other and at their own members, so the
// fixture's objects must stay where they were constructed.
smp_link_path path(std::initializer_list<uint8_t> b) {
    smp_link_path p;
    for (const uint8_t x : b) {
        p.bytes[p.length++] = x;
    }
    return p;
}

// A link whose transport hands every byte straight to the receiver of PEER.
struct wired_link {
    smp_link link;
    smp_link *peer = nullptr;
    static size_t write(void *context, const uint8_t *b, size_t n) {
        auto *self = static_cast<wired_link *>(context);
        if (self->peer == nullptr) {
            return n;  // a link to nowhere takes everything
        }
        // Feeds one byte at a time, so the receiver has to keep its state between calls. The
        // return value is ignored, so a handler must release its frame before the next one
        // arrives.
        for (size_t i = 0; i < n; ++i) {
            smp_link_receive(*self->peer, b + i, 1);
        }
        return n;
    }
    wired_link() {
        link.write = write;
        // The link keeps the address of this object, so a copied or moved wired_link would still
        // write through the old one.
        link.write_context = this;
    }
};

struct caught {
    std::vector<smp_link_frame> frames;
    std::vector<std::vector<uint8_t>> payloads;
    static void handler(smp_link &link, const smp_link_frame &f, void *data) {
        auto *self = static_cast<caught *>(data);
        self->frames.push_back(f);
        // The frame copied above holds only a pointer to its payload, so the bytes are copied
        // separately before the reset lets the link receive again. Tests should read payloads, not
        // frames[i].payload.
        self->payloads.emplace_back(f.payload, f.payload + f.payload_length);
        smp_link_reset_receiver(link);
    }
};

// A node with the built-in services and a catcher on port 9.
struct test_node {
    smp_link_node node;
    smp_link_port_table ports;
    smp_link_command_table commands;
    caught inbox;
    // The services receive the node as their data and the catcher receives the inbox, so each
    // handler works on the node it was registered for.
    test_node() {
        node.ports = &ports;
        node.commands = &commands;
        smp_link_register_port(ports, smp_link_port::echo, smp_link_echo_service, &node);
        smp_link_register_port(ports, smp_link_port::commands, smp_link_command_service, &node);
        smp_link_register_port(ports, 9, caught::handler, &inbox);
        smp_link_register_command(commands, smp_link_command::hello, smp_link_hello_command, &node);
        smp_link_register_command(commands, smp_link_command::neighbours,
                                  smp_link_neighbour_command, &node);
    }
};

// Root [1] with a child at [1, 2] (link id 2), which has a leaf below on its link 7.
class LinkNodeTest : public ::testing::Test {
  protected:
    // The root gets no upstream link, which makes it the top of the tree. The leaf starts without
    // a path, so tests that need its address either obtain it by hello or set it themselves.
    void SetUp() override {
        root.node.own = path({1});
        child.node.own = path({1, 2});
        wire(root_down, child_up, root.node, child.node, 2);
        wire(child_down, leaf_up, child.node, leaf.node, 7);
    }

    static void wire(wired_link &down, wired_link &up, smp_link_node &parent, smp_link_node &kid,
                     uint8_t id) {
        // The id on the parent's side becomes the last element of the child's path: the child at
        // [1, 2] with link id 7 gives the leaf [1, 2, 7].
        down.link.id = id;
        up.link.id = 0xFF;
        down.peer = &up.link;
        up.peer = &down.link;
        smp_link_attach(parent, down.link);
        smp_link_attach(kid, up.link);
        parent.downstream[parent.downstream_count++] = &down.link;
        kid.upstream = &up.link;
    }

    test_node root, child, leaf;
    wired_link root_down, child_up, child_down, leaf_up;
};

TEST_F(LinkNodeTest, HelloAssignsTheChildPathOfTheLinkItCameBy) {
    int assigned = 0;
    leaf.node.callback_data = &assigned;
    // The lambda captures nothing, so the counter reaches it through callback_data.
    leaf.node.on_address = [](void *d) { ++*static_cast<int *>(d); };
    ASSERT_EQ(smp_link_send_local_request(leaf_up.link, smp_link_command::hello, 0,
                                          smp_link_port::commands),
              smp_link_sent);
    EXPECT_EQ(assigned, 1);
    EXPECT_TRUE(smp_link_path_equal(leaf.node.own, path({1, 2, 7})));
}

TEST_F(LinkNodeTest, HelloToANodeWithoutPathSaysSo) {
    // A node without a path has nothing to extend with the link id, so it cannot give the leaf an
    // address.
    child.node.own = smp_link_path{};
    int refused = 0;
    leaf.node.callback_data = &refused;
    leaf.node.on_no_address = [](void *d) { ++*static_cast<int *>(d); };
    smp_link_send_local_request(leaf_up.link, smp_link_command::hello, 0, smp_link_port::commands);
    EXPECT_EQ(refused, 1);
    // The refusal must not leave a partial path behind.
    EXPECT_EQ(leaf.node.own.length, 0);
}

TEST_F(LinkNodeTest, RequestsAreRoutedUpAndDownByPrefix) {
    leaf.node.own = path({1, 2, 7});
    // Up two hops to the root's echo; the answer comes down to the leaf's port 9.
    const uint8_t payload[] = {0xAB, 0x43, 0xCD};
    // Source port 9 is where the echo answer returns, so it lands in the inbox. The 0x43 in the
    // payload is doubled and undone on each hop and must arrive once.
    ASSERT_EQ(smp_link_route_send(leaf.node, path({1}), {0, 9, smp_link_port::echo}, payload,
                                  sizeof payload),
              smp_link_sent);
    ASSERT_EQ(leaf.inbox.frames.size(), 1u);
    EXPECT_EQ(leaf.inbox.payloads[0], std::vector<uint8_t>(payload, payload + 3));
    EXPECT_TRUE(smp_link_path_equal(leaf.inbox.frames[0].source, path({1})));
    EXPECT_EQ(leaf.inbox.frames[0].header.destination_port, 9);
    EXPECT_EQ(leaf.inbox.frames[0].header.source_port, smp_link_port::echo);
    // Down from the root to the leaf's port 9, source path kept on the way.
    ASSERT_EQ(smp_link_route_send(root.node, path({1, 2, 7}), {0, 1, 9}, payload, 1),
              smp_link_sent);
    ASSERT_EQ(leaf.inbox.frames.size(), 2u);
    EXPECT_TRUE(smp_link_path_equal(leaf.inbox.frames[1].source, path({1})));
}

TEST_F(LinkNodeTest, NeighbourListNamesEveryDownstreamLink) {
    leaf.node.own = path({1, 2, 7});
    // The request goes straight onto the leaf's upstream link, and the child forwards it because
    // the destination is not its own path.
    ASSERT_EQ(smp_link_send_request(leaf_up.link, path({1}), smp_link_command::neighbours, 0, 9, 0),
              smp_link_sent);
    ASSERT_EQ(leaf.inbox.payloads.size(), 1u);
    // Eight header bytes come first: the command, the flag that data follows, and the data length
    // 2. The data starts at index 8 with 2, the id of the root's only downstream link.
    const std::vector<uint8_t> expected = {3, smp_link_has_data, 2, 0, 0, 0, 0, 0, 2, 0};
    EXPECT_EQ(leaf.inbox.payloads[0], expected);
}

TEST_F(LinkNodeTest, RouteSendRefusesItselfAndUnreachableDestinations) {
    const uint8_t payload[] = {1};
    struct route_case {
        smp_link_path destination;
        int expected;
    };
    // The child owns [1, 2], so a path that begins with it must go down by its third element, and
    // anything else goes up. "Sent" means handed to the next link, not delivered: no node here
    // owns [3].
    const route_case cases[] = {
        {path({0}), smp_link_bad_path},        // the neighbour path never goes out by routing
        {path({1, 2}), smp_link_bad_path},     // the node itself
        {path({1, 2, 5}), smp_link_bad_path},  // no link 5 below
        {path({1, 2, 7, 1}), smp_link_sent},  {path({3}), smp_link_sent},  // upstream
        {smp_link_path{}, smp_link_bad_path},
    };
    for (const route_case &c : cases) {
        EXPECT_EQ(smp_link_route_send(child.node, c.destination, {0, 1, 1}, payload, 1), c.expected)
            << int(c.destination.length);
    }
    // The copy shares the root's links and tables. [2] does not begin with the root's [1] and
    // there is no link upwards, so no way is left.
    smp_link_node top = root.node;  // no upstream
    EXPECT_EQ(smp_link_route_send(top, path({2}), {0, 1, 1}, payload, 1), smp_link_bad_path);
}

TEST_F(LinkNodeTest, ShortCommandPayloadsAreDropped) {
    leaf.node.own = path({1, 2, 7});
    // Flags say 4 data bytes follow, but none do; and a payload of 7 bytes.
    const uint8_t announced[] = {smp_link_command::neighbours, smp_link_has_data, 4, 0, 0, 0, 0, 0};
    const uint8_t seven[] = {smp_link_command::neighbours, 0, 64, 0, 0, 0, 0};
    // The pairs turn both arrays into a pointer and a length, so arrays of 8 and 7 bytes fit in
    // one list.
    for (const auto &[bytes, n] :
         {std::pair{announced, sizeof announced}, std::pair{seven, sizeof seven}}) {
        smp_link_route_send(leaf.node, path({1}), {0, 9, smp_link_port::commands}, bytes, n);
        // Dropping a payload must still release the link, at the root where the command ended and
        // at the child that forwarded it; a held frame would block all later traffic.
        EXPECT_FALSE(smp_link_holds_frame(root_down.link));
        EXPECT_FALSE(smp_link_holds_frame(child_down.link));
    }
    EXPECT_TRUE(leaf.inbox.frames.empty());
}

TEST(LinkTableTest, NinthRegistrationIsRefused) {
    smp_link_port_table ports;
    for (uint8_t p = 0; p < smp_link_port_slots; ++p) {
        // No frame is ever received here, so the handler is not called and its null data is never
        // used.
        EXPECT_EQ(smp_link_register_port(ports, p, caught::handler, nullptr), 0);
    }
    // The loop has filled every slot with a different number, so this registration fails for lack
    // of room, not as a duplicate.
    EXPECT_EQ(smp_link_register_port(ports, 99, caught::handler, nullptr), -1);
    smp_link_command_table commands;
    for (uint8_t c = 0; c < smp_link_command_slots; ++c) {
        EXPECT_EQ(smp_link_register_command(commands, c, caught::handler, nullptr), 0);
    }
    EXPECT_EQ(smp_link_register_command(commands, 99, caught::handler, nullptr), -1);
}

}  // namespace
}  // namespace zarn::test
