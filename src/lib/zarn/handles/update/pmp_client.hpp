// The boot-loader client of the card's micro-controllers, over a connection on the SMP UART
// (pmp_connection.hpp): the hello that gives the library its path, identification, memory
// reads and writes in pieces of at most 64 bytes, and resets. Every request waits 0.25 s for
// its reply and is retried (12 times for hellos, reads and writes).
//
// Requests go to port 3 of the device, from port 6 (identify, reset, read: the replies come
// back to port 6) or from port 7 (writes: the acknowledgements come back to port 7).
#pragma once

#include <zarn/csr.h>

#include <cstddef>
#include <cstdint>

#include "zarn/handles/update/pmp_connection.hpp"

namespace zarn {

struct pmp_port {
    static constexpr std::uint8_t read_reply = 6;
    static constexpr std::uint8_t write_ack = 7;
};

struct pmp_command {
    static constexpr std::uint8_t identify = 1;
    static constexpr std::uint8_t reset = 5;
};

// Byte 1 of the identification.
struct pmp_device_type {
    static constexpr std::uint8_t controller = 0;
    static constexpr std::uint8_t adapter = 2;
};

constexpr std::size_t pmp_identification_length = 31;
constexpr long long pmp_reply_timeout_us = 250000;
constexpr std::size_t pmp_piece = 64;

// Results of pmp_wait_reply besides a status.
constexpr int pmp_wait_error = -1;
constexpr int pmp_wait_timed_out = -2;

// A new connection on CSR's UART with the reply handlers on ports 6 and 7; with PROBE it has
// learnt its path from a hello. Null on failure.
pmp_connection *pmp_open(const csr_context *csr, bool probe);
void pmp_free(pmp_connection *connection);

// Runs the link until a handler sets a status (1, 2 or 3, or -1 for a bad reply), or -2 after
// TIMEOUT_US.
int pmp_wait_reply(pmp_connection &connection, long long timeout_us);
// Waits for a read reply to a request already sent to DESTINATION and copies its payload
// (header and data) up to SIZE bytes: the length copied, or -1.
int pmp_read_reply(pmp_connection &connection, const smp_link_path &destination,
                   std::uint8_t *buffer, std::size_t size, long long timeout_us);

// The 31 identification bytes of the device at PATH: 0 or -1 after TRIES requests.
int pmp_identify(pmp_connection &connection, const smp_link_path &path,
                 std::uint8_t identification[pmp_identification_length], int tries);
// The nearest device of its type on the own path: 0 with its path and identification, or -1.
int pmp_find_controller(pmp_connection &connection, smp_link_path &path,
                        std::uint8_t identification[pmp_identification_length]);
int pmp_find_adapter(pmp_connection &connection, smp_link_path &path,
                     std::uint8_t identification[pmp_identification_length]);

int pmp_reset_device(pmp_connection &connection, const smp_link_path &path, int tries);
// Resets every device between the library and the root, 3 s apart; -1 without an own path.
int pmp_reset_path(pmp_connection &connection);

// LENGTH bytes of the device's memory at ADDRESS, read with COMMAND: the bytes read (fewer
// when a piece fails or comes back short).
int pmp_read(pmp_connection &connection, const smp_link_path &path, std::uint8_t command,
             std::uint32_t address, std::uint8_t *buffer, std::size_t length);
// Writes DATA with COMMAND and FLAGS (bit 0 is always set): the bytes acknowledged.
int pmp_write(pmp_connection &connection, const smp_link_path &path, std::uint8_t command,
              std::uint32_t address, const std::uint8_t *data, std::size_t length,
              std::uint8_t flags);

// The node's path, or null before a hello assigned one.
const smp_link_path *pmp_own_path(const pmp_connection &connection);
bool pmp_copy_own_path(const pmp_connection &connection, smp_link_path &out);

}  // namespace zarn
