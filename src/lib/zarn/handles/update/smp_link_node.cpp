// Routing and the built-in services of a micro-controller tree node.
#include "zarn/handles/update/smp_link_node.hpp"

#include <cstring>

namespace zarn {

namespace {

// Where a destination lies, seen from a node with path OWN.
enum class route { local, upstream, downstream };

// Compares by prefix. For own path {1,2}, {1,2} is local, {1,2,5} is downstream, and {1} and {1,3}
// are upstream. A node without a path has an empty prefix that matches everything, so a
// destination other than {0} counts as downstream.
route route_of(const smp_link_path &own, const smp_link_path &destination) {
    if (smp_link_path_equal(destination, smp_link_local_path()) ||
        smp_link_path_equal(destination, own)) {
        return route::local;
    }
    // A downstream destination is thus longer than the own path, which next_link relies on when it
    // reads the byte behind the prefix.
    if (destination.length <= own.length ||
        std::memcmp(destination.bytes, own.bytes, own.length) != 0) {
        return route::upstream;
    }
    return route::downstream;
}

// The link a non-local destination leaves by, or null.
smp_link *next_link(const smp_link_node &node, const smp_link_path &destination, route r) {
    if (r == route::upstream) {
        return node.upstream;
    }
    // The byte after the own path names the child's link: from {1,2}, destination {1,2,5,7} leaves
    // by the link with id 5.
    const std::uint8_t id = destination.bytes[node.own.length];
    for (std::size_t i = 0; i < node.downstream_count; ++i) {
        if (node.downstream[i]->id == id) {
            return node.downstream[i];
        }
    }
    return nullptr;
}

const smp_link_handler_entry *find(const smp_link_handler_entry *entries, std::size_t n,
                                   std::uint8_t key) {
    for (std::size_t i = 0; i < n; ++i) {
        // A null handler marks a free entry. Without that test an unused entry, whose key is 0,
        // would match a search for key 0, the hello command.
        if (entries[i].handler != nullptr && entries[i].key == key) {
            return &entries[i];
        }
    }
    return nullptr;
}

// Takes the first free entry and does not look for the key among the used ones. If a key is added
// twice, find keeps returning the entry that comes first in the table.
int add(smp_link_handler_entry *entries, std::size_t n, std::uint8_t key, smp_link_handler handler,
        void *data) {
    for (std::size_t i = 0; i < n; ++i) {
        if (entries[i].handler == nullptr) {
            entries[i] = {key, handler, data};
            return 0;
        }
    }
    return -1;
}

// A received frame: local delivery through the port table, or forwarding.
void dispatch(void *owner, smp_link &link, const smp_link_frame &frame) {
    // OWNER is the node that smp_link_attach stored in the link.
    auto &node = *static_cast<smp_link_node *>(owner);
    const route r = route_of(node.own, frame.destination);
    if (r == route::local) {
        const smp_link_handler_entry *entry =
            node.ports == nullptr
                ? nullptr
                : find(node.ports->entries, smp_link_port_slots, frame.header.destination_port);
        // A port handler takes over the duty to reset the receiver. With no handler it is done
        // here, as the link would otherwise hold the frame and accept no more bytes.
        if (entry != nullptr) {
            entry->handler(link, frame, entry->data);
        } else {
            smp_link_reset_receiver(link);
        }
        return;
    }
    // The original source path is passed on unchanged, so the final receiver can answer the sender
    // and not this node. The send result is not used: a frame that meets a busy link ends here.
    if (smp_link *out = next_link(node, frame.destination, r)) {
        smp_link_send_frame(*out, frame.destination, frame.source, frame.header, frame.payload,
                            frame.payload_length);
    }
    // Has to follow the send, because the payload still lies in this link's receive buffer until
    // it is copied.
    smp_link_reset_receiver(link);
}

// A request from port 9 to port 3 is answered from port 3 to port 9; the flags are kept.
smp_link_header swapped(const smp_link_frame &frame) {
    return {frame.header.flags, frame.header.destination_port, frame.header.source_port};
}

// A reply goes back to the frame's source on the link the frame came from.
void reply(smp_link &link, const smp_link_frame &frame, const smp_link_header &header,
           const std::uint8_t *payload, std::size_t length) {
    smp_link_send(link, frame.source, header, payload, length);
}

}  // namespace

smp_link_path smp_link_local_path() {
    smp_link_path p;
    p.length = 1;
    p.bytes[0] = 0;
    return p;
}

// An empty path cannot be sent, as smp_link_send_frame rejects length 0, so {0} stands in for it.
smp_link_path smp_link_source_path(const smp_link_node &node) {
    return node.own.length > 0 ? node.own : smp_link_local_path();
}

// The lengths are compared first, so the byte comparison stays within the used part of both paths.
bool smp_link_path_equal(const smp_link_path &a, const smp_link_path &b) {
    return a.length == b.length && std::memcmp(a.bytes, b.bytes, a.length) == 0;
}

// Sets the link's side only. Routing finds links through the node's upstream and downstream
// fields, which are filled elsewhere. The link keeps a pointer to the node, so the node must
// outlive its use.
void smp_link_attach(smp_link_node &node, smp_link &link) {
    link.node = &node;
    link.owner = &node;
    link.deliver = dispatch;
}

int smp_link_register_port(smp_link_port_table &table, std::uint8_t port, smp_link_handler handler,
                           void *data) {
    return add(table.entries, smp_link_port_slots, port, handler, data);
}

int smp_link_register_command(smp_link_command_table &table, std::uint8_t command,
                              smp_link_handler handler, void *data) {
    return add(table.entries, smp_link_command_slots, command, handler, data);
}

void smp_link_echo_service(smp_link &link, const smp_link_frame &frame, void *) {
    // Replies before the reset, since the echoed payload is read straight from the receive buffer.
    reply(link, frame, swapped(frame), frame.payload, frame.payload_length);
    smp_link_reset_receiver(link);
}

void smp_link_command_service(smp_link &link, const smp_link_frame &frame, void *data) {
    auto &node = *static_cast<smp_link_node *>(data);
    const std::uint8_t *p = frame.payload;
    // A payload too short for its header, or for the data it announces, is not looked at.
    const bool whole =
        frame.payload_length >= smp_link_command_header &&
        ((p[1] & smp_link_has_data) == 0 || frame.payload_length >= smp_link_command_header + p[2]);
    // The first payload byte selects the handler. With the data flag set and a data length of 5,
    // for example, the payload needs at least 13 bytes to get this far.
    const smp_link_handler_entry *entry =
        !whole || node.commands == nullptr
            ? nullptr
            : find(node.commands->entries, smp_link_command_slots, p[0]);
    if (entry != nullptr) {
        entry->handler(link, frame, entry->data);
    }
    // The reset comes after the handler returns, so the frame stays valid for the handler's whole
    // run; the hello and neighbour commands rely on it and do not reset the receiver themselves.
    smp_link_reset_receiver(link);
}

// Serves both ends of the exchange. Without the data flag the frame is a request, and the answer
// carries a path for the child on this link; with it, the frame is an answer and sets this node's
// own path.
void smp_link_hello_command(smp_link &link, const smp_link_frame &frame, void *data) {
    auto &node = *static_cast<smp_link_node *>(data);
    const std::uint8_t *p = frame.payload;
    if ((p[1] & smp_link_has_data) == 0) {
        std::uint8_t answer[smp_link_command_header + 1 + smp_link_max_path + 1] = {};
        smp_link_header header = swapped(frame);
        answer[0] = p[0];
        // Set even when no path follows; otherwise the other node would take the answer for a new
        // request.
        answer[1] = smp_link_has_data;
        std::size_t length = smp_link_command_header;
        // The child's path is one byte longer than the own one, so a path of full length cannot be
        // extended, and a node without a path has nothing to extend. For own path {1,2} and link
        // id 5, the data is 3,1,2,5, its length 4 and the payload 12 bytes.
        if (node.own.length > 0 && node.own.length < smp_link_max_path) {
            // This link's child: the own path plus the link id, as one length-prefixed path.
            answer[2] = static_cast<std::uint8_t>(node.own.length + 2);
            answer[8] = static_cast<std::uint8_t>(node.own.length + 1);
            std::memcpy(answer + 9, node.own.bytes, node.own.length);
            answer[9 + node.own.length] = link.id;
            length += answer[2];
        } else {
            header.flags |= smp_link_flag_no_address;
        }
        reply(link, frame, header, answer, length);
        return;
    }
    if ((frame.header.flags & smp_link_flag_no_address) != 0) {
        if (node.on_no_address != nullptr) {
            node.on_no_address(node.callback_data);
        }
        return;
    }
    const std::uint8_t data_length = p[2];
    // The length byte exists only if there is data; smp_link_command_service has checked that the
    // announced data is really in the payload.
    const std::uint8_t carried = data_length > 0 ? p[8] : 0;
    // The data must be exactly one length byte plus the path, and the path must fit, before the
    // own path is overwritten.
    if (data_length == 0 || carried < 1 || carried > smp_link_max_path ||
        data_length != carried + 1) {
        return;
    }
    // Routing uses the new path from here on, and the callback already sees it.
    node.own.length = carried;
    std::memcpy(node.own.bytes, p + 9, carried);
    if (node.on_address != nullptr) {
        node.on_address(node.callback_data);
    }
}

void smp_link_neighbour_command(smp_link &link, const smp_link_frame &frame, void *data) {
    auto &node = *static_cast<smp_link_node *>(data);
    std::uint8_t answer[smp_link_command_header + 2 * smp_link_max_downstream] = {};
    // Command, argument and value are taken over from the request. The command service has ensured
    // that these 8 bytes exist.
    std::memcpy(answer, frame.payload, smp_link_command_header);
    answer[1] |= smp_link_has_data;
    for (std::size_t i = 0; i < node.downstream_count; ++i) {
        // Two bytes per link, the id and a zero: ids 4 and 7 give 4,0,7,0 with a data length of 4.
        answer[8 + 2 * i] = node.downstream[i]->id;
    }
    answer[2] = static_cast<std::uint8_t>(2 * node.downstream_count);
    reply(link, frame, swapped(frame), answer, smp_link_command_header + answer[2]);
}

int smp_link_send(smp_link &link, const smp_link_path &destination, const smp_link_header &header,
                  const std::uint8_t *payload, std::size_t length) {
    const smp_link_path source =
        link.node != nullptr ? smp_link_source_path(*link.node) : smp_link_local_path();
    return smp_link_send_frame(link, destination, source, header, payload, length);
}

int smp_link_route_send(smp_link_node &node, const smp_link_path &destination,
                        const smp_link_header &header, const std::uint8_t *payload,
                        std::size_t length) {
    // Checked before routing, which reads the path bytes by this length. Failures found in this
    // function do not raise a link's error count.
    if (destination.length < 1 || destination.length > smp_link_max_path) {
        return smp_link_bad_path;
    }
    const route r = route_of(node.own, destination);
    smp_link *out = r == route::local ? nullptr : next_link(node, destination, r);
    if (out == nullptr) {
        return smp_link_bad_path;
    }
    return smp_link_send_frame(*out, destination, smp_link_source_path(node), header, payload,
                               length);
}

int smp_link_send_request(smp_link &link, const smp_link_path &destination, std::uint8_t command,
                          std::uint8_t argument, std::uint8_t source_port, std::uint32_t value) {
    const smp_link_header header{0, source_port, smp_link_port::commands};
    // The value bytes start as zero and are filled in by smp_link_put_value.
    std::uint8_t payload[smp_link_command_header] = {command, 0, smp_link_data_wanted, argument};
    smp_link_put_value(payload, value);
    return smp_link_send_to(link, destination, header, payload, sizeof payload);
}

int smp_link_send_to(smp_link &link, const smp_link_path &destination,
                     const smp_link_header &header, const std::uint8_t *payload,
                     std::size_t length) {
    // {0} must bypass routing: route_of calls it local, and smp_link_route_send refuses local
    // destinations.
    if (smp_link_path_equal(destination, smp_link_local_path()) || link.node == nullptr) {
        return smp_link_send(link, destination, header, payload, length);
    }
    return smp_link_route_send(*link.node, destination, header, payload, length);
}

int smp_link_send_local_request(smp_link &link, std::uint8_t command, std::uint8_t argument,
                                std::uint8_t source_port) {
    return smp_link_send_request(link, smp_link_local_path(), command, argument, source_port, 0);
}

std::uint32_t smp_link_payload_value(const std::uint8_t *payload) {
    // Widened before shifting, so that a top byte of 0x80 or more does not reach the sign bit of
    // an int. Bytes 78 56 34 12 read as 0x12345678.
    return static_cast<std::uint32_t>(payload[4]) | static_cast<std::uint32_t>(payload[5]) << 8 |
           static_cast<std::uint32_t>(payload[6]) << 16 |
           static_cast<std::uint32_t>(payload[7]) << 24;
}

// Writes bytes 4 to 7 and leaves the rest of the payload header alone.
void smp_link_put_value(std::uint8_t *payload, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        payload[4 + i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

}  // namespace zarn
