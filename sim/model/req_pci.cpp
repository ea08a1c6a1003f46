// PCI side of a card: its location ('h'16), its 4 KiB configuration space ('h'45 read,
// 'h'46 write), the location of its register window ('h'30), and the sysfs resource file
// the kernel would show for it.
//
// Card state read here (all optional):
//   nodes.N.card.pci = { "domain": 0, "bus": 1 + N % 255, "device": N / 255, "function": 0,
//                        "slot": the card's "slot", "vendor": 0x1aed, "device_id": 0x2001,
//                        "subsystem_vendor": 0x1aed, "subsystem_id": 0x2001,
//                        "header_type": 0,
//                        "config": { "0x40": dword, ... },   initial configuration words
//                        "keep_set": { "0x6a": bits, ... } } error status bits that a
//                        write of one does not clear (a fault that will not go away), by
//                        the offset of their register
//   nodes.N.card.bar = { "start": 0xf0000000 + N * 0x100000, "length": 0x10000 }
//   nodes.N.card.resource = [ [start, end, flags] x 6 ]        the resource file's lines;
//                        by default BAR 0 is the register window and BARs 1 to 5 are empty
// The resource files (DIR/root/sys/bus/pci/devices/<dddd:bb:dd.f>/resource, redirected from
// /sys) are written when the state directory is created; tests may rewrite them.
//
// Records: 'h'16 (24 bytes) bus +0, device +1, function +2, slot +3, u32 vendor +4, u32 device
// id +8, u16 subsystem vendor +12, u16 subsystem id +14, u32 domain +16. 'h'45/'h'46 (40
// bytes) u32 domain, bus, device, function at +0..+15, +16 offset, +20 width (0 byte, 1
// 16-bit, 2 32-bit), +24 1, +32 the value. 'h'30 (16 bytes) u64 start, u64 length.
//
// Configuration space is plain storage (read-only fields included), initialised from the
// card state on first use, except the error status registers, whose bits clear when written
// with one: Device Status (PCI Express capability + 0x0A, found through the capability list
// from 0x34) and the AER Uncorrectable and Correctable Error Status (+0x04, +0x10 of each
// AER capability, found through the extended list from 0x100). A node whose card state
// gives a bridge's configuration words (class 0x0604, header type 1, bus numbers at 0x18)
// stands for an upstream port.
//
// Choices where the driver's behaviour is open: a configuration access names any function
// of a present card (not only the node's own); an unknown function answers ENODEV, a width
// code above 2 or an access past 4096 bytes EINVAL.
#include <json/value.h>
#include <sys/stat.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "card_model.hpp"
#include "req_pci.hpp"
#include "request.hpp"

namespace zcdsim {

namespace {

constexpr size_t cfg_domain = 0, cfg_bus = 4, cfg_device = 8, cfg_function = 12;
constexpr size_t cfg_offset = 16, cfg_width = 20, cfg_value = 32;
constexpr uint32_t config_size = 4096;
constexpr uint32_t config_marker = 0x43464731;  // "CFG1", after the 4096 bytes

const Json::Value &member(const Json::Value &obj, const char *key) {
    const Json::Value *v = card::member(obj, key);
    return v ? *v : Json::Value::nullSingleton();
}

uint64_t json_u64(const Json::Value &obj, const char *key, uint64_t fallback) {
    const Json::Value &v = member(obj, key);
    return v.isNumeric() ? v.asUInt64() : fallback;
}

void put_le(uint8_t *p, uint64_t value, size_t bytes) {
    for (size_t i = 0; i < bytes; ++i) {
        p[i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

uint64_t get_le(const uint8_t *p, size_t bytes) {
    uint64_t v = 0;
    for (size_t i = 0; i < bytes; ++i) {
        v |= static_cast<uint64_t>(p[i]) << (8 * i);
    }
    return v;
}

bool make_dirs(const std::string &path) {
    for (size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
        ::mkdir(path.substr(0, slash).c_str(), 0755);
    }
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool same_location(const PciLocation &a, const PciLocation &b) {
    return a.domain == b.domain && a.bus == b.bus && a.device == b.device &&
           a.function == b.function;
}

// The configuration space of the card on NODE, initialised from its state on first use.
uint8_t *config_space(System &sys, int node) {
    const PciLocation loc = card_pci_location(sys, node);
    uint8_t *space = sys.mapped("pci/" + pci_address_text(loc), config_size + 4);
    if (space == nullptr || get_le(space + config_size, 4) == config_marker) {
        return space;
    }
    const Json::Value &pci = member(sys.card(node), "pci");
    const CardBar bar = card_bar(sys, node);
    put_le(space + 0x00, loc.vendor, 2);
    put_le(space + 0x02, loc.device_id, 2);
    put_le(space + 0x04, 0x0006, 2);    // memory space and bus master enabled
    put_le(space + 0x08, 0x01, 1);      // revision
    put_le(space + 0x09, 0x010800, 3);  // class: non-volatile memory controller
    put_le(space + 0x0e, json_u32(pci, "header_type", 0), 1);
    put_le(space + 0x10, bar.start & 0xfffffff0u, 4);  // BAR 0: 32-bit memory
    put_le(space + 0x2c, loc.subsystem_vendor, 2);
    put_le(space + 0x2e, loc.subsystem_id, 2);
    const Json::Value &words = member(pci, "config");
    if (words.isObject()) {
        for (const std::string &key : words.getMemberNames()) {
            const unsigned long offset = std::strtoul(key.c_str(), nullptr, 0);
            if (offset % 4 == 0 && offset + 4 <= config_size) {
                put_le(space + offset, words[key].asUInt(), 4);
            }
        }
    }
    put_le(space + config_size, config_marker, 4);
    return space;
}

// Whether the byte at OFFSET belongs to an error status register of SPACE, whose bits clear
// when written with one. The lists are followed as the capability headers stand, bounded.
bool write_one_clears(const uint8_t *space, uint32_t offset) {
    uint32_t cap = space[0x34];
    for (int step = 0; step < 48 && cap != 0 && cap + 0x0c <= config_size; ++step) {
        if (space[cap] == 0x10) {
            if (offset >= cap + 0x0a && offset < cap + 0x0c) {
                return true;
            }
            break;
        }
        cap = space[cap + 1];
    }
    uint32_t ext = 0x100;
    for (int step = 0; step < 960 && ext >= 0x100 && ext + 4 <= config_size; ++step) {
        const uint32_t header = static_cast<uint32_t>(get_le(space + ext, 4));
        if ((header & 0xffff) == 1 && ((offset >= ext + 0x04 && offset < ext + 0x08) ||
                                       (offset >= ext + 0x10 && offset < ext + 0x14))) {
            return true;
        }
        ext = header >> 20;
        if (ext == 0) {
            break;
        }
    }
    return false;
}

// Bits of the byte at OFFSET that a write of one leaves set ("keep_set" of the card).
uint8_t kept_bits(const Json::Value &card, uint32_t offset) {
    const Json::Value &keep = member(member(card, "pci"), "keep_set");
    if (!keep.isObject()) {
        return 0;
    }
    for (const std::string &key : keep.getMemberNames()) {
        const unsigned long reg = std::strtoul(key.c_str(), nullptr, 0);
        if (offset >= reg && offset < reg + 4) {
            return static_cast<uint8_t>(keep[key].asUInt64() >> (8 * (offset - reg)));
        }
    }
    return 0;
}

// The node whose card sits at LOC: the requesting node first, then every present node.
int node_at(System &sys, int requester, const PciLocation &loc) {
    if (sys.present(requester) && same_location(card_pci_location(sys, requester), loc)) {
        return requester;
    }
    for (int n = 0; n < node_count; ++n) {
        if (n != requester && sys.present(n) && same_location(card_pci_location(sys, n), loc)) {
            return n;
        }
    }
    return -1;
}

// Decodes a configuration request; the card's space and the byte count, or an errno. BASE
// and NODE (when not null) receive the whole space and the node that holds it.
int config_target(Request &req, uint8_t **space, size_t *bytes, uint8_t **whole = nullptr,
                  int *holder = nullptr) {
    PciLocation loc;
    loc.domain = req.rec.u32(cfg_domain);
    loc.bus = req.rec.u32(cfg_bus);
    loc.device = req.rec.u32(cfg_device);
    loc.function = req.rec.u32(cfg_function);
    const uint32_t offset = req.rec.u32(cfg_offset);
    const uint32_t width = req.rec.u32(cfg_width);
    if (width > 2) {
        return EINVAL;
    }
    *bytes = size_t{1} << width;
    if (offset > config_size - *bytes) {
        return EINVAL;
    }
    const int node = node_at(req.sys, req.node, loc);
    if (node < 0) {
        return ENODEV;
    }
    uint8_t *base = config_space(req.sys, node);
    if (base == nullptr) {
        return EIO;
    }
    *space = base + offset;
    if (whole != nullptr) {
        *whole = base;
    }
    if (holder != nullptr) {
        *holder = node;
    }
    return 0;
}

}  // namespace

PciLocation card_pci_location(const System &sys, int node) {
    const Json::Value &card = sys.card(node);
    const Json::Value &pci = member(card, "pci");
    const auto n = static_cast<uint32_t>(node);
    PciLocation loc;
    loc.domain = json_u32(pci, "domain", 0);
    loc.bus = json_u32(pci, "bus", 1 + n % 255);
    loc.device = json_u32(pci, "device", n / 255);
    loc.function = json_u32(pci, "function", 0);
    loc.slot = json_u32(pci, "slot", json_u32(card, "slot", n));
    loc.vendor = json_u32(pci, "vendor", 0x1aed);
    loc.device_id = json_u32(pci, "device_id", 0x2001);
    loc.subsystem_vendor = json_u32(pci, "subsystem_vendor", 0x1aed);
    loc.subsystem_id = json_u32(pci, "subsystem_id", 0x2001);
    return loc;
}

std::string pci_address_text(const PciLocation &loc) {
    char text[32];
    std::snprintf(text, sizeof text, "%04x:%02x:%02x.%01x", loc.domain & 0xffff, loc.bus & 0xff,
                  loc.device & 0xff, loc.function & 0xff);
    return text;
}

CardBar card_bar(const System &sys, int node) {
    const Json::Value &bar = member(sys.card(node), "bar");
    CardBar b;
    b.start = json_u64(bar, "start", 0xf0000000u + static_cast<uint64_t>(node) * 0x100000u);
    b.length = json_u64(bar, "length", 0x10000u);
    return b;
}

bool write_resource_file(System &sys, int node) {
    if (sys.dir().empty() || !sys.present(node)) {
        return false;
    }
    const std::string dir =
        sys.dir() + "/root/sys/bus/pci/devices/" + pci_address_text(card_pci_location(sys, node));
    if (!make_dirs(dir + "/")) {
        return false;
    }
    uint64_t lines[6][3] = {};
    const Json::Value &resource = member(sys.card(node), "resource");
    if (resource.isArray()) {
        for (Json::ArrayIndex i = 0; i < resource.size() && i < 6; ++i) {
            for (Json::ArrayIndex f = 0; f < resource[i].size() && f < 3; ++f) {
                lines[i][f] = resource[i][f].asUInt64();
            }
        }
    } else {
        const CardBar bar = card_bar(sys, node);
        lines[0][0] = bar.start;
        lines[0][1] = bar.start + bar.length - 1;
        lines[0][2] = 0x40200;  // memory BAR
    }
    std::FILE *file = std::fopen((dir + "/resource").c_str(), "w");
    if (file == nullptr) {
        return false;
    }
    for (const auto &line : lines) {
        std::fprintf(file, "0x%016" PRIx64 " 0x%016" PRIx64 " 0x%016" PRIx64 "\n", line[0], line[1],
                     line[2]);
    }
    return std::fclose(file) == 0;
}

}  // namespace zcdsim

ZCDSIM_REQUEST(0x80186810, pci_location, zcdsim::Access::read_only) {
    const zcdsim::PciLocation loc = zcdsim::card_pci_location(req.sys, req.node);
    req.rec.zero(0, req.rec.size());
    req.rec.put_u8(0, static_cast<uint8_t>(loc.bus));
    req.rec.put_u8(1, static_cast<uint8_t>(loc.device));
    req.rec.put_u8(2, static_cast<uint8_t>(loc.function));
    req.rec.put_u8(3, static_cast<uint8_t>(loc.slot));
    req.rec.put_u32(4, loc.vendor);
    req.rec.put_u32(8, loc.device_id);
    req.rec.put_u16(12, static_cast<uint16_t>(loc.subsystem_vendor));
    req.rec.put_u16(14, static_cast<uint16_t>(loc.subsystem_id));
    req.rec.put_u32(16, loc.domain);
    return 0;
}

ZCDSIM_REQUEST(0xc028682d, pci_config_read, zcdsim::Access::read_only) {
    uint8_t *at = nullptr;
    size_t bytes = 0;
    const int err = zcdsim::config_target(req, &at, &bytes);
    if (err != 0) {
        return err;
    }
    req.rec.put_u64(zcdsim::cfg_value, zcdsim::get_le(at, bytes));
    return 0;
}

ZCDSIM_REQUEST(0xc028682e, pci_config_write, zcdsim::Access::read_only) {
    uint8_t *at = nullptr;
    uint8_t *space = nullptr;
    size_t bytes = 0;
    int node = 0;
    const int err = zcdsim::config_target(req, &at, &bytes, &space, &node);
    if (err != 0) {
        return err;
    }
    const uint64_t value = req.rec.u64(zcdsim::cfg_value);
    const auto first = static_cast<uint32_t>(at - space);
    for (size_t i = 0; i < bytes; ++i) {
        const auto written = static_cast<uint8_t>(value >> (8 * i));
        const uint32_t offset = first + static_cast<uint32_t>(i);
        if (zcdsim::write_one_clears(space, offset)) {
            const uint8_t kept = zcdsim::kept_bits(req.sys.card(node), offset);
            at[i] = static_cast<uint8_t>(at[i] & (~written | kept));
        } else {
            at[i] = written;
        }
    }
    return 0;
}

ZCDSIM_REQUEST(0x8010681e, csr_bar_location, zcdsim::Access::read_only) {
    const zcdsim::CardBar bar = zcdsim::card_bar(req.sys, req.node);
    req.rec.put_u64(0, bar.start);
    req.rec.put_u64(8, bar.length);
    return 0;
}

// The kernel shows a resource file for every card's PCI function.
ZCDSIM_STATE_INIT(pci_resource_files) {
    for (int node = 0; node < zcdsim::node_count; ++node) {
        if (sys.present(node) && !zcdsim::write_resource_file(sys, node)) {
            return EIO;
        }
    }
    return 0;
}
