// The library's link node on the SMP UART: creation, and the transport over the UART
// registers.
#include "zarn/handles/update/pmp_connection.hpp"

#include <cstring>
#include <new>

#include "zarn/handles/update/realtime_clock.hpp"

namespace zarn {

namespace {

// Moves bytes between the UART registers and the link's frame receiver, and builds the connection
// that ties link, node and tables together. pmp_uart_poll tells when a transfer is possible,
// pmp_uart_receive then feeds a burst to the receiver, and pmp_uart_write is the function the link
// sends through. When a held frame stops the receiver, the rest of the burst waits in the
// connection's carry buffer, which both poll and receive take into account.
std::uint32_t uart_status(const csr_context *csr) {
    return csr_read32(csr, csr->block_8000 + pmp_uart_register::status);
}

bool byte_waiting(const csr_context *csr) {
    return (uart_status(csr) & pmp_uart_status::rx_empty) == 0;
}

std::uint8_t read_byte(const csr_context *csr) {
    return static_cast<std::uint8_t>(csr_read32(csr, csr->block_8000 + pmp_uart_register::data));
}

// Hands BYTES to the receiver until it holds a frame that keeps the rest out; answers how many
// it took.
std::size_t feed(pmp_connection &c, const std::uint8_t *bytes, std::size_t count) {
    std::size_t at = 0;
    // The receiver stops after each complete frame. If the frame's handler has already reset it,
    // the loop goes on with the next frame in the same bytes.
    while (at < count && !smp_link_holds_frame(c.link)) {
        at += smp_link_receive(c.link, bytes + at, count - at);
    }
    return at;
}

}  // namespace

pmp_connection *pmp_connection_create(const csr_context *csr) {
    auto *c = new (std::nothrow) pmp_connection;
    if (c == nullptr) {
        return nullptr;
    }
    // The context is borrowed: it has to outlive the connection, and freeing the connection leaves
    // it alone.
    c->csr = csr;
    c->link.id = pmp_uart_link_id;
    c->link.write = pmp_uart_write;
    // The link and node hold pointers into this very object, so a connection must not be copied or
    // moved once it is set up.
    c->link.write_context = c;
    c->link.connection = c;
    smp_link_attach(c->node, c->link);
    c->node.upstream = &c->link;
    c->node.ports = &c->ports;
    c->node.commands = &c->commands;
    smp_link_register_port(c->ports, smp_link_port::echo, smp_link_echo_service, &c->node);
    smp_link_register_port(c->ports, smp_link_port::commands, smp_link_command_service, &c->node);
    smp_link_register_command(c->commands, smp_link_command::hello, smp_link_hello_command,
                              &c->node);
    smp_link_register_command(c->commands, smp_link_command::neighbours, smp_link_neighbour_command,
                              &c->node);
    return c;
}

void pmp_connection_free(pmp_connection *connection) {
    delete connection;
}

std::size_t pmp_uart_write(void *context, const std::uint8_t *bytes, std::size_t count) {
    const csr_context *csr = static_cast<pmp_connection *>(context)->csr;
    std::size_t written = 0;
    // The status is read again before each byte. A full transmitter ends the loop, and the caller
    // learns from the count what is still to be sent.
    while (written < count && (uart_status(csr) & pmp_uart_status::tx_full) == 0) {
        csr_write32(csr, bytes[written++], csr->block_8000 + pmp_uart_register::data);
    }
    return written;
}

void pmp_uart_receive(pmp_connection &c) {
    if (c.carry_length > 0) {
        // Carried bytes are older than those in the UART and have to reach the receiver first, or
        // frames would be mixed up.
        const std::size_t taken = feed(c, c.carry, c.carry_length);
        c.carry_length -= taken;
        std::memmove(c.carry, c.carry + taken, c.carry_length);
        if (c.carry_length > 0) {
            return;  // still held: the UART keeps the rest
        }
    }
    std::uint8_t burst[pmp_receive_burst];
    std::size_t n = 0;
    while (n < sizeof burst && byte_waiting(c.csr)) {
        burst[n++] = read_byte(c.csr);
    }
    const std::size_t taken = feed(c, burst, n);
    // The carry is empty at this point, so a whole burst fits. If a held frame ends after 40 of 99
    // bytes, 59 are kept.
    c.carry_length = n - taken;
    std::memcpy(c.carry, burst + taken, c.carry_length);
}

void pmp_uart_drain(pmp_connection &c) {
    while (byte_waiting(c.csr)) {
        read_byte(c.csr);
    }
    c.carry_length = 0;
}

int pmp_uart_poll(pmp_connection &c, int events, long long timeout_us) {
    if ((events & (pmp_event_readable | pmp_event_writable)) == 0) {
        return pmp_poll_nothing_asked;
    }
    const long long deadline = timeout_us < 0 ? 0 : realtime_now_us() + timeout_us;
    for (;;) {
        const std::uint32_t status = uart_status(c.csr);
        int present = 0;
        // Carried bytes do not show in the status register. Without the second condition, a
        // complete reply already in memory could wait until the timeout.
        if ((events & pmp_event_readable) != 0 &&
            ((status & pmp_uart_status::rx_empty) == 0 ||
             (c.carry_length > 0 && !smp_link_holds_frame(c.link)))) {
            present |= pmp_event_readable;
        }
        if ((events & pmp_event_writable) != 0 && (status & pmp_uart_status::tx_full) == 0) {
            present |= pmp_event_writable;
        }
        if (present != 0) {
            return present;
        }
        // The clock is checked after the registers, so a timeout of 0 still looks once.
        if (timeout_us >= 0 && realtime_now_us() >= deadline) {
            return pmp_poll_timed_out;
        }
    }
}

}  // namespace zarn
