// A node of the micro-controller tree: its own path, its links (one upstream towards the
// root, up to eight downstream, each with its link id), the routing of frames by path, and
// the services every node answers: port 1 echoes, port 3 runs commands (0 hello, which
// assigns paths, and 3, the neighbour list).
//
// Paths route by prefix: a node's children have its path plus their link id. The path {0}
// (length 1, byte 0) names the sender's neighbour; a node without a path sends with it as its
// source.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zarn/handles/update/smp_link.hpp"

namespace zarn {

constexpr std::size_t smp_link_port_slots = 8;
constexpr std::size_t smp_link_command_slots = 12;
constexpr std::size_t smp_link_max_downstream = 8;

// Ports and commands every node answers.
struct smp_link_port {
    static constexpr std::uint8_t echo = 1;
    static constexpr std::uint8_t commands = 3;
};
struct smp_link_command {
    static constexpr std::uint8_t hello = 0;
    static constexpr std::uint8_t neighbours = 3;
};

// Command payload: {command, flags, data length, argument, u32 value (LSB first), data}.
constexpr std::size_t smp_link_command_header = 8;
constexpr std::uint8_t smp_link_has_data = 0x01;   // flags: the data length is what follows
constexpr std::uint8_t smp_link_data_wanted = 64;  // what a request asks for

// A port or command handler; it resets the receiver when it is done with the frame.
using smp_link_handler = void (*)(smp_link &link, const smp_link_frame &frame, void *data);

struct smp_link_handler_entry {
    std::uint8_t key = 0;  // the port or the command
    smp_link_handler handler = nullptr;
    void *data = nullptr;
};

struct smp_link_port_table {
    smp_link_handler_entry entries[smp_link_port_slots];
};

struct smp_link_command_table {
    smp_link_handler_entry entries[smp_link_command_slots];
};

struct smp_link_node {
    smp_link_path own;  // length 0 until a hello reply assigns one
    smp_link *upstream = nullptr;
    smp_link *downstream[smp_link_max_downstream] = {};
    std::size_t downstream_count = 0;
    smp_link_port_table *ports = nullptr;
    smp_link_command_table *commands = nullptr;
    // Run when a hello reply assigns the path, or says there is none to give.
    void (*on_address)(void *data) = nullptr;
    void (*on_no_address)(void *data) = nullptr;
    void *callback_data = nullptr;
};

// The path {0}: the sender's neighbour.
smp_link_path smp_link_local_path();
// The node's own path, or {0} while it has none.
smp_link_path smp_link_source_path(const smp_link_node &node);
bool smp_link_path_equal(const smp_link_path &a, const smp_link_path &b);

// Makes LINK one of NODE's links: its frames are routed and dispatched by the node.
void smp_link_attach(smp_link_node &node, smp_link &link);

// 0, or -1 when all 8 entries are taken.
int smp_link_register_port(smp_link_port_table &table, std::uint8_t port, smp_link_handler handler,
                           void *data);
int smp_link_register_command(smp_link_command_table &table, std::uint8_t command,
                              smp_link_handler handler, void *data);

// The built-in services, for the tables of a new node (handler data: the node).
void smp_link_echo_service(smp_link &link, const smp_link_frame &frame, void *node);
void smp_link_command_service(smp_link &link, const smp_link_frame &frame, void *node);
void smp_link_hello_command(smp_link &link, const smp_link_frame &frame, void *node);
void smp_link_neighbour_command(smp_link &link, const smp_link_frame &frame, void *node);

// smp_link_send_frame with the node's source path.
int smp_link_send(smp_link &link, const smp_link_path &destination, const smp_link_header &header,
                  const std::uint8_t *payload, std::size_t length);
// Sends on the link the routing rule picks; 2 for a destination that is the node itself or
// that no link leads to.
int smp_link_route_send(smp_link_node &node, const smp_link_path &destination,
                        const smp_link_header &header, const std::uint8_t *payload,
                        std::size_t length);
// Sends PAYLOAD to DESTINATION: to {0} (or from a node without links of its own) straight out on
// LINK, anywhere else through the node's routing.
int smp_link_send_to(smp_link &link, const smp_link_path &destination,
                     const smp_link_header &header, const std::uint8_t *payload,
                     std::size_t length);
// A request {command, 0, 64, argument, value} from SOURCE_PORT to port 3 of DESTINATION: to
// {0} straight out on LINK, anywhere else through the node's routing.
int smp_link_send_request(smp_link &link, const smp_link_path &destination, std::uint8_t command,
                          std::uint8_t argument, std::uint8_t source_port, std::uint32_t value);
int smp_link_send_local_request(smp_link &link, std::uint8_t command, std::uint8_t argument,
                                std::uint8_t source_port);

// Little-endian u32 of a command payload's value field.
std::uint32_t smp_link_payload_value(const std::uint8_t *payload);
void smp_link_put_value(std::uint8_t *payload, std::uint32_t value);

}  // namespace zarn
