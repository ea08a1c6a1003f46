// The boot-loader client: reply handlers, waiting, and the client operations.
#include "zarn/handles/update/pmp_client.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "zarn/handles/update/realtime_clock.hpp"

namespace zarn {

namespace {

// Runs a request and reply protocol with the micro-controllers over one pmp_connection. An
// operation sends a frame and then enters pmp_wait_reply, which moves bytes both ways until a port
// handler or the address callback changes the connection's status. Read replies are held in the
// receiver and copied out by pmp_read_reply; write acknowledgements are matched by sequence
// number. Status, held reply and sequence belong to the connection, so only one request can be
// outstanding on it at a time. pmp_open has to come first, and the searches and pmp_reset_path
// also need the path that a hello assigns.
constexpr int hello_tries = 12;
constexpr int piece_tries = 12;
constexpr int search_tries = 2;
constexpr int path_reset_tries = 2;
constexpr unsigned after_reset_seconds = 3;
constexpr std::size_t identify_reply = smp_link_command_header + pmp_identification_length;
constexpr std::size_t reset_reply = smp_link_command_header;
constexpr std::uint8_t reset_argument = 1;

// Relies on pmp_connection_create having stored the connection itself in link.connection.
pmp_connection &owner_of(smp_link &link) {
    return *static_cast<pmp_connection *>(link.connection);
}

// Port 6: a payload that carries its data is held for pmp_read_reply.
void read_reply_handler(smp_link &link, const smp_link_frame &frame, void *) {
    pmp_connection &c = owner_of(link);
    const std::uint8_t *p = frame.payload;
    // Too short to hold the length byte p[2]. The frame is dropped without a status, so the wait
    // goes on until a usable reply or the timeout.
    if (frame.payload_length < smp_link_command_header) {
        smp_link_reset_receiver(link);
        return;
    }
    // p[2] is the data length the payload claims. read_piece later copies by that byte, so a claim
    // beyond the bytes received must not get through.
    if (frame.payload_length < smp_link_command_header + p[2]) {
        c.status = pmp_status_bad_reply;
        smp_link_reset_receiver(link);
        return;
    }
    // This copies only the frame's description; its payload pointer still leads into the link's
    // receive buffer. The receiver is therefore left holding the frame, and pmp_read_reply resets
    // it after copying the bytes.
    c.reply = frame;
    c.reply_held = true;
    c.status = pmp_status_read_reply;
}

// Port 7: an acknowledgement of the piece now being written.
void ack_handler(smp_link &link, const smp_link_frame &frame, void *) {
    pmp_connection &c = owner_of(link);
    const std::uint8_t *p = frame.payload;
    if (frame.payload_length >= smp_link_command_header) {
        if (frame.payload_length < smp_link_command_header + p[2]) {
            c.status = pmp_status_bad_reply;
        } else if ((frame.header.flags & smp_link_flag_ack) != 0 && p[3] == c.sequence) {
            // Only the current piece's number counts. A late acknowledgement of an earlier piece
            // sets no status, and the wait continues.
            c.status = pmp_status_acknowledged;
        }
    }
    smp_link_reset_receiver(link);
}

// Installed as the node's on_address callback by pmp_open; the status it sets ends the wait for a
// hello.
void address_assigned(void *data) {
    static_cast<pmp_connection *>(data)->status = pmp_status_address;
}

// Requests go to the device's path, or to the neighbour while the library has none.
smp_link_path request_path(const pmp_connection &c, const smp_link_path &path) {
    return c.node.own.length == 0 ? smp_link_local_path() : path;
}

int send_request(pmp_connection &c, const smp_link_path &path, std::uint8_t command,
                 std::uint8_t argument, std::uint32_t value) {
    return smp_link_send_request(c.link, request_path(c, path), command, argument,
                                 pmp_port::read_reply, value);
}

// Walks from the library towards the root by cutting the last byte off its own path: with a path
// of length 4 it asks the devices at lengths 3, 2 and 1. The first match is thus the nearest. A
// device of another type also fills the identification, so its contents mean something only when 0
// is returned; the path is written only then.
int find_device(pmp_connection &c, std::uint8_t type, smp_link_path &path,
                std::uint8_t identification[pmp_identification_length]) {
    smp_link_path candidate;
    if (!pmp_copy_own_path(c, candidate)) {
        return -1;
    }
    while (candidate.length > 1) {
        --candidate.length;
        if (pmp_identify(c, candidate, identification, search_tries) == 0 &&
            identification[1] == type) {
            path = candidate;
            return 0;
        }
    }
    return -1;
}

// One piece of a read: the data bytes taken (at most WANTED), or -1.
int read_piece(pmp_connection &c, const smp_link_path &path, std::uint8_t command,
               std::uint32_t address, std::uint8_t *buffer, std::size_t wanted) {
    std::uint8_t reply[smp_link_max_payload];
    for (int i = 0; i < piece_tries; ++i) {
        // A failed send uses up a try just as a missing reply does. A silent device costs 12 waits
        // of 0.25 s, about 3 s, before the piece is given up.
        if (send_request(c, path, command, 0, address) != smp_link_sent) {
            continue;
        }
        const int n = pmp_read_reply(c, path, reply, sizeof reply, pmp_reply_timeout_us);
        if (n < static_cast<int>(smp_link_command_header)) {
            continue;
        }
        // Never more than the caller still wants, whatever the device sends.
        const std::size_t taken = std::min<std::size_t>(reply[2], wanted);
        std::memcpy(buffer, reply + smp_link_command_header, taken);
        return static_cast<int>(taken);
    }
    return -1;
}

// One piece of at most 64 bytes of a write: its length once acknowledged, or -1.
int write_piece(pmp_connection &c, const smp_link_path &path, std::uint8_t command,
                std::uint32_t address, const std::uint8_t *data, std::size_t length,
                std::uint8_t flags) {
    std::uint8_t payload[smp_link_command_header + pmp_piece];
    ++c.sequence;  // its retries keep the number
    payload[0] = command;
    payload[1] = static_cast<std::uint8_t>(flags | smp_link_has_data);
    payload[2] = static_cast<std::uint8_t>(length);
    payload[3] = c.sequence;
    smp_link_put_value(payload, address);
    // The payload has room for pmp_piece data bytes, so the length must not exceed 64; pmp_write
    // cuts its data accordingly.
    std::memcpy(payload + smp_link_command_header, data, length);
    const smp_link_header header{0, pmp_port::write_ack, smp_link_port::commands};
    // Every try sends the same payload, so an acknowledgement that arrives late for an earlier try
    // still counts. Unlike in read_piece, a refused send ends the piece at once.
    for (int i = 0; i < piece_tries; ++i) {
        if (smp_link_send_to(c.link, request_path(c, path), header, payload,
                             smp_link_command_header + length) != smp_link_sent) {
            return -1;
        }
        if (pmp_wait_reply(c, pmp_reply_timeout_us) == pmp_status_acknowledged) {
            return static_cast<int>(length);
        }
    }
    return -1;
}

}  // namespace

pmp_connection *pmp_open(const csr_context *csr, bool probe) {
    pmp_connection *c = pmp_connection_create(csr);
    if (c == nullptr) {
        return nullptr;
    }
    // Bytes received before this connection existed are dropped, so they are not taken for the
    // start of a reply.
    pmp_uart_drain(*c);
    c->node.on_address = address_assigned;
    c->node.callback_data = c;
    if (smp_link_register_port(c->ports, pmp_port::read_reply, read_reply_handler, c) != 0 ||
        smp_link_register_port(c->ports, pmp_port::write_ack, ack_handler, c) != 0) {
        pmp_free(c);
        return nullptr;
    }
    // Without a probe the connection has no path yet, and request_path sends its requests to the
    // neighbour.
    if (!probe) {
        return c;
    }
    for (int i = 0; i < hello_tries; ++i) {
        smp_link_send_local_request(c->link, smp_link_command::hello, 0, smp_link_port::commands);
        if (pmp_wait_reply(*c, pmp_reply_timeout_us) == pmp_status_address) {
            return c;
        }
    }
    pmp_free(c);
    return nullptr;
}

void pmp_free(pmp_connection *connection) {
    pmp_connection_free(connection);
}

// Clears the status first, so it has to be called after the request is sent and once per request.
// The client feeds the receiver only from this loop, so a reply that arrives before the call is
// not handled too early and then erased by the clearing.
int pmp_wait_reply(pmp_connection &c, long long timeout_us) {
    c.status = pmp_status_waiting;
    c.reply_held = false;
    // A frame still held (a stray reply) would keep every later one out.
    if (smp_link_holds_frame(c.link)) {
        smp_link_reset_receiver(c.link);
    }
    const long long deadline = realtime_now_us() + timeout_us;
    for (;;) {
        // Checked before the clock, so a reply handled in the last pass counts even if the
        // deadline has passed meanwhile.
        if (c.status != pmp_status_waiting) {
            return c.status;
        }
        const long long left = deadline - realtime_now_us();
        if (left <= 0) {
            return pmp_wait_timed_out;
        }
        // Writability is asked for only while part of a frame is unsent. An idle transmitter would
        // otherwise make the poll return at once, again and again.
        const int events = pmp_event_readable | (c.link.tx.busy ? pmp_event_writable : 0);
        const int ready = pmp_uart_poll(c, events, left);
        if (ready == pmp_poll_timed_out) {
            return pmp_wait_timed_out;
        }
        // The poll's other answers, 1 and 2, share no bit with the event masks 0x08 and 0x10, so
        // this test tells them apart.
        if ((ready & (pmp_event_readable | pmp_event_writable)) == 0) {
            return pmp_wait_error;
        }
        if ((ready & pmp_event_writable) != 0) {
            smp_link_transmit(c.link);
        }
        if ((ready & pmp_event_readable) != 0) {
            pmp_uart_receive(c);
        }
    }
}

int pmp_read_reply(pmp_connection &c, const smp_link_path &, std::uint8_t *buffer, std::size_t size,
                   long long timeout_us) {
    smp_link_reset_receiver(c.link);
    if (pmp_wait_reply(c, timeout_us) != pmp_status_read_reply || !c.reply_held) {
        return -1;
    }
    // A payload longer than the buffer is cut to SIZE, and the count returned is that of the bytes
    // copied.
    const std::size_t n = std::min(size, c.reply.payload_length);
    std::memcpy(buffer, c.reply.payload, n);
    // The frame is released only after the copy, because the payload lies in the receiver that is
    // reset next.
    c.reply_held = false;
    smp_link_reset_receiver(c.link);
    return static_cast<int>(n);
}

int pmp_identify(pmp_connection &c, const smp_link_path &path,
                 std::uint8_t identification[pmp_identification_length], int tries) {
    std::uint8_t reply[identify_reply];
    for (int i = 0; i < tries; ++i) {
        if (send_request(c, path, pmp_command::identify, 0, 0) != smp_link_sent) {
            continue;
        }
        // The buffer is exactly as long as the expected reply: a shorter payload fails the
        // comparison and is asked for again, a longer one is cut and accepted.
        if (pmp_read_reply(c, path, reply, sizeof reply, pmp_reply_timeout_us) ==
            static_cast<int>(identify_reply)) {
            std::memcpy(identification, reply + smp_link_command_header, pmp_identification_length);
            return 0;
        }
    }
    return -1;
}

int pmp_find_controller(pmp_connection &c, smp_link_path &path,
                        std::uint8_t identification[pmp_identification_length]) {
    return find_device(c, pmp_device_type::controller, path, identification);
}

int pmp_find_adapter(pmp_connection &c, smp_link_path &path,
                     std::uint8_t identification[pmp_identification_length]) {
    return find_device(c, pmp_device_type::adapter, path, identification);
}

int pmp_reset_device(pmp_connection &c, const smp_link_path &path, int tries) {
    std::uint8_t reply[reset_reply];
    for (int i = 0; i < tries; ++i) {
        if (send_request(c, path, pmp_command::reset, reset_argument, 0) != smp_link_sent) {
            continue;
        }
        // Success needs a full header whose byte 3 equals the argument sent.
        if (pmp_read_reply(c, path, reply, sizeof reply, pmp_reply_timeout_us) ==
                static_cast<int>(reset_reply) &&
            reply[3] == reset_argument) {
            return 0;
        }
    }
    return -1;
}

int pmp_reset_path(pmp_connection &c) {
    smp_link_path own;
    if (!pmp_copy_own_path(c, own)) {
        return -1;
    }
    // Goes from the root end outwards. With an own path of length 4 it resets the prefixes of
    // length 1 and 2, and the neighbour follows after the loop through the local path. The
    // individual results are not kept, so 0 means that an own path existed, not that each device
    // answered.
    for (std::uint8_t length = 1; length + 2 <= own.length; ++length) {
        smp_link_path prefix = own;
        prefix.length = length;
        pmp_reset_device(c, prefix, path_reset_tries);
        sleep(after_reset_seconds);
    }
    pmp_reset_device(c, smp_link_local_path(), path_reset_tries);
    sleep(after_reset_seconds);
    return 0;
}

// Each piece starts where the last one ended. For 100 bytes and a device that sends 64 at a time,
// the first piece yields 64 and the second is cut to the 36 still wanted.
int pmp_read(pmp_connection &c, const smp_link_path &path, std::uint8_t command,
             std::uint32_t address, std::uint8_t *buffer, std::size_t length) {
    std::size_t done = 0;
    while (done < length) {
        const std::size_t wanted = std::min(pmp_piece, length - done);
        const int n = read_piece(c, path, command, static_cast<std::uint32_t>(address + done),
                                 buffer + done, length - done);
        if (n < 0) {
            break;
        }
        done += static_cast<std::size_t>(n);
        // A short piece ends the read, so the bytes counted are contiguous from ADDRESS. This also
        // stops the loop when a reply carries no data.
        if (static_cast<std::size_t>(n) < wanted) {
            break;
        }
    }
    return static_cast<int>(done);
}

int pmp_write(pmp_connection &c, const smp_link_path &path, std::uint8_t command,
              std::uint32_t address, const std::uint8_t *data, std::size_t length,
              std::uint8_t flags) {
    std::size_t done = 0;
    while (done < length) {
        const std::size_t n = std::min(pmp_piece, length - done);
        // A failed piece ends the write, so the count covers only whole acknowledged pieces: 150
        // bytes failing at the third give 128.
        if (write_piece(c, path, command, static_cast<std::uint32_t>(address + done), data + done,
                        n, flags) <= 0) {
            break;
        }
        done += n;
    }
    return static_cast<int>(done);
}

// The pointer leads into the connection, so it is valid only until pmp_free. find_device and
// pmp_reset_path use pmp_copy_own_path instead, since they change the length.
const smp_link_path *pmp_own_path(const pmp_connection &c) {
    return c.node.own.length > 0 ? &c.node.own : nullptr;
}

bool pmp_copy_own_path(const pmp_connection &c, smp_link_path &out) {
    if (c.node.own.length == 0) {
        return false;
    }
    out = c.node.own;
    return true;
}

}  // namespace zarn
