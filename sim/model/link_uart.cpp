// The SMP UART's registers and the host side of the link: the host's bytes assembled into
// frames and checked, the receive FIFO towards the host (see link_uart.hpp).
#include "link_uart.hpp"

#include <cstdio>
#include <cstring>

#include "card_file.hpp"
#include "req_registers.hpp"

namespace zcdsim::uart {

namespace {

// Models the UART's data and status registers. Data writes add to an assembly buffer until a whole
// frame stands there; it is then decoded and passed to arrive, whose replies land in the receive
// FIFO through push_to_host. Data reads pop that FIFO once a byte's ready time has come. The state
// is the card's LinkState, and the register hooks get it from link_of, which powers it up when its
// magic does not match.
constexpr uint32_t state_magic = 0x4C4E4B31;  // "LNK1"
constexpr uint8_t lead = 0x43;

// The host's bytes without the doubled 0x43s; false when a 0x43 is not doubled. PENDING is
// set when the last byte is the first copy of a 0x43.
bool unstuff(const uint8_t *wire, size_t n, std::vector<uint8_t> &plain, bool &pending) {
    plain.clear();
    pending = false;
    for (size_t i = 0; i < n; ++i) {
        plain.push_back(wire[i]);
        if (i > 0 && wire[i] == lead) {
            // Unlike link::decode, a single 0x43 at the end is no error here, since its second
            // copy may be the next byte written.
            if (i + 1 == n) {
                pending = true;
            } else if (wire[i + 1] != lead) {
                return false;
            }
            ++i;
        }
    }
    return true;
}

// Length of the whole unstuffed frame once its length fields have come, else 0; -1 when a
// length field is out of range.
long frame_length(const std::vector<uint8_t> &p) {
    if (p.size() < 4) {
        return 0;
    }
    const size_t d = p[3];
    if (d < 1 || d > 8) {
        return -1;
    }
    if (p.size() < 5 + d) {
        return 0;
    }
    const size_t s = p[4 + d];
    if (s < 1 || s > 8) {
        return -1;
    }
    if (p.size() < 9 + d + s) {
        return 0;
    }
    const size_t n = p[8 + d + s];
    if (n > 72) {
        return -1;
    }
    // The 9 is the three start bytes, two path lengths and four header bytes, the 2 is the
    // checksum. With paths of 2 and 3 bytes and a payload of 8 the frame has 24 bytes.
    return static_cast<long>(9 + d + s + n + 2);
}

void take_host_byte(System &sys, int card, LinkState &link, uint8_t byte) {
    // After a frame is dropped, each further byte counts as an error of its own until a 0x43
    // starts the next frame.
    if (link.in_length == 0 && byte != lead) {
        protocol_error(link, "host byte outside a frame");
        return;
    }
    // The largest valid frame has 99 plain bytes, at most 197 with the doubling, so it fits the
    // 256-byte buffer.
    if (link.in_length >= assembly_size) {
        protocol_error(link, "host frame too long");
        link.in_length = 0;
        return;
    }
    link.in[link.in_length++] = byte;
    std::vector<uint8_t> plain;
    bool pending = false;
    if (!unstuff(link.in, link.in_length, plain, pending)) {
        protocol_error(link, "host sent a 0x43 that is not doubled");
        link.in_length = 0;
        return;
    }
    if (plain.size() >= 2 && plain[1] != 0x21) {
        protocol_error(link, "host frame without 43 21");
        link.in_length = 0;
        return;
    }
    const long whole = frame_length(plain);
    if (whole < 0) {
        protocol_error(link, "host frame with a length out of range");
        link.in_length = 0;
        return;
    }
    // A checksum can end in 0x43. Without the wait for its second copy, decode would refuse the
    // frame and that copy would start a new one.
    if (whole == 0 || pending || plain.size() < static_cast<size_t>(whole)) {
        return;
    }
    const std::vector<uint8_t> wire(link.in, link.in + link.in_length);
    // Emptied before decoding, so the next byte starts a new frame whether or not this one is
    // accepted.
    link.in_length = 0;
    link::Frame frame;
    std::string error;
    if (!link::decode(wire, frame, error)) {
        protocol_error(link, "host frame: " + error);
        return;
    }
    // A silent link still counts the frames it receives; they just go no further.
    ++link.frames_from_host;
    if (!link.silent) {
        arrive(sys, card, link, controller, host, frame);
    }
}

bool readable(const LinkState &link) {
    // Only the head byte's time is looked at, so bytes leave in order and an injected byte waits
    // behind a delayed reply.
    return link.rx_head != link.rx_tail &&
           link.rx_ready_ns[link.rx_head % rx_size] <= now_realtime_ns();
}

}  // namespace

void protocol_error(LinkState &link, const std::string &what) {
    ++link.protocol_errors;
    // The stored text is cut to 127 characters; stderr gets all of it.
    std::snprintf(link.last_error, sizeof link.last_error, "%s", what.c_str());
    std::fprintf(stderr, "zcdsim link: %s\n", what.c_str());
}

LinkState *link_of(System &sys, int node) {
    if (!System::valid_node(node) || sys.dir().empty()) {
        return nullptr;
    }
    auto *link = card_state<LinkState>(sys, node, CardRegion::link);
    if (link != nullptr && link->magic != state_magic) {
        power_up(sys, node, *link);
    }
    return link;
}

void power_up(System &sys, int node, LinkState &link) {
    std::memset(&link, 0, sizeof link);
    link.magic = state_magic;
    // The const view matters: indexing a const Json::Value gives null for a missing key instead of
    // adding it to the configuration.
    const Json::Value &c = static_cast<const Json::Value &>(sys.card(node))["link"];
    // Widened before multiplying, as 5000 ms is already 5000000000 ns, more than 32 bits hold.
    link.delay_ns = int64_t{json_u32(c, "delay_ms", 0)} * 1000000;
    link.silent = static_cast<uint8_t>(json_u32(c, "silent", 0));
    link.controller_no_path = static_cast<uint8_t>(json_u32(c, "controller_no_path", 0));
    link.tx_full_reads = json_u32(c, "tx_full_reads", 0);
    configure_boot(c, link);
}

uint32_t read_data(System &, int, LinkState &link) {
    ++link.data_reads;
    if (!readable(link)) {
        // A received zero byte reads the same as an empty FIFO; only the status register tells
        // them apart.
        return 0;
    }
    return link.rx[link.rx_head++ % rx_size];
}

uint32_t read_status(LinkState &link) {
    ++link.status_reads;
    uint32_t status = readable(link) ? 0 : status_rx_empty;
    if (link.tx_full_reads > 0) {
        --link.tx_full_reads;
        status |= status_tx_full;
    }
    return status;
}

void write_data(System &sys, int card, LinkState &link, uint8_t byte) {
    ++link.data_writes;
    take_host_byte(sys, card, link, byte);
}

void push_to_host(LinkState &link, const std::vector<uint8_t> &bytes, int64_t ready_ns) {
    for (const uint8_t b : bytes) {
        // Head and tail run on without being reduced, so their difference is the fill level. On
        // overflow the bytes already queued stay and the rest are dropped.
        if (link.rx_tail - link.rx_head >= static_cast<uint32_t>(rx_size)) {
            protocol_error(link, "receive FIFO towards the host overflows");
            return;
        }
        link.rx_ready_ns[link.rx_tail % rx_size] = ready_ns;
        link.rx[link.rx_tail++ % rx_size] = b;
    }
}

void inject(LinkState &link, const uint8_t *bytes, size_t count) {
    push_to_host(link, std::vector<uint8_t>(bytes, bytes + count), 0);
}

}  // namespace zcdsim::uart

namespace {

using zcdsim::RegisterAccess;

uint64_t read_uart_data(RegisterAccess &a) {
    // The read's time is charged before the FIFO is looked at, so it counts when ready times are
    // compared.
    zcdsim::charge_clock(zcdsim::bridge_register_read_ns);
    zcdsim::uart::LinkState *link = zcdsim::uart::link_of(a.req.sys, a.req.node);
    return link ? zcdsim::uart::read_data(a.req.sys, a.req.node, *link) : 0;
}

void write_uart_data(RegisterAccess &a, uint64_t v) {
    if (zcdsim::uart::LinkState *link = zcdsim::uart::link_of(a.req.sys, a.req.node)) {
        zcdsim::uart::write_data(a.req.sys, a.req.node, *link, static_cast<uint8_t>(v));
    }
}

uint64_t read_uart_status(RegisterAccess &a) {
    zcdsim::charge_clock(zcdsim::bridge_register_read_ns);
    zcdsim::uart::LinkState *link = zcdsim::uart::link_of(a.req.sys, a.req.node);
    // Without a mapped state the receiver looks empty, so a polling host finds nothing to read.
    return link ? zcdsim::uart::read_status(*link) : zcdsim::uart::status_rx_empty;
}

}  // namespace

ZCDSIM_REGISTER_HOOK(zcdsim::uart::reg_data, zcdsim::uart::reg_data + 3, uart_data, read_uart_data,
                     write_uart_data);
ZCDSIM_REGISTER_HOOK(zcdsim::uart::reg_status, zcdsim::uart::reg_status + 3, uart_status,
                     read_uart_status, nullptr);
