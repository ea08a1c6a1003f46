// The micro-controller tree behind the SMP UART: routing by path prefix, the echo, and the
// hello and neighbour-list commands (see link_uart.hpp).
#include <cstring>

#include "link_uart.hpp"

namespace zcdsim::uart {

namespace {

// Plays the two micro-controllers behind the UART. A frame comes in through arrive, which hands it
// to local for an answer or to forward for the next hop. Answers leave through send_back, which
// queues bytes for the host or calls arrive on the neighbouring node, so a request and its reply
// run as nested calls. They share the card's LinkState: frame log, reset times, faults and receive
// FIFO.
constexpr uint8_t port_echo = 1, port_commands = 3;
constexpr uint8_t cmd_hello = 0, cmd_neighbours = 3;
constexpr uint8_t flag_has_data = 0x01;
constexpr uint8_t header_no_address = 0x02;
// Every link of the tree has id 1: the controller's towards the host, the adapter's towards
// the controller.
constexpr uint8_t link_id = 1;

bool is_local_neighbour(const std::vector<uint8_t> &p) {
    return p.size() == 1 && p[0] == 0;
}

void record(LinkState &link, int node, const link::Frame &f) {
    // The log is a ring: log_next keeps counting, and after 4096 records the next one overwrites
    // slot 0.
    FrameRecord &r = link.log[link.log_next++ % frame_log_size];
    std::memset(&r, 0, sizeof r);
    r.time_ns = now_realtime_ns();
    r.node = static_cast<uint8_t>(node);
    r.flags = f.flags;
    r.source_port = f.source_port;
    r.destination_port = f.destination_port;
    r.payload_length = static_cast<uint32_t>(f.payload.size());
    if (f.payload.size() >= 8) {
        r.command = f.payload[0];
        r.command_flags = f.payload[1];
        r.data_length = f.payload[2];
        r.argument = f.payload[3];
        // Low byte first: 78 56 34 12 gives 0x12345678. The cast keeps the top byte from being
        // shifted into the sign bit of an int.
        r.value = f.payload[4] | f.payload[5] << 8 | f.payload[6] << 16 |
                  static_cast<uint32_t>(f.payload[7]) << 24;
    }
}

// Hands FRAME to the next hop from NODE towards its destination (the host, the other node, or
// nowhere: dropped).
void forward(System &sys, int card, LinkState &link, int node, const link::Frame &frame) {
    const std::vector<uint8_t> own = node_path(link, node);
    const auto &d = frame.destination;
    // The node's own path must be a strict prefix, so d[own.size()] exists and names the link to
    // take: at [1, 1], destination [1, 1, 1] leaves on link 1, to the host.
    const bool below = d.size() > own.size() && std::equal(own.begin(), own.end(), d.begin());
    if (!below) {
        if (node == controller) {
            arrive(sys, card, link, adapter, controller, frame);  // upstream
        }
        return;  // the adapter has no upstream
    }
    if (d[own.size()] != link_id) {
        return;
    }
    if (node == controller) {
        send_back(sys, card, link, controller, host, frame);
    } else {
        // What the adapter passes down starts with [1, 1], so the controller takes it, sends it to
        // the host or drops it; it cannot bounce back here.
        arrive(sys, card, link, controller, adapter, frame);
    }
}

void hello(System &sys, int card, LinkState &link, int node, int from, const link::Frame &f) {
    if ((f.payload[1] & flag_has_data) != 0) {
        return;  // nodes of the tree take no address from the host
    }
    link::Frame r;
    r.destination = f.source;
    r.source = node_path(link, node);
    r.flags = f.flags;
    r.source_port = f.destination_port;
    r.destination_port = f.source_port;
    r.payload = {f.payload[0], flag_has_data, 0, 0, 0, 0, 0, 0};
    // A path on the wire needs at least one byte, so a node without one signs as [0] and offers no
    // path, leaving the data length 0.
    if (r.source.empty()) {
        r.source = {0};
        r.flags |= header_no_address;
    } else {
        std::vector<uint8_t> child = r.source;
        child.push_back(link_id);
        // The data length counts the length byte and the path: for the controller's child path [1,
        // 1, 1] it is 4, and the bytes 3 1 1 1 follow.
        r.payload[2] = static_cast<uint8_t>(child.size() + 1);
        r.payload.push_back(static_cast<uint8_t>(child.size()));
        r.payload.insert(r.payload.end(), child.begin(), child.end());
    }
    send_back(sys, card, link, node, from, r);
}

void neighbours(System &sys, int card, LinkState &link, int node, int from, const link::Frame &f) {
    link::Frame r;
    r.destination = f.source;
    r.source = node_path(link, node).empty() ? std::vector<uint8_t>{0} : node_path(link, node);
    r.flags = f.flags;
    r.source_port = f.destination_port;
    r.destination_port = f.source_port;
    // The caller, local, has already made sure that the payload has these 8 bytes.
    r.payload.assign(f.payload.begin(), f.payload.begin() + 8);
    r.payload[1] |= flag_has_data;
    r.payload[2] = 2;  // one downstream link each
    r.payload.insert(r.payload.end(), {link_id, 0});
    send_back(sys, card, link, node, from, r);
}

void local(System &sys, int card, LinkState &link, int node, int from, const link::Frame &f) {
    // Recording comes before the reset check, so a frame that a resetting node leaves unanswered
    // is in the log too.
    record(link, node, f);
    if (link.boot[node].silent_until_ns > now_realtime_ns()) {
        return;  // resetting
    }
    if (f.destination_port == port_echo) {
        link::Frame r = f;
        r.destination = f.source;
        r.source = node_path(link, node).empty() ? std::vector<uint8_t>{0} : node_path(link, node);
        r.source_port = f.destination_port;
        r.destination_port = f.source_port;
        send_back(sys, card, link, node, from, r);
        return;
    }
    if (f.destination_port != port_commands || f.payload.size() < 8) {
        return;
    }
    if (f.payload[0] == cmd_hello && (f.payload[1] & flag_has_data) == 0) {
        if (!link.faults.no_hello) {
            hello(sys, card, link, node, from, f);
        }
    } else if (f.payload[0] == cmd_neighbours && (f.payload[1] & flag_has_data) == 0) {
        neighbours(sys, card, link, node, from, f);
    } else {
        // Hello and neighbour requests that carry the data flag end up here as well.
        boot_service(sys, card, link, node, from, f);
    }
}

}  // namespace

std::vector<uint8_t> node_path(const LinkState &link, int node) {
    if (node == adapter) {
        return {1};
    }
    return link.controller_no_path ? std::vector<uint8_t>{} : std::vector<uint8_t>{1, 1};
}

void arrive(System &sys, int card, LinkState &link, int node, int from, const link::Frame &frame) {
    const std::vector<uint8_t> own = node_path(link, node);
    // A controller without a path has an empty own path, which no decoded destination equals, so
    // the host reaches it only through [0].
    if (is_local_neighbour(frame.destination) || frame.destination == own) {
        local(sys, card, link, node, from, frame);
    } else {
        forward(sys, card, link, node, frame);
    }
}

void send_back(System &sys, int card, LinkState &link, int node, int from, link::Frame frame) {
    if (from == host) {
        ++link.frames_to_host;
        push_to_host(link, link::encode(frame), now_realtime_ns() + link.delay_ns);
    } else {
        // The neighbour routes the reply by its destination: the adapter's answer to [1, 1, 1]
        // arrives at the controller, which forwards it to the host.
        arrive(sys, card, link, from, node, frame);
    }
}

}  // namespace zcdsim::uart
