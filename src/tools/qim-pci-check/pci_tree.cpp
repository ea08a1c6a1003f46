// The topology part of qim-pci-check: the run settings and output, the checked
// configuration accesses, the bridge tree built from the PCI device table, the bandwidth
// each bridge needs, and the walk that reports every node and function.
#include <zarn/csr.h>
#include <zarn/pcidev.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "pci_check.hpp"

namespace pci_check {

run_settings &settings() {
    static run_settings s;
    return s;
}

void log_at_level(int level, int depth, const char *format, ...) {
    if (settings().verbosity < level) {
        return;
    }
    for (int i = 0; i < depth; ++i) {
        std::fputs("      ", stdout);
    }
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
}

namespace {

bool read_failed(const pcidev_entry *entry, int bits, int error) {
    std::fprintf(stderr, "Error: failed to read %d bits from pci device %s. (err: %d)\n", bits,
                 entry->name, error);
    settings().status |= status_error;
    return false;
}

bool write_failed(const pcidev_entry *entry, int bits, int error) {
    std::fprintf(stderr, "Error: failed to write %d bits to pci device %s. (err: %d)\n", bits,
                 entry->name, error);
    settings().status |= status_error;
    return false;
}

}  // namespace

bool pci_read16_checked(pcidev_entry *entry, std::uint32_t offset, std::uint16_t *value) {
    const int error = pcidev_cfg_read16(entry, offset, value);
    return error == 0 || read_failed(entry, 16, error);
}

bool pci_read32_checked(pcidev_entry *entry, std::uint32_t offset, std::uint32_t *value) {
    const int error = pcidev_cfg_read32(entry, offset, value);
    return error == 0 || read_failed(entry, 32, error);
}

bool pci_write16_checked(pcidev_entry *entry, std::uint32_t offset, std::uint16_t value) {
    if (settings().no_write) {
        return true;
    }
    const int error = pcidev_cfg_write16(entry, offset, value);
    return error == 0 || write_failed(entry, 16, error);
}

bool pci_write32_checked(pcidev_entry *entry, std::uint32_t offset, std::uint32_t value) {
    if (settings().no_write) {
        return true;
    }
    const int error = pcidev_cfg_write32(entry, offset, value);
    return error == 0 || write_failed(entry, 32, error);
}

namespace {

constexpr std::uint32_t unplaced_mark = 1;
constexpr std::size_t child_limit = 128;
constexpr std::uint16_t bridge_class = 0x0604;
constexpr int root_available = 999999;
constexpr int bandwidth_per_card = 1000;

// Firmware registers of the cards, as offsets in the register block at 0x8000.
constexpr std::uint32_t firmware_register = 0xd0;
constexpr std::uint32_t firmware_version_register = 0x120c;
constexpr std::uint32_t firmware_in_version_register = 105900;
constexpr std::uint32_t firmware_version_base = 100000;

struct bridge_node {
    bridge_node *parent = nullptr;
    std::uint16_t domain = 0;
    std::uint8_t bus = 0, device = 0, function = 0;
    std::uint8_t secondary = 0, subordinate = 0;
    int needed = 0;
    int available = 0;
    int cards_below = 0;
    std::vector<std::unique_ptr<bridge_node>> children;
};

std::uint16_t class_code(const pcidev_entry *e) {
    return static_cast<std::uint16_t>(e->config[0x0a] | e->config[0x0b] << 8);
}

bool is_pci_bridge(const pcidev_entry *e) {
    return class_code(e) == bridge_class;
}

bool is_root(const bridge_node &node) {
    return node.parent == nullptr;
}

std::uint64_t order_key(const pcidev_entry *e) {
    return std::uint64_t{e->domain} << 24 | std::uint64_t{e->bus} << 16 |
           std::uint64_t{e->device} << 8 | e->function;
}

// The table's functions in ascending (domain, bus, device, function) order, after
// 0000:00:00.0, which is the starting point and not itself a visited function.
std::vector<pcidev_entry *> functions_in_order() {
    std::vector<pcidev_entry *> found;
    for (pcidev_entry *e = pcidev_first(); e != nullptr; e = pcidev_next(e)) {
        if (order_key(e) != 0) {
            found.push_back(e);
        }
    }
    std::vector<pcidev_entry *> ordered;
    std::uint64_t last = 0;
    for (;;) {
        pcidev_entry *next = nullptr;
        for (pcidev_entry *e : found) {
            if (order_key(e) > last && (next == nullptr || order_key(e) < order_key(next))) {
                next = e;
            }
        }
        if (next == nullptr) {
            return ordered;
        }
        ordered.push_back(next);
        last = order_key(next);
    }
}

// Whether the non-bridge function `e` sits below `node`: on its secondary bus in its
// domain, or, for the root, not placed below any bridge.
bool function_below(const bridge_node &node, const pcidev_entry *e) {
    if (is_pci_bridge(e)) {
        return false;
    }
    if (is_root(node)) {
        return (e->flags & unplaced_mark) != 0;
    }
    return e->domain == node.domain && e->bus == node.secondary;
}

void add_bridge_node(bridge_node &parent, const pcidev_entry *e) {
    if (parent.children.size() >= child_limit) {
        return;
    }
    auto node = std::make_unique<bridge_node>();
    node->parent = &parent;
    node->domain = e->domain;
    node->bus = e->bus;
    node->device = e->device;
    node->function = e->function;
    node->secondary = e->config[0x19];
    node->subordinate = e->config[0x1a];
    node->available = link_bandwidth_mbs(e, false);
    parent.children.push_back(std::move(node));
}

void place_bridge(bridge_node &root, const pcidev_entry *e) {
    const std::uint8_t primary = e->config[0x18];
    bridge_node *node = &root;
    while (node->secondary != primary || node->domain != e->domain) {
        bridge_node *inside = nullptr;
        for (const auto &child : node->children) {
            if (child->domain == e->domain && child->secondary <= primary &&
                primary <= child->subordinate) {
                inside = child.get();
                break;
            }
        }
        if (inside == nullptr) {
            break;
        }
        node = inside;
    }
    for (const auto &child : node->children) {
        if (child->domain == e->domain && child->secondary == e->bus) {
            return;
        }
    }
    add_bridge_node(*node, e);
}

void unmark_child_devices(const bridge_node &node, const std::vector<pcidev_entry *> &functions) {
    for (const auto &child : node.children) {
        for (pcidev_entry *e : functions) {
            if (!is_pci_bridge(e) && e->domain == child->domain && e->bus == child->secondary) {
                e->flags &= ~unplaced_mark;
            }
        }
        unmark_child_devices(*child, functions);
    }
}

void sum_needed_bandwidth(bridge_node &node, const std::vector<pcidev_entry *> &functions) {
    node.needed = 0;
    for (const auto &child : node.children) {
        sum_needed_bandwidth(*child, functions);
        node.needed += child->needed;
    }
    for (const pcidev_entry *e : functions) {
        if (e->function == 0 && function_below(node, e)) {
            node.needed += link_bandwidth_mbs(e, true);
        }
    }
}

void count_cards_below(bridge_node &node, const std::vector<pcidev_entry *> &functions) {
    node.cards_below = 0;
    for (const auto &child : node.children) {
        count_cards_below(*child, functions);
        node.cards_below += child->cards_below;
    }
    for (const pcidev_entry *e : functions) {
        if (function_below(node, e) && pcidev_is_own(e)) {
            ++node.cards_below;
        }
    }
}

void print_label(const pcidev_entry *e, int depth) {
    if (e->label[0] != '\0') {
        log_at_level(0, depth, "%s\n", e->label);
    }
}

// The firmware version: in the register itself, or in the version register (offset by
// 100000 when the register says 105900).
std::uint32_t firmware_version(const csr_context *csr) {
    const std::uint32_t value = csr_read_block_8000(csr, firmware_register);
    if (value == firmware_in_version_register) {
        return csr_read_block_8000(csr, firmware_version_register) + firmware_version_base;
    }
    if (value == CSR_INDIRECT_MARKER) {
        return csr_read_block_8000(csr, firmware_version_register);
    }
    return value;
}

void report_bridge(const bridge_node &node, pcidev_entry *e, int depth) {
    if (node.cards_below == 0 && settings().find_all == 0) {
        return;
    }
    log_at_level(0, 0, "\n");
    if (node.domain == 0 && node.secondary == 0) {
        log_at_level(0, depth, "Root Bridge PCIe %d MB/sec needed max\n", node.needed);
        print_label(e, depth);
    } else {
        log_at_level(0, depth, "Bridge %04x:%02x:%02x.%02x (%02x-%02x) (%04x:%04x)\n", node.domain,
                     node.bus, node.device, node.function, node.secondary, node.subordinate,
                     e->vendor_id, e->device_id);
        print_label(e, depth);
        const bool short_of_needed = node.needed > node.available;
        const bool marked =
            short_of_needed || node.available < bandwidth_per_card * node.cards_below;
        log_at_level(0, depth, "  %c Needed %d MB/sec Avail %d MB/sec\n", marked ? '*' : ' ',
                     node.needed, node.available);
        if (short_of_needed) {
            settings().status |= status_warning;
        }
    }
    inspect_pcie_capabilities(e, false, depth);
}

void report_card(pcidev_entry *e, int depth) {
    log_at_level(0, 0, "\n");
    log_at_level(0, depth, "Valdrum %04x:%02x:%02x.%x (%04x) ", e->domain, e->bus, e->device,
                 e->function, e->device_id);
    if (!settings().root) {
        return;
    }
    csr_context csr{};
    const bool mapped = csr_init_by_pci_device(e, &csr) == 0;
    if (mapped) {
        log_at_level(0, 0, "Firmware %d\n", static_cast<int>(firmware_version(&csr)));
    } else {
        log_at_level(0, 0, "\n");
    }
    print_label(e, depth);
    inspect_pcie_capabilities(e, true, depth);
    if (mapped) {
        csr_unmap(&csr);
    }
}

void report_function(pcidev_entry *e, int depth) {
    if (pcidev_is_own(e)) {
        report_card(e, depth);
        return;
    }
    if (settings().find_all == 0) {
        return;
    }
    log_at_level(0, 0, "\n");
    log_at_level(0, depth, "Device %04x:%02x:%02x.%x (%04x:%04x)\n", e->domain, e->bus, e->device,
                 e->function, e->vendor_id, e->device_id);
    print_label(e, depth);
    inspect_pcie_capabilities(e, false, depth);
}

void walk_bridge_tree(const bridge_node &node, int depth,
                      const std::vector<pcidev_entry *> &functions) {
    pcidev_entry *own = pcidev_find(node.domain, node.bus, node.device, node.function);
    if (own == nullptr) {
        log_at_level(0, depth, "Error finding device\n");
        return;
    }
    report_bridge(node, own, depth);
    for (const auto &child : node.children) {
        walk_bridge_tree(*child, depth + 1, functions);
    }
    for (pcidev_entry *e : functions) {
        if (function_below(node, e)) {
            report_function(e, depth + 1);
        }
    }
}

}  // namespace

void check_topology() {
    bridge_node root;
    root.subordinate = 255;
    root.available = root_available;
    std::vector<pcidev_entry *> functions;
    if (pcidev_scan(1) == 0) {
        functions = functions_in_order();
    } else {
        // Configuration space that could not be read is a failed access, not a clean bus.
        settings().status |= status_error;
    }
    for (pcidev_entry *e : functions) {
        e->flags |= unplaced_mark;
    }
    for (pcidev_entry *e : functions) {
        if (is_pci_bridge(e)) {
            place_bridge(root, e);
        }
    }
    unmark_child_devices(root, functions);
    sum_needed_bandwidth(root, functions);
    count_cards_below(root, functions);
    walk_bridge_tree(root, 0, functions);
}

}  // namespace pci_check
