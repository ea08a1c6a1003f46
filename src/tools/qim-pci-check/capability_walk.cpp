// The capability walks over a function's configuration copy.
#include "capability_walk.hpp"

namespace pci_check {

namespace {

constexpr std::uint32_t status_register = 0x06;
constexpr std::uint16_t status_capability_list = 0x10;
constexpr std::uint32_t capability_pointer = 0x34;
constexpr std::uint8_t pcie_capability_id = 0x10;
constexpr std::uint32_t extended_start = 0x100;
constexpr std::uint32_t aer_id = 1, aer_version = 1;
constexpr std::uint32_t link_capabilities = 0x0c, link_status = 0x12;

}  // namespace

std::uint16_t copy_u16(const pcidev_entry *entry, std::uint32_t offset) {
    // The lower address holds the low byte: 0x34 followed by 0x12 gives 0x1234.
    return static_cast<std::uint16_t>(entry->config[offset] | entry->config[offset + 1] << 8);
}

std::uint32_t copy_u32(const pcidev_entry *entry, std::uint32_t offset) {
    // The upper half is widened to 32 unsigned bits before the shift, so its top bit cannot run
    // into the sign of an int.
    return copy_u16(entry, offset) | std::uint32_t{copy_u16(entry, offset + 2)} << 16;
}

std::uint32_t walk_to_pcie(const pcidev_entry *entry, capability_trace trace, int depth) {
    std::uint32_t offset = entry->config[capability_pointer];
    for (int step = 0; step < standard_capability_limit && offset != 0 && offset != 0xff; ++step) {
        // Both the id byte and the next-pointer byte after it are read, hence the margin of two.
        if (offset > PCIDEV_CONFIG_SIZE - 2) {
            return 0;
        }
        const std::uint8_t id = entry->config[offset];
        // Traced before the id is compared, so the PCI Express capability itself is reported too.
        if (trace != nullptr) {
            trace(offset, id, depth);
        }
        if (id == pcie_capability_id) {
            // The first match decides: one that does not fit in the copy gives 0 and the walk does
            // not look further.
            return offset + pcie_capability_bytes <= PCIDEV_CONFIG_SIZE ? offset : 0;
        }
        offset = entry->config[offset + 1];
    }
    return 0;
}

std::uint32_t find_pcie_capability(const pcidev_entry *entry, bool require_list) {
    if (require_list && (copy_u16(entry, status_register) & status_capability_list) == 0) {
        return 0;
    }
    return walk_to_pcie(entry, nullptr, 0);
}

int link_bandwidth_mbs(const pcidev_entry *entry, bool maximum) {
    const std::uint32_t cap = find_pcie_capability(entry, true);
    if (cap == 0) {
        return 0;
    }
    // Speed sits in bits 0-3 and width in bits 4-9 of both registers, so the low 16 bits of Link
    // Capabilities are enough.
    const std::uint16_t link = copy_u16(entry, cap + (maximum ? link_capabilities : link_status));
    static const int per_lane[4] = {0, 250, 500, 1000};
    const unsigned speed = link & 0xfu;
    const int width = (link >> 4) & 0x3f;
    // For example 0x0083 is speed 3 and width 8, giving 8 * 1000 = 8000.
    return speed <= 3 ? width * per_lane[speed] : 0;
}

std::uint32_t next_aer_capability(const pcidev_entry *entry, extended_walk &walk) {
    while (walk.steps < extended_capability_limit) {
        const std::uint32_t offset = walk.offset;
        if (offset < extended_start || offset > PCIDEV_CONFIG_SIZE - 4) {
            return 0;
        }
        ++walk.steps;
        const std::uint32_t header = copy_u32(entry, offset);
        // Stored before the match test, so the call after a hit resumes behind it. Header
        // 0x14810001 splits into id 1, version 1 and next offset 0x148.
        walk.offset = header >> 20;  // 0 ends the walk at the next call
        const std::uint32_t id = header & 0xffffu;
        const std::uint32_t version = (header >> 16) & 0xfu;
        // Unlike the standard walk, an AER capability that does not fit is passed over and the
        // list is followed further.
        if (id == aer_id && version == aer_version &&
            offset + aer_capability_bytes <= PCIDEV_CONFIG_SIZE) {
            return offset;
        }
    }
    return 0;
}

}  // namespace pci_check
