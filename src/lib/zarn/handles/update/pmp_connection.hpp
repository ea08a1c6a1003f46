// The library's node of the micro-controller tree, on the controller's serial port (the SMP
// UART): a connection holds the link over the UART registers, the node with its port and
// command tables, and the client state of the boot-loader client (pmp_client.hpp).
//
// UART registers (block 0x8000): 0x1018 data (a write sends one byte, a read takes the next
// received byte), 0x1020 status (bit 0: nothing received is waiting; bit 3: the transmitter
// is full).
#pragma once

#include <zarn/csr.h>

#include <cstddef>
#include <cstdint>

#include "zarn/handles/update/smp_link_node.hpp"

namespace zarn {

struct pmp_uart_register {
    static constexpr std::uint32_t data = 0x1018;
    static constexpr std::uint32_t status = 0x1020;
};
struct pmp_uart_status {
    static constexpr std::uint32_t rx_empty = 0x01;
    static constexpr std::uint32_t tx_full = 0x08;
};

// Events of pmp_poll, and its results besides an event mask.
constexpr int pmp_event_readable = 0x08;
constexpr int pmp_event_writable = 0x10;
constexpr int pmp_poll_timed_out = 1;
constexpr int pmp_poll_nothing_asked = 2;

// Status word of the client.
constexpr int pmp_status_waiting = 0;
constexpr int pmp_status_address = 1;
constexpr int pmp_status_acknowledged = 2;
constexpr int pmp_status_read_reply = 3;
constexpr int pmp_status_bad_reply = -1;

constexpr std::uint8_t pmp_uart_link_id = 0xFF;
// Most bytes taken from the UART in one receive.
constexpr std::size_t pmp_receive_burst = 99;

struct pmp_connection {
    const csr_context *csr = nullptr;
    int status = pmp_status_waiting;
    std::uint8_t sequence = 0;  // of write requests
    smp_link link;
    smp_link_node node;
    smp_link_port_table ports;
    smp_link_command_table commands;
    // The frame a port-6 handler holds for pmp_read_reply (it lives in the link's receiver).
    smp_link_frame reply;
    bool reply_held = false;
    // Bytes of the last UART burst that came after a frame still held.
    std::uint8_t carry[pmp_receive_burst] = {};
    std::size_t carry_length = 0;
};

// A new connection on CSR's UART with ports 1 and 3 and commands 0 and 3 registered, the link
// as the node's upstream and no path; null when it cannot be allocated.
pmp_connection *pmp_connection_create(const csr_context *csr);
void pmp_connection_free(pmp_connection *connection);

// The transport. Write: hands bytes to the data register while the transmitter takes them,
// answers the count taken (CONTEXT is the connection).
std::size_t pmp_uart_write(void *context, const std::uint8_t *bytes, std::size_t count);
// Feeds what is held over and then up to 99 waiting bytes to the receiver.
void pmp_uart_receive(pmp_connection &connection);
// Reads and drops every waiting byte.
void pmp_uart_drain(pmp_connection &connection);
// Waits for the asked events (mask of pmp_event_*): the mask present, 1 after TIMEOUT_US
// (negative: no timeout), 2 with nothing asked.
int pmp_uart_poll(pmp_connection &connection, int events, long long timeout_us);

}  // namespace zarn
