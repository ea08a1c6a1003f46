// Boot-loader services of the micro-controller tree's nodes.
#include "link_uart.hpp"

namespace zcdsim::uart {

bool boot_service(System &, int, LinkState &, int, int, const link::Frame &) {
    return false;
}

void configure_boot(const Json::Value &, LinkState &) {}

}  // namespace zcdsim::uart
