// The JTAG pin registers (0x8800 to 0x8810) in front of the simulated TAP. TDO read through
// the indirect window answers the live pin; a direct read on an indirect card answers
// 0xCAFECAFE unless the card's firmware makes it readable (see jtag_tap.hpp).
#include "jtag_tap.hpp"
#include "req_registers.hpp"

namespace {

using zcdsim::RegisterAccess;
using zcdsim::jtag::Port;

uint64_t read_pin(RegisterAccess &a) {
    std::optional<Port> port = Port::get(a.req.sys, a.req.node);
    if (!port) {
        return 0;
    }
    if (a.offset == zcdsim::jtag::reg_tdo) {
        return port->read_tdo(a.through_window);
    }
    ++port->state().accesses;
    return port->read_pin(a.offset);
}

void write_pin(RegisterAccess &a, uint64_t v) {
    a.store(v);
    if (std::optional<Port> port = Port::get(a.req.sys, a.req.node)) {
        port->write_pin(a.offset, static_cast<uint32_t>(v));
    }
}

}  // namespace

ZCDSIM_REGISTER_HOOK(zcdsim::jtag::reg_enable, zcdsim::jtag::reg_tdo + 3, jtag_pins, read_pin,
                     write_pin);
