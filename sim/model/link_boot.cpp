// Boot-loader services of the micro-controller tree's nodes (port 3, after hello and the
// neighbour list): identify (command 1), reset (command 5, argument 1), memory reads (any other
// command, argument 0, value = address) and writes (flags bit 0, argument = sequence number),
// and at the controller micro-controller the relayed PDI programming of the adapter
// micro-controller's XMEGA part (instance 1 of xmega_nvm.hpp): command 0x12 stores 64 bytes
// at a PDI address; command 0x13 {operation, value}: 0 writes a fuse, 2 then 1 erase the
// chip, 4 runs NVM command 0x18 at 0x8E0400 (the user-signature erase), 3 ends.
//
// Replies swap the ports and go back to the request's source. The identification is 31 bytes:
// byte 1 the device type (0 controller, 2 adapter), byte 2 the model code, bytes 15-18 the
// revision, micro, minor and major version. After a reset a node answers nothing for its reset
// time.
//
// Configuration under nodes.N.card.link (all optional):
//   "controller" / "adapter": {"type": t, "model": m, "version": [major, minor, micro, rev],
//                              "never_identify": true, "never_reset": true, "reset_ms": ms}
//                             (reset_ms defaults to 500)
//   "no_hello": true           hellos get no reply
//   "drop_ack": [k1, k2]       write requests k1..k2 (counted from 1) get no acknowledgement
//   "stale_ack": [k1, k2]      ... an acknowledgement with the previous sequence number
//   "long_ack": [k1, k2]       ... one whose data length exceeds its payload
//   "stray_read_at": k         a read reply arrives before write k's acknowledgement
//   "short_read": n            reads answer at most n bytes
#include <algorithm>
#include <cstring>

#include "link_uart.hpp"
#include "xmega_nvm.hpp"

namespace zcdsim::uart {

namespace {

constexpr uint8_t cmd_identify = 1, cmd_reset = 5;
constexpr uint8_t cmd_relay_page = 0x12, cmd_relay_control = 0x13;
constexpr uint8_t op_fuse = 0, op_erase_second = 1, op_erase_first = 2, op_end = 3, op_nvm = 4;
constexpr uint8_t nvm_erase_usersig = 0x18;
constexpr uint8_t flag_has_data = 0x01;
constexpr uint8_t header_ack = 0x01;
constexpr uint8_t port_read_reply = 6;
constexpr uint32_t most_data = 64;

uint32_t value_of(const std::vector<uint8_t> &p) {
    return p[4] | p[5] << 8 | p[6] << 16 | static_cast<uint32_t>(p[7]) << 24;
}

bool between(uint32_t k, uint32_t from, uint32_t to) {
    return from != 0 && k >= from && k <= to;
}

// A reply from NODE to the request F: ports swapped, back to its source.
link::Frame reply_to(const LinkState &link, int node, const link::Frame &f,
                     std::vector<uint8_t> payload) {
    link::Frame r;
    r.destination = f.source;
    r.source = node_path(link, node);
    if (r.source.empty()) {
        r.source = {0};
    }
    r.source_port = f.destination_port;
    r.destination_port = f.source_port;
    r.payload = std::move(payload);
    return r;
}

std::vector<uint8_t> command_header(uint8_t command, uint8_t length, uint8_t argument,
                                    uint32_t value) {
    return {command,
            flag_has_data,
            length,
            argument,
            static_cast<uint8_t>(value),
            static_cast<uint8_t>(value >> 8),
            static_cast<uint8_t>(value >> 16),
            static_cast<uint8_t>(value >> 24)};
}

// The controller micro-controller's relayed PDI: false (and a protocol error) for anything the
// adapter's part cannot take.
bool relay(System &sys, int card, LinkState &link, const link::Frame &f) {
    xmega::Part *part = xmega::part_of(sys, card, 1);
    if (part == nullptr) {
        return false;
    }
    const uint32_t address = value_of(f.payload);
    const uint8_t *data = f.payload.data() + 8;
    const uint32_t length = f.payload[2];
    BootConfig &boot = link.boot[controller];
    if (f.payload[0] == cmd_relay_page) {
        if (length != most_data || !xmega::store_piece(*part, address, data, length)) {
            protocol_error(link, "relayed page that is not 64 bytes inside a memory");
            return false;
        }
        return true;
    }
    if (length != 2) {
        protocol_error(link, "relayed control without two bytes");
        return false;
    }
    const uint8_t op = data[0], value = data[1];
    if (op == op_fuse && address >= xmega::fuse_base &&
        address - xmega::fuse_base < xmega::fuse_count) {
        xmega::write_fuse(*part, address, value);
    } else if (op == op_erase_first) {
        boot.erase_armed = 1;
    } else if (op == op_erase_second && boot.erase_armed) {
        boot.erase_armed = 0;
        xmega::chip_erase(*part);
    } else if (op == op_nvm && value == nvm_erase_usersig && address == xmega::usersig_base) {
        xmega::erase_usersig(*part);
    } else if (op == op_end) {
        xmega::record(*part, xmega::op_relay_end, 0);
    } else {
        protocol_error(link, "relayed control operation out of order or unknown");
        return false;
    }
    return true;
}

void write(System &sys, int card, LinkState &link, int node, int from, const link::Frame &f) {
    BootFaults &faults = link.faults;
    const uint32_t k = ++faults.writes_seen;
    const uint8_t command = f.payload[0];
    const uint32_t address = value_of(f.payload);
    if (node == controller && (command == cmd_relay_page || command == cmd_relay_control)) {
        if (!relay(sys, card, link, f)) {
            return;
        }
    } else {
        uint8_t *memory = link.boot[node].memory;
        for (uint32_t i = 0; i < f.payload[2]; ++i) {
            memory[(address + i) % boot_memory_size] = f.payload[8 + i];
        }
    }
    if (between(k, faults.drop_ack_from, faults.drop_ack_to)) {
        return;
    }
    if (k == faults.stray_read_at) {
        link::Frame stray = reply_to(link, node, f, command_header(command, 0, 0, address));
        stray.destination_port = port_read_reply;
        send_back(sys, card, link, node, from, stray);
    }
    uint8_t sequence = f.payload[3];
    if (between(k, faults.stale_ack_from, faults.stale_ack_to)) {
        --sequence;
    }
    const uint8_t length = between(k, faults.long_ack_from, faults.long_ack_to) ? 1 : 0;
    link::Frame ack = reply_to(link, node, f, command_header(command, length, sequence, address));
    ack.flags = static_cast<uint8_t>(f.flags | header_ack);
    send_back(sys, card, link, node, from, ack);
}

void read(System &sys, int card, LinkState &link, int node, int from, const link::Frame &f) {
    uint32_t length = std::min<uint32_t>(f.payload[2], most_data);
    if (link.faults.short_read != 0) {
        length = std::min(length, link.faults.short_read);
    }
    const uint32_t address = value_of(f.payload);
    std::vector<uint8_t> payload =
        command_header(f.payload[0], static_cast<uint8_t>(length), 0, address);
    for (uint32_t i = 0; i < length; ++i) {
        payload.push_back(link.boot[node].memory[(address + i) % boot_memory_size]);
    }
    send_back(sys, card, link, node, from, reply_to(link, node, f, std::move(payload)));
}

void configure_node(const Json::Value &c, BootConfig &boot, uint8_t type) {
    boot.identification[1] = static_cast<uint8_t>(json_u32(c, "type", type));
    boot.identification[2] = static_cast<uint8_t>(json_u32(c, "model", 0));
    const Json::Value &v = c.isObject() ? c["version"] : Json::Value::nullSingleton();
    for (Json::ArrayIndex i = 0; i < 4 && v.isArray() && i < v.size(); ++i) {
        boot.identification[18 - i] = static_cast<uint8_t>(v[i].asUInt());
    }
    boot.never_identify = static_cast<uint8_t>(json_u32(c, "never_identify", 0));
    boot.never_reset = static_cast<uint8_t>(json_u32(c, "never_reset", 0));
    boot.reset_ms = json_u32(c, "reset_ms", 500);
}

void range(const Json::Value &c, const char *key, uint32_t &from, uint32_t &to) {
    const Json::Value &v = c.isObject() ? c[key] : Json::Value::nullSingleton();
    if (v.isArray() && v.size() == 2) {
        from = v[0].asUInt();
        to = v[1].asUInt();
    }
}

}  // namespace

bool boot_service(System &sys, int card, LinkState &link, int node, int from,
                  const link::Frame &f) {
    const std::vector<uint8_t> &p = f.payload;
    if ((p[1] & flag_has_data) != 0) {
        if (p.size() < 8u + p[2]) {
            return false;
        }
        write(sys, card, link, node, from, f);
        return true;
    }
    BootConfig &boot = link.boot[node];
    if (p[0] == cmd_identify && p[3] == 0) {
        if (!boot.never_identify) {
            std::vector<uint8_t> payload = command_header(cmd_identify, 31, 0, 0);
            payload.insert(payload.end(), boot.identification, boot.identification + 31);
            send_back(sys, card, link, node, from, reply_to(link, node, f, std::move(payload)));
        }
        return true;
    }
    if (p[0] == cmd_reset && p[3] == 1) {
        if (!boot.never_reset) {
            send_back(sys, card, link, node, from,
                      reply_to(link, node, f, command_header(cmd_reset, 0, 1, 0)));
            ++boot.resets;
            boot.silent_until_ns = now_realtime_ns() + int64_t{boot.reset_ms} * 1000000;
        }
        return true;
    }
    if (p[3] == 0) {
        read(sys, card, link, node, from, f);
        return true;
    }
    return false;
}

void configure_boot(const Json::Value &c, LinkState &link) {
    const Json::Value &none = Json::Value::nullSingleton();
    configure_node(c.isObject() ? c["controller"] : none, link.boot[controller], 0);
    configure_node(c.isObject() ? c["adapter"] : none, link.boot[adapter], 2);
    BootFaults &f = link.faults;
    f.no_hello = static_cast<uint8_t>(json_u32(c, "no_hello", 0));
    range(c, "drop_ack", f.drop_ack_from, f.drop_ack_to);
    range(c, "stale_ack", f.stale_ack_from, f.stale_ack_to);
    range(c, "long_ack", f.long_ack_from, f.long_ack_to);
    f.stray_read_at = json_u32(c, "stray_read_at", 0);
    f.short_read = json_u32(c, "short_read", 0);
}

}  // namespace zcdsim::uart
