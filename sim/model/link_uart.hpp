// The controller's serial port to the card's micro-controllers (the SMP UART, window offsets
// 0x9018 data and 0x9020 status) and the micro-controller tree behind it.
//
// Data: a write sends one byte towards the neighbour node; a read pops the receive FIFO (an
// empty FIFO reads 0, without waiting). Status: bit 0 while nothing received is waiting, bit 3
// while the transmitter is full.
//
// Tree: the host's neighbour is the controller micro-controller, path [1, 1], which reaches the
// host on its link 1; its upstream is the adapter micro-controller, path [1], which reaches it
// on link 1. So a hello gives the host the path [1, 1, 1]. Every node routes by path prefix,
// echoes on port 1 and answers port-3 commands 0 (hello) and 3 (neighbour list); the
// boot-loader services on port 3 are in link_boot.cpp.
//
// The host's bytes are checked by the simulator's own codec (link_codec.hpp): garbage, a bad
// checksum, a lone 0x43, bad lengths are protocol errors (counted, last one kept as text).
// Replies go into the receive FIFO when the request's last byte is written, after an optional
// delay on the virtual clock.
//
// State lives in the card's mapped file DIR/cards/card-<N> (its LinkState region,
// card_file.hpp). Configuration, read from
// nodes.N.card.link at power-up (every key optional):
//   "delay_ms": d             replies become readable d ms after the request
//   "silent": true            no node answers anything
//   "controller_no_path": true the controller has no path (its hello replies carry flag 2)
//   "tx_full_reads": k        the next k status reads report the transmitter full
//   boot-loader keys: see link_boot.cpp
#pragma once

#include <json/value.h>

#include <cstdint>
#include <string>
#include <vector>

#include "link_codec.hpp"
#include "request.hpp"

namespace zcdsim::uart {

constexpr uint32_t reg_data = 0x9018;
constexpr uint32_t reg_status = 0x9020;
constexpr uint32_t status_rx_empty = 0x01;
constexpr uint32_t status_tx_full = 0x08;

constexpr int rx_size = 8192;
constexpr int frame_log_size = 4096;
constexpr int assembly_size = 256;

// Node indexes of the tree; a frame's arrival is from the host or from another node.
constexpr int controller = 0;
constexpr int adapter = 1;
constexpr int host = -1;
constexpr int tree_size = 2;

// A frame a node took for itself (not forwarded), for the tests' assertions.
struct FrameRecord {
    int64_t time_ns;
    uint8_t node;
    uint8_t flags, source_port, destination_port;
    uint8_t command, command_flags, data_length, argument;
    uint32_t value;
    uint32_t payload_length;
};

constexpr uint32_t boot_memory_size = 2048;

// Boot-loader behaviour of one node (see link_boot.cpp).
struct BootConfig {
    uint8_t identification[31];
    uint8_t never_identify;  // identify requests get no reply
    uint8_t never_reset;     // reset requests get no reply
    uint8_t erase_armed;     // relayed control operation 2 came; 1 erases the chip
    uint8_t pad[2];
    int64_t silent_until_ns;  // after a reset
    uint32_t reset_ms;
    uint32_t resets;
    uint8_t memory[boot_memory_size];  // what reads answer and other writes store (by address)
};

// Faults of the write acknowledgements and read replies (link_boot.cpp).
struct BootFaults {
    uint32_t writes_seen;                   // write requests counted from 1
    uint32_t drop_ack_from, drop_ack_to;    // these get no acknowledgement
    uint32_t stale_ack_from, stale_ack_to;  // these get one with the previous number
    uint32_t long_ack_from, long_ack_to;    // data length above payload - 8
    uint32_t stray_read_at;                 // a port-6 frame before this one's ack
    uint32_t short_read;                    // a read answers at most this many (0: 64)
    uint8_t no_hello;                       // hellos get no reply
    uint8_t pad[3];
};

struct LinkState {
    uint32_t magic;
    uint32_t tx_full_reads;
    int64_t delay_ns;
    uint8_t silent;
    uint8_t controller_no_path;
    uint8_t pad[2];
    // Host bytes of the frame in progress, as they came (stuffed).
    uint32_t in_length;
    uint8_t in[assembly_size];
    // Receive FIFO towards the host, each byte with the time it becomes readable.
    uint32_t rx_head, rx_tail;
    uint8_t rx[rx_size];
    int64_t rx_ready_ns[rx_size];
    // Counters.
    uint64_t data_reads, data_writes, status_reads;
    uint64_t frames_from_host, frames_to_host;
    uint64_t protocol_errors;
    char last_error[128];
    uint32_t log_next;
    FrameRecord log[frame_log_size];
    BootConfig boot[tree_size];
    BootFaults faults;
};

// The card's UART in its mapped state, powered up on first use; null when it cannot be mapped.
LinkState *link_of(System &sys, int node);
void power_up(System &sys, int node, LinkState &link);

uint32_t read_data(System &sys, int card, LinkState &link);
uint32_t read_status(LinkState &link);
void write_data(System &sys, int card, LinkState &link, uint8_t byte);
// Bytes into the receive FIFO towards the host, readable from READY_NS on.
void push_to_host(LinkState &link, const std::vector<uint8_t> &bytes, int64_t ready_ns);
// Raw bytes into the receive FIFO, readable at once (tests' own frames).
void inject(LinkState &link, const uint8_t *bytes, size_t count);

void protocol_error(LinkState &link, const std::string &what);

// The tree (link_tree.cpp): a frame arriving at NODE from FROM (host or a node index).
void arrive(System &sys, int card, LinkState &link, int node, int from, const link::Frame &frame);
// A frame from NODE back out on the link it came by (to FROM).
void send_back(System &sys, int card, LinkState &link, int node, int from, link::Frame frame);
// The node's path ([1, 1] or [1]); empty for a controller without one.
std::vector<uint8_t> node_path(const LinkState &link, int node);

// Boot-loader services (link_boot.cpp): true when NODE took the port-3 request.
bool boot_service(System &sys, int card, LinkState &link, int node, int from,
                  const link::Frame &frame);
void configure_boot(const Json::Value &config, LinkState &link);

}  // namespace zcdsim::uart
