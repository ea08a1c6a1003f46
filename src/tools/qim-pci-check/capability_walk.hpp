// The walks over a function's copy of its configuration space: the standard capability list
// to the PCI Express capability, the extended list to each AER capability, and the link
// bandwidth read from the copy. Only the copy is read, so every offset the bytes give is
// checked against the copy's size before it is followed.
#ifndef ZARN_TOOLS_QIM_PCI_CHECK_CAPABILITY_WALK_HPP
#define ZARN_TOOLS_QIM_PCI_CHECK_CAPABILITY_WALK_HPP

#include <zarn/pcidev.h>

#include <cstdint>

namespace pci_check {

// Longest standard and extended capability lists followed: a list that loops ends there.
inline constexpr int standard_capability_limit = 48;
inline constexpr int extended_capability_limit = 960;

// Bytes of the PCI Express and the AER capability the report reads.
inline constexpr std::uint32_t pcie_capability_bytes = 0x14;
inline constexpr std::uint32_t aer_capability_bytes = 0x14;

// Little-endian values of the copy; OFFSET and the bytes after it lie inside it.
std::uint16_t copy_u16(const pcidev_entry *entry, std::uint32_t offset);
std::uint32_t copy_u32(const pcidev_entry *entry, std::uint32_t offset);

// Called for every standard capability the walk reaches, with its offset and id.
using capability_trace = void (*)(std::uint32_t offset, std::uint8_t id, int depth);

// Offset of the PCI Express capability, or 0: bounded, and only a capability that lies wholly
// inside the copy. TRACE may be null.
std::uint32_t walk_to_pcie(const pcidev_entry *entry, capability_trace trace, int depth);

// Offset of the PCI Express capability in the entry's copy, or 0 when it has none. The
// status register must announce a capability list when `require_list` is set.
std::uint32_t find_pcie_capability(const pcidev_entry *entry, bool require_list);

// Link bandwidth in MB/s: `maximum` false the current link (Link Status), true the maximum
// (Link Capabilities); 0 without a PCI Express capability or for an unknown speed.
int link_bandwidth_mbs(const pcidev_entry *entry, bool maximum);

// Place of a walk over the extended capabilities, from 0x100.
struct extended_walk {
    std::uint32_t offset = 0x100;
    int steps = 0;
};

// The offset of the next AER capability (id 1, version 1) whose registers lie inside the
// copy, or 0 at the end of the list. The next place is taken from the header as it was read
// before the caller touches the capability. An offset below 0x100 or past the copy ends the
// walk; so does the step limit.
std::uint32_t next_aer_capability(const pcidev_entry *entry, extended_walk &walk);

}  // namespace pci_check

#endif
