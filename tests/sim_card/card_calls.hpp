// Raw requests on the simulated cards, with records as plain byte buffers read and written by
// offset (the way a client that knows nothing of the library's structs sees them).
#pragma once

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <json/json.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "zcdsim/control.h"

namespace cardtest {

// Request codes of the card model.
namespace req {
constexpr uint32_t status = 0xc0286815;
constexpr uint32_t device_info = 0xc388681b;
constexpr uint32_t leb_totals = 0xc050681c;
constexpr uint32_t nand_id = 0x8010681d;
constexpr uint32_t power_thermal = 0x80486819;
constexpr uint32_t firmware = 0x80186820;
constexpr uint32_t throttling = 0x80286828;
constexpr uint32_t usage = 0xc058682b;
constexpr uint32_t sensor = 0xc0196834;
constexpr uint32_t format_query = 0xc038684a;
constexpr uint32_t format = 0xc038684b;
constexpr uint32_t format_info = 0xc030684d;
constexpr uint32_t pcie_link = 0x80686861;
constexpr uint32_t pcie_errors = 0x80306862;
constexpr uint32_t groomer = 0x80306863;
constexpr uint32_t good_lebs = 0xc0106872;
constexpr uint32_t nv_flags = 0x80086873;
constexpr uint32_t timestamps = 0x80106874;
constexpr uint32_t lifetime_get = 0x80106884;
constexpr uint32_t lifetime_set = 0x40106885;
constexpr uint32_t regulation = 0x80606886;
constexpr uint32_t smp = 0x80186892;
constexpr uint32_t fpga = 0x8010689d;
constexpr uint32_t channel_info = 0xc0f06801;
constexpr uint32_t leb_info = 0x40706805;
constexpr uint32_t vsu_next = 0xc01068eb;
constexpr uint32_t vsu_info = 0xc14868ea;
constexpr uint32_t vsu_use = 0x801868ed;
constexpr uint32_t attach = 0x40046895;
constexpr uint32_t detach = 0x40046896;
}  // namespace req

// The record size a request code carries.
constexpr size_t size_of(uint32_t code) {
    return (code >> 16) & 0x3fff;
}

// A record as bytes, little-endian fields by offset.
struct Rec {
    std::vector<uint8_t> b;
    explicit Rec(size_t n, uint8_t fill = 0) : b(n, fill) {}

    uint64_t get(size_t off, size_t width) const {
        uint64_t v = 0;
        for (size_t i = width; i-- > 0;) {
            v = v << 8 | b.at(off + i);
        }
        return v;
    }
    uint8_t u8(size_t off) const { return static_cast<uint8_t>(get(off, 1)); }
    uint16_t u16(size_t off) const { return static_cast<uint16_t>(get(off, 2)); }
    uint32_t u32(size_t off) const { return static_cast<uint32_t>(get(off, 4)); }
    int32_t s32(size_t off) const { return static_cast<int32_t>(u32(off)); }
    uint64_t u64(size_t off) const { return get(off, 8); }
    int64_t s64(size_t off) const { return static_cast<int64_t>(u64(off)); }
    std::string text(size_t off, size_t max) const {
        const char *p = reinterpret_cast<const char *>(b.data() + off);
        return std::string(p, strnlen(p, max));
    }
    void put(size_t off, size_t width, uint64_t v) {
        for (size_t i = 0; i < width; ++i) {
            b.at(off + i) = static_cast<uint8_t>(v >> (8 * i));
        }
    }
};

// Outcome of one request: 0 or the errno it failed with, and the record as answered.
struct Answer {
    int err;
    Rec rec;
};

// Sends CODE on node NODE with IN (or a zero record of the code's size) and closes again.
inline Answer ask(int node, uint32_t code, Rec in) {
    const int fd = ::open(("/dev/zcd" + std::to_string(node)).c_str(), O_RDWR);
    if (fd < 0) {
        return {errno ? errno : EBADF, in};
    }
    errno = 0;
    const int r = ::ioctl(fd, code, in.b.data());
    const int err = r < 0 ? errno : 0;
    ::close(fd);
    return {err, in};
}
inline Answer ask(int node, uint32_t code) {
    return ask(node, code, Rec(size_of(code)));
}

// Sets PATH (a dotted path under nodes.NODE.card) to JSON; true on success.
inline bool set_card(int node, const std::string &path, const std::string &json) {
    const std::string full =
        "nodes." + std::to_string(node) + ".card" + (path.empty() ? std::string() : "." + path);
    return zcdsim_set_json(full.c_str(), json.c_str()) == 0;
}

// The card's value at PATH as JSON text ("" when absent).
inline std::string card_json(int node, const std::string &path) {
    char buf[4096] = {};
    const std::string full = "nodes." + std::to_string(node) + ".card." + path;
    return zcdsim_get_json(full.c_str(), buf, sizeof buf) == 0 ? std::string(buf) : std::string();
}

// Puts the card keys of scenario NAME (sim/profiles/scenarios.json) over node NODE's card;
// false when the scenario does not exist or a key cannot be set.
inline bool apply_scenario(int node, const std::string &name) {
    std::ifstream in(ZARN_TEST_SOURCE_DIR "/sim/profiles/scenarios.json");
    Json::Value all;
    Json::CharReaderBuilder reader;
    std::string err;
    if (!Json::parseFromStream(reader, in, &all, &err) || !all[name].isObject()) {
        return false;
    }
    Json::StreamWriterBuilder writer;
    for (const std::string &key : all[name].getMemberNames()) {
        if (!set_card(node, key, Json::writeString(writer, all[name][key]))) {
            return false;
        }
    }
    return true;
}

// Raw system-monitor words, decoded as the card's controller defines them.
inline double temperature_of(uint16_t w) {
    return (w >> 6) * 503.975 / 1024 - 273.15;
}
inline double voltage_of(uint16_t w) {
    return (w >> 6) * 3.0 / 1024;
}
// One step of the words' ten-bit readings (the encoders round to the nearest step).
constexpr double temperature_step = 503.975 / 1024;
constexpr double voltage_step = 3.0 / 1024;

}  // namespace cardtest
