// The micro-controller link: routed frames between the nodes of the card's micro-controller
// tree, carried over a byte transport. A frame starts with 0x43 0x21 ("C!"), carries a
// destination and a source path, a header {flags, source port, destination port}, up to 72
// payload bytes and a 16-bit checksum. On the wire every 0x43 after the first byte is sent
// twice; the checksum covers the frame without the doubled bytes.
//
// This file is the frame layer of one link: building and sending a frame through the
// transport's write function, and the receive state machine that hands complete frames to
// the link's owner.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zarn {

constexpr std::uint8_t smp_link_magic0 = 0x43;
constexpr std::uint8_t smp_link_magic1 = 0x21;
constexpr std::uint8_t smp_link_version = 1;
constexpr std::size_t smp_link_max_path = 8;
constexpr std::size_t smp_link_max_payload = 72;
constexpr std::size_t smp_link_max_frame = 99;

// Header flags.
constexpr std::uint8_t smp_link_flag_ack = 0x01;         // a write acknowledgement
constexpr std::uint8_t smp_link_flag_no_address = 0x02;  // a hello reply without an address

// Results of smp_link_send_frame and smp_link_transmit.
constexpr int smp_link_sent = 0;
constexpr int smp_link_busy = 1;
constexpr int smp_link_bad_path = 2;
constexpr int smp_link_bad_payload = 3;
constexpr int smp_link_done = 3;

struct smp_link_path {
    std::uint8_t length = 0;  // 1 to 8; 0 while a node has none
    std::uint8_t bytes[smp_link_max_path] = {};
};

struct smp_link_header {
    std::uint8_t flags = 0;
    std::uint8_t source_port = 0;
    std::uint8_t destination_port = 0;
};

// A received frame, located in the link's receive buffer.
struct smp_link_frame {
    const std::uint8_t *bytes = nullptr;  // the unstuffed frame
    std::size_t length = 0;
    smp_link_path destination;
    smp_link_path source;
    smp_link_header header;
    const std::uint8_t *payload = nullptr;
    std::size_t payload_length = 0;
};

struct smp_link;
struct smp_link_node;

// The transport: writes up to COUNT bytes and answers how many it took.
using smp_link_write_fn = std::size_t (*)(void *context, const std::uint8_t *bytes,
                                          std::size_t count);
// Called with every complete, checked frame; the owner resets the receiver when done.
using smp_link_deliver_fn = void (*)(void *owner, smp_link &link, const smp_link_frame &frame);

struct smp_link_receive_state {
    int state = 0;
    std::size_t stored = 0;
    std::size_t field_left = 0;  // bytes left in the current field
    std::uint32_t sum = 0;
    bool pending_magic = false;  // a 0x43 waits for its double
    std::uint8_t frame[smp_link_max_frame] = {};
    std::size_t destination_at = 0, source_at = 0, header_at = 0, payload_length_at = 0;
};

struct smp_link_transmit_state {
    bool busy = false;
    std::size_t length = 0;
    std::size_t position = 0;
    bool double_due = false;  // the second copy of a 0x43 is next
    std::uint8_t frame[smp_link_max_frame] = {};
};

struct smp_link {
    std::uint8_t id = 0xFF;
    smp_link_receive_state rx;
    smp_link_transmit_state tx;
    smp_link_write_fn write = nullptr;
    void *write_context = nullptr;
    smp_link_deliver_fn deliver = nullptr;
    void *owner = nullptr;
    smp_link_node *node = nullptr;  // the node the link belongs to (smp_link_node.hpp)
    void *connection = nullptr;     // the client connection over this link, if any
    std::uint32_t frames_sent = 0;
    std::uint32_t errors = 0;  // frames refused by smp_link_send_frame
};

// The ones'-complement of the frame's 16-bit ones'-complement sum (even offsets low byte).
std::uint16_t smp_link_checksum(const std::uint8_t *bytes, std::size_t count);

int smp_link_send_frame(smp_link &link, const smp_link_path &destination,
                        const smp_link_path &source, const smp_link_header &header,
                        const std::uint8_t *payload, std::size_t payload_length);
int smp_link_transmit(smp_link &link);
// Feeds received bytes; answers how many were consumed (it stops after a complete frame, and
// consumes nothing while one is held).
std::size_t smp_link_receive(smp_link &link, const std::uint8_t *bytes, std::size_t count);
void smp_link_reset_receiver(smp_link &link);
void smp_link_reset_transmitter(smp_link &link);
// True while a complete frame is held (from its checksum until the receiver is reset).
bool smp_link_holds_frame(const smp_link &link);

}  // namespace zarn
