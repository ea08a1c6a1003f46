// The sysfs resource file of a PCI function: one "start end flags" line per region, each
// number in C notation (0x... in practice).
#ifndef QIM_PCI_PCI_RESOURCE_HPP
#define QIM_PCI_PCI_RESOURCE_HPP

#include <cstdint>
#include <cstdio>

// The region of line BAR (held to 0..5) read from STREAM to its start, its size and whether it
// is memory space (flag 0x200): 0, or EINVAL when the line is missing or is not three numbers.
int pci_resource_parse(std::FILE *stream, int bar, std::uint64_t *start, std::uint64_t *size,
                       bool *memory);

#endif
