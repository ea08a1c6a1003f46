// The pieces of qim-pci-check shared by its sources: the run settings, the levelled output,
// the checked configuration accesses, the bridge tree and the report of one function.
#ifndef ZARN_TOOLS_QIM_PCI_CHECK_HPP
#define ZARN_TOOLS_QIM_PCI_CHECK_HPP

#include <zarn/pcidev.h>

#include <cstdint>

#include "capability_walk.hpp"

namespace pci_check {

// Exit status bits.
inline constexpr int status_warning = 1;
inline constexpr int status_error = 2;

struct run_settings {
    int verbosity = 0;
    int find_all = 0;
    bool enable_reporting = false;
    bool no_write = false;
    bool retrain = false;
    bool yes = false;
    int link_disable = -1;  // -1 leave alone, 1 disable, 0 enable
    bool optimize = false;
    int optimize_level = -1;  // -1: not given; else the max read request size index 0..5
    bool root = false;
    int status = 0;
};

// The process-wide settings of the run.
run_settings &settings();

// Writes the text when the verbosity is at least `level`: six blanks per tree depth (from
// depth 1), then the text.
void log_at_level(int level, int depth, const char *format, ...)
    __attribute__((format(printf, 3, 4)));

// Configuration accesses of one entry; a failure prints its line on standard error, sets
// status bit 1 and answers false. Reads also land in the entry's copy. With -n the writes
// do nothing (and answer true).
bool pci_read16_checked(pcidev_entry *entry, std::uint32_t offset, std::uint16_t *value);
bool pci_read32_checked(pcidev_entry *entry, std::uint32_t offset, std::uint32_t *value);
bool pci_write16_checked(pcidev_entry *entry, std::uint32_t offset, std::uint16_t value);
bool pci_write32_checked(pcidev_entry *entry, std::uint32_t offset, std::uint32_t value);

// The PCI Express report of one function, with its register changes, AER clearing (as
// root) and configuration dump.
void inspect_pcie_capabilities(pcidev_entry *entry, bool is_card, int depth);

// Scans the host, builds the bridge tree, reports every node and frees the tree.
void check_topology();

}  // namespace pci_check

#endif
