// The controller's I2C control register (window offset 0x9010) in front of the simulated bus.
#include "i2c_bus.hpp"
#include "req_registers.hpp"

namespace {

using zcdsim::RegisterAccess;

uint64_t read_i2c_control(RegisterAccess &a) {
    zcdsim::i2c::BusState *bus = zcdsim::i2c::bus_of(a.req.sys, a.req.node);
    return bus ? zcdsim::i2c::read_control(*bus) : 0;
}

void write_i2c_control(RegisterAccess &a, uint64_t v) {
    if (zcdsim::i2c::BusState *bus = zcdsim::i2c::bus_of(a.req.sys, a.req.node)) {
        zcdsim::i2c::write_control(*bus, static_cast<uint32_t>(v));
    }
}

}  // namespace

ZCDSIM_REGISTER_HOOK(zcdsim::i2c::reg_control, zcdsim::i2c::reg_control + 3, i2c_control,
                     read_i2c_control, write_i2c_control);
