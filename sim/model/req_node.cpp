// Requests about the node and the driver: interface version ('h'23), driver version ('h'50),
// version text ('h'22) and node kind ('h'31).
#include <cerrno>

#include "request.hpp"

namespace {

using zcdsim::Access;

// Defaults of a driver that nothing overrides.
constexpr uint32_t default_interface[2] = {63, 5};
constexpr uint32_t default_version[4] = {3, 2, 15, 1699};
constexpr const char *default_version_text = "3.2.15.1699 brendal";
constexpr uint32_t control_device_kind = 2;

// 'h'23: u32 major, u32 minor.
namespace interface_layout {
constexpr size_t major = 0, minor = 4;
}

// 'h'50, 1064 bytes.
namespace version_layout {
constexpr size_t interface_major = 4, interface_minor = 8;
constexpr size_t driver_major = 20, driver_minor = 24, driver_micro = 28, driver_build = 32;
constexpr size_t leb_map_present = 36, upgrade_in_progress = 37;
constexpr size_t text = 40, text_size = 1024;
}  // namespace version_layout

// 'h'22: the text alone.
constexpr size_t version_text_size = 1024;

// 'h'31, 88 bytes: u32 +0 must be 0 on the way in, u32 +4 the kind on the way out.
namespace node_layout {
constexpr size_t query = 0, kind = 4;
}

std::string version_text(const zcdsim::System &sys, int node) {
    const Json::Value &v = sys.driver_value(node, "version_text");
    return v.isString() ? v.asString() : default_version_text;
}

uint32_t driver_flag(const zcdsim::System &sys, int node, const char *key) {
    const Json::Value &v = sys.driver_value(node, key);
    return v.isBool() ? (v.asBool() ? 1 : 0) : v.isUInt() ? v.asUInt() : 0;
}

}  // namespace

ZCDSIM_REQUEST(0x80086817, interface_version, Access::read_only) {
    using namespace interface_layout;
    req.rec.put_u32(major, req.sys.driver_word(req.node, "interface", 0, default_interface[0]));
    req.rec.put_u32(minor, req.sys.driver_word(req.node, "interface", 1, default_interface[1]));
    return 0;
}

ZCDSIM_REQUEST(0x84286832, driver_version, Access::read_only) {
    using namespace version_layout;
    zcdsim::Record &r = req.rec;
    const zcdsim::System &sys = req.sys;
    r.put_u32(interface_major, sys.driver_word(req.node, "interface", 0, default_interface[0]));
    r.put_u32(interface_minor, sys.driver_word(req.node, "interface", 1, default_interface[1]));
    const size_t words[4] = {driver_major, driver_minor, driver_micro, driver_build};
    for (unsigned i = 0; i < 4; ++i) {
        r.put_u32(words[i], sys.driver_word(req.node, "version", i, default_version[i]));
    }
    r.put_u8(leb_map_present, static_cast<uint8_t>(driver_flag(sys, req.node, "leb_map_present")));
    r.put_u8(upgrade_in_progress,
             static_cast<uint8_t>(driver_flag(sys, req.node, "upgrade_in_progress")));
    r.put_text(text, text_size, version_text(sys, req.node));
    return 0;
}

ZCDSIM_REQUEST(0x84006816, driver_version_text, Access::read_only) {
    req.rec.put_text(0, version_text_size, version_text(req.sys, req.node));
    return 0;
}

ZCDSIM_REQUEST(0xc058681f, node_kind, Access::read_only) {
    if (req.rec.u32(node_layout::query) != 0) {
        return EINVAL;
    }
    req.rec.put_u32(node_layout::kind,
                    zcdsim::json_u32(req.node_state(), "kind", control_device_kind));
    return 0;
}
