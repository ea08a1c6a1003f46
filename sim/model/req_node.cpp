// Requests about the node and the driver: interface version ('h'23), driver version ('h'50),
// version text ('h'22) and node kind ('h'31).
#include <array>
#include <cerrno>
#include <optional>
#include <string>

#include "card_model.hpp"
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

// The driver's answers for one node: the driver-wide values with the node's overrides,
// decoded once per revision of the document (every open asks for the versions). Handlers run
// one at a time, under the engine's lock, so one cache serves them all.
struct DriverView {
    uint32_t interface[2];
    uint32_t version[4];
    uint8_t leb_map_present;
    uint8_t upgrade_in_progress;
    std::string text;
};

// The driver's values for one node: the node's own "driver" section where it has the key,
// else the driver-wide one (System::driver_value), each section found once per decoding.
struct DriverSections {
    const Json::Value &own;
    const Json::Value &common;

    const Json::Value &value(const char *key) const {
        const Json::Value *v = zcdsim::card::member(own, key);
        return v ? *v : common[key];
    }
    // Element I of an array value, or FALLBACK (System::driver_word).
    uint32_t word(const char *key, unsigned i, uint32_t fallback) const {
        const Json::Value &v = value(key);
        if (!v.isArray() || i >= v.size() || !v[i].isUInt()) {
            return fallback;
        }
        return v[i].asUInt();
    }
    uint32_t flag(const char *key) const {
        const Json::Value &v = value(key);
        return v.isBool() ? (v.asBool() ? 1 : 0) : v.isUInt() ? v.asUInt() : 0;
    }
};

DriverView decode_driver(const zcdsim::System &sys, int node) {
    const Json::Value &doc = sys.doc();
    const DriverSections driver{
        zcdsim::System::valid_node(node) ? sys.node(node)["driver"] : Json::Value::nullSingleton(),
        doc["driver"]};
    DriverView d{};
    for (unsigned i = 0; i < 2; ++i) {
        d.interface[i] = driver.word("interface", i, default_interface[i]);
    }
    for (unsigned i = 0; i < 4; ++i) {
        d.version[i] = driver.word("version", i, default_version[i]);
    }
    d.leb_map_present = static_cast<uint8_t>(driver.flag("leb_map_present"));
    d.upgrade_in_progress = static_cast<uint8_t>(driver.flag("upgrade_in_progress"));
    const Json::Value &text = driver.value("version_text");
    d.text = text.isString() ? text.asString() : default_version_text;
    return d;
}

const DriverView &driver_view(const zcdsim::System &sys, int node) {
    static uint64_t revision = 0;
    static std::array<std::optional<DriverView>, zcdsim::node_count> views;
    if (revision != sys.revision()) {
        for (auto &v : views) {
            v.reset();
        }
        revision = sys.revision();
    }
    std::optional<DriverView> &view = views[static_cast<size_t>(node)];
    if (!view) {
        view = decode_driver(sys, node);
    }
    return *view;
}

}  // namespace

ZCDSIM_REQUEST(0x80086817, interface_version, Access::read_only) {
    using namespace interface_layout;
    const DriverView &d = driver_view(req.sys, req.node);
    req.rec.put_u32(major, d.interface[0]);
    req.rec.put_u32(minor, d.interface[1]);
    return 0;
}

ZCDSIM_REQUEST(0x84286832, driver_version, Access::read_only) {
    using namespace version_layout;
    zcdsim::Record &r = req.rec;
    const DriverView &d = driver_view(req.sys, req.node);
    r.put_u32(interface_major, d.interface[0]);
    r.put_u32(interface_minor, d.interface[1]);
    const size_t words[4] = {driver_major, driver_minor, driver_micro, driver_build};
    for (unsigned i = 0; i < 4; ++i) {
        r.put_u32(words[i], d.version[i]);
    }
    r.put_u8(leb_map_present, d.leb_map_present);
    r.put_u8(upgrade_in_progress, d.upgrade_in_progress);
    r.put_text(text, text_size, d.text);
    return 0;
}

ZCDSIM_REQUEST(0x84006816, driver_version_text, Access::read_only) {
    req.rec.put_text(0, version_text_size, driver_view(req.sys, req.node).text);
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
