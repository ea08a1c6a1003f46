// Frame layer of the micro-controller link: checksum, sending with byte stuffing, and the
// receive state machine.
#include <cstring>
#include <initializer_list>

#include "zarn/handles/update/smp_link.hpp"

namespace zarn {

namespace {

// Receive states, by the field the next byte belongs to.
enum rx_state {
    rx_magic = 0,
    rx_version = 1,
    rx_destination_length = 2,
    rx_destination = 3,
    rx_source_length = 4,
    rx_source = 5,
    rx_header = 6,
    rx_payload_length = 7,
    rx_payload = 8,
    rx_checksum = 9,
    rx_complete = 10,
};

// Flags, source port and destination port, one byte each, in the order smp_link_send_frame writes
// them.
constexpr std::size_t header_length = 3;
constexpr std::size_t checksum_length = 2;

// Treats the frame as 16-bit words, low byte first: a byte at an even offset adds to the low half,
// one at an odd offset to the high half. OFFSET has to count from the frame's first byte, or the
// halves swap.
void add_to_sum(std::uint32_t &sum, std::size_t offset, std::uint8_t byte) {
    sum += (offset % 2 == 0) ? byte : static_cast<std::uint32_t>(byte) << 8;
}

// Folds the carries back into the low 16 bits, then complements. One fold can carry again, hence
// the loop: 0x1FFFF becomes 0x10000, then 1, and the result is 0xFFFE.
std::uint16_t finish_sum(std::uint32_t sum) {
    while (sum > 0xFFFF) {
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    return static_cast<std::uint16_t>(~sum);
}

bool valid_path_length(std::size_t n) {
    return n >= 1 && n <= smp_link_max_path;
}

// Back to waiting for a frame. A 0x43 stored last may be the start of the next frame.
void restart(smp_link_receive_state &rx) {
    // Read before the fields below are cleared, because it needs the old stored count.
    const bool magic_last = rx.stored > 0 && rx.frame[rx.stored - 1] == smp_link_magic0;
    rx.state = rx_magic;
    rx.stored = 0;
    rx.field_left = 0;
    rx.sum = 0;
    rx.pending_magic = false;
    if (magic_last) {
        rx.frame[0] = smp_link_magic0;
        rx.stored = 1;
        // The kept byte does not pass through smp_link_receive again, so its share of the sum is
        // added here.
        add_to_sum(rx.sum, 0, smp_link_magic0);
    }
}

smp_link_path path_at(const std::uint8_t *length_byte) {
    smp_link_path p;
    p.length = *length_byte;
    std::memcpy(p.bytes, length_byte + 1, p.length);
    return p;
}

void dispatch(smp_link &link) {
    const smp_link_receive_state &rx = link.rx;
    smp_link_frame f;
    // The frame and payload pointers lead into the receive buffer, while the two paths are copies.
    // A handler must be finished with the frame before it resets the receiver.
    f.bytes = rx.frame;
    f.length = rx.stored;
    // destination_at is the index of the first path byte and the length lies one before it: with
    // magic and version at 0 to 2, the length is at 3 and destination_at is 4.
    f.destination = path_at(rx.frame + rx.destination_at - 1);
    f.source = path_at(rx.frame + rx.source_at - 1);
    f.header = {rx.frame[rx.header_at], rx.frame[rx.header_at + 1], rx.frame[rx.header_at + 2]};
    f.payload_length = rx.frame[rx.payload_length_at];
    f.payload = rx.frame + rx.payload_length_at + 1;
    if (link.deliver != nullptr) {
        link.deliver(link.owner, link, f);
    }
}

// Takes one stored byte through the state machine; true when it completed a frame.
bool advance(smp_link &link, std::uint8_t b) {
    smp_link_receive_state &rx = link.rx;
    switch (rx.state) {
        case rx_magic:
            // The byte is already stored when it gets here, so a count of 1 means the first magic
            // byte and 2 the second.
            if (rx.stored == 1 ? b != smp_link_magic0 : b != smp_link_magic1) {
                restart(rx);
            } else if (rx.stored == 2) {
                rx.state = rx_version;
            }
            return false;
        case rx_version:
            if (b == smp_link_version) {
                rx.state = rx_destination_length;
            } else {
                restart(rx);
            }
            return false;
        case rx_destination_length:
        case rx_source_length:
            // A zero length has to stop here: the countdown in the path states decrements before
            // it compares and would step past zero.
            if (!valid_path_length(b)) {
                restart(rx);
                return false;
            }
            rx.field_left = b;
            if (rx.state == rx_destination_length) {
                rx.destination_at = rx.stored;
                rx.state = rx_destination;
            } else {
                rx.source_at = rx.stored;
                rx.state = rx_source;
            }
            return false;
        case rx_destination:
            if (--rx.field_left == 0) {
                rx.state = rx_source_length;
            }
            return false;
        case rx_source:
            if (--rx.field_left == 0) {
                // The last source byte is already stored, so the count is the index of the
                // header's first byte. The payload length below is itself the byte just stored,
                // hence its minus one.
                rx.header_at = rx.stored;
                rx.field_left = header_length;
                rx.state = rx_header;
            }
            return false;
        case rx_header:
            if (--rx.field_left == 0) {
                rx.state = rx_payload_length;
            }
            return false;
        case rx_payload_length:
            // Senders may send an empty payload; a receiver takes none.
            if (b < 1 || b > smp_link_max_payload) {
                restart(rx);
                return false;
            }
            rx.payload_length_at = rx.stored - 1;
            rx.field_left = b;
            rx.state = rx_payload;
            return false;
        case rx_payload:
            if (--rx.field_left == 0) {
                rx.field_left = checksum_length;
                rx.state = rx_checksum;
            }
            return false;
        case rx_checksum:
            if (--rx.field_left > 0) {
                return false;
            }
            // The checksum arrives low byte first. The sum covers the bytes before it, as
            // smp_link_receive stops adding once this state is reached.
            if ((rx.frame[rx.stored - 2] | rx.frame[rx.stored - 1] << 8) != finish_sum(rx.sum)) {
                restart(rx);
                return false;
            }
            rx.state = rx_complete;
            return true;
        default:
            return false;
    }
}

}  // namespace

// Folding after each byte keeps the sum within 16 bits, so COUNT cannot overflow it. Bytes 01 02
// 03 add up to 0x0204 and give 0xFDFB.
std::uint16_t smp_link_checksum(const std::uint8_t *bytes, std::size_t count) {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < count; ++i) {
        add_to_sum(sum, i, bytes[i]);
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    return finish_sum(sum);
}

// Builds the whole frame in the transmit buffer and starts sending it. The payload is copied, so
// the caller may reuse its buffer at once. The result smp_link_sent means accepted: if the link
// stops taking bytes, later calls of smp_link_transmit send the rest.
int smp_link_send_frame(smp_link &link, const smp_link_path &destination,
                        const smp_link_path &source, const smp_link_header &header,
                        const std::uint8_t *payload, std::size_t payload_length) {
    if (link.tx.busy) {
        return smp_link_busy;
    }
    if (!valid_path_length(destination.length) || !valid_path_length(source.length)) {
        ++link.errors;
        return smp_link_bad_path;
    }
    if (payload_length > smp_link_max_payload) {
        ++link.errors;
        return smp_link_bad_payload;
    }
    std::uint8_t *f = link.tx.frame;
    std::size_t n = 0;
    f[n++] = smp_link_magic0;
    f[n++] = smp_link_magic1;
    f[n++] = smp_link_version;
    for (const smp_link_path *p : {&destination, &source}) {
        f[n++] = p->length;
        std::memcpy(f + n, p->bytes, p->length);
        n += p->length;
    }
    f[n++] = header.flags;
    f[n++] = header.source_port;
    f[n++] = header.destination_port;
    f[n++] = static_cast<std::uint8_t>(payload_length);
    // Lets an empty payload come with a null pointer.
    if (payload_length > 0) {
        std::memcpy(f + n, payload, payload_length);
        n += payload_length;
    }
    // Computed over the plain bytes; doubling happens later, in smp_link_transmit, and is not part
    // of the sum or the length.
    const std::uint16_t checksum = smp_link_checksum(f, n);
    f[n++] = static_cast<std::uint8_t>(checksum);
    f[n++] = static_cast<std::uint8_t>(checksum >> 8);
    link.tx.length = n;
    link.tx.position = 0;
    link.tx.double_due = false;
    link.tx.busy = true;
    smp_link_transmit(link);
    return smp_link_sent;
}

// Writes one byte at a time and can be called again after smp_link_busy: position and double_due
// record where to go on. With nothing pending it returns smp_link_done and counts no frame.
int smp_link_transmit(smp_link &link) {
    smp_link_transmit_state &tx = link.tx;
    while (tx.position < tx.length) {
        const std::uint8_t b = tx.frame[tx.position];
        if (link.write == nullptr || link.write(link.write_context, &b, 1) == 0) {
            return smp_link_busy;
        }
        // The frame's first byte goes out single and a later 0x43 twice, which is how the receiver
        // tells data from a frame start. For a 0x43 at position 5, the first write sets
        // double_due, the second clears it and moves to 6.
        if (b == smp_link_magic0 && tx.position > 0 && !tx.double_due) {
            tx.double_due = true;  // the same byte once more
        } else {
            tx.double_due = false;
            ++tx.position;
        }
    }
    if (tx.busy) {
        tx.busy = false;
        ++link.frames_sent;
    }
    return smp_link_done;
}

// Returns how many bytes were taken. It stops behind a completed frame, and takes none while one
// is held, so the caller must offer the rest again after the receiver is reset.
std::size_t smp_link_receive(smp_link &link, const std::uint8_t *bytes, std::size_t count) {
    smp_link_receive_state &rx = link.rx;
    for (std::size_t i = 0; i < count; ++i) {
        if (rx.state == rx_complete) {
            return i;
        }
        const std::uint8_t b = bytes[i];
        if (rx.pending_magic) {
            rx.pending_magic = false;
            if (b != smp_link_magic0) {
                restart(rx);  // an undoubled 0x43 abandons the frame; B is dropped
                continue;
            }
        } else if (b == smp_link_magic0 && rx.stored > 0) {
            rx.pending_magic = true;
            continue;
        }
        // Tested before advance changes the state: the last payload byte still counts, the two
        // checksum bytes do not.
        if (rx.state != rx_checksum) {
            add_to_sum(rx.sum, rx.stored, b);
        }
        rx.frame[rx.stored++] = b;
        if (advance(link, b)) {
            dispatch(link);
            return i + 1;
        }
        // Keeps the next store inside the buffer when a frame fills it without completing.
        if (rx.stored >= smp_link_max_frame && rx.state != rx_complete) {
            restart(rx);
        }
    }
    return count;
}

// Releases a held frame so that smp_link_receive takes bytes again. Unlike restart, it keeps no
// trailing 0x43.
void smp_link_reset_receiver(smp_link &link) {
    link.rx = smp_link_receive_state{};
}

// Drops an unfinished frame without counting it in frames_sent.
void smp_link_reset_transmitter(smp_link &link) {
    link.tx = smp_link_transmit_state{};
}

bool smp_link_holds_frame(const smp_link &link) {
    return link.rx.state == rx_complete;
}

}  // namespace zarn
