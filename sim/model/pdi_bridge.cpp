// The card's PDI bridge in front of the controller micro-controller (window offsets 0x8880
// control and status, 0x8884 data) and the micro-controller's reset line (0x8084 bit 27).
//
// Control reads: bit 0 while the transmitter is busy (some status reads after each byte), bit
// 1 while an answer byte waits; a configured fault value instead. Writing 0x300 enables the
// bridge, 0 disables it and drops its answers and the decoder's state. Data writes go to the
// PDI decoder (xmega_nvm.hpp); a write while disabled is a protocol error. Data reads pop the
// answers; none reads 0. The bridge never echoes what it is sent.
#include "req_registers.hpp"
#include "xmega_nvm.hpp"

namespace {

using zcdsim::RegisterAccess;
using zcdsim::xmega::Part;

constexpr uint32_t reg_control = 0x8880, reg_data = 0x8884, reg_reset = 0x8084;
constexpr uint32_t enable_value = 0x300;
constexpr uint32_t reset_bit = 1u << 27;

Part *part(RegisterAccess &a) {
    return zcdsim::xmega::part_of(a.req.sys, a.req.node, 0);
}

uint64_t read_control(RegisterAccess &a) {
    zcdsim::charge_clock(zcdsim::bridge_register_read_ns);
    Part *p = part(a);
    if (p == nullptr) {
        return 0;
    }
    ++p->control_reads;
    if (p->status_override != 0) {
        return p->status_override;
    }
    uint32_t v = p->rx_head != p->rx_tail ? 2 : 0;
    if (p->tx_busy_forever) {
        v |= 1;
    } else if (p->tx_busy_left > 0) {
        --p->tx_busy_left;
        v |= 1;
    }
    return v;
}

void write_control(RegisterAccess &a, uint64_t v) {
    Part *p = part(a);
    if (p == nullptr) {
        return;
    }
    ++p->control_writes;
    if (v == enable_value) {
        if (!p->enabled) {
            zcdsim::xmega::record(*p, zcdsim::xmega::op_open, 0);
        }
        p->enabled = 1;
        return;
    }
    if (p->enabled) {
        zcdsim::xmega::record(*p, zcdsim::xmega::op_close, 0);
    }
    p->enabled = 0;
    p->rx_head = p->rx_tail = 0;
    p->op = 0;
    p->have = 0;
    p->repeat_armed = 0;
}

uint64_t read_data(RegisterAccess &a) {
    zcdsim::charge_clock(zcdsim::bridge_register_read_ns);
    Part *p = part(a);
    if (p == nullptr) {
        return 0;
    }
    ++p->data_reads;
    return p->rx_head != p->rx_tail ? p->rx[p->rx_head++ % zcdsim::xmega::rx_size] : 0;
}

void write_data(RegisterAccess &a, uint64_t v) {
    Part *p = part(a);
    if (p == nullptr) {
        return;
    }
    ++p->data_writes;
    if (!p->enabled) {
        zcdsim::xmega::protocol_error(*p, "PDI byte sent while the bridge is disabled");
        return;
    }
    p->tx_busy_left = p->tx_busy_reads;
    zcdsim::xmega::decode(*p, static_cast<uint8_t>(v));
}

void write_reset(RegisterAccess &a, uint64_t v) {
    const bool was = (a.stored() & reset_bit) != 0;
    const bool now = (v & reset_bit) != 0;
    a.store(v);
    if (Part *p = part(a); p != nullptr && was != now) {
        zcdsim::xmega::record(*p, now ? zcdsim::xmega::op_reset_pulse : zcdsim::xmega::op_reset_end,
                              0);
    }
}

}  // namespace

ZCDSIM_REGISTER_HOOK(reg_control, reg_control + 3, pdi_control, read_control, write_control);
ZCDSIM_REGISTER_HOOK(reg_data, reg_data + 3, pdi_data, read_data, write_data);
ZCDSIM_REGISTER_HOOK(reg_reset, reg_reset + 3, pdi_reset, nullptr, write_reset);
