// What other card models and the state set-up need of the PCI side of a card (req_pci.cpp):
// its location, its register window and its sysfs resource file.
#pragma once

#include <cstdint>
#include <string>

#include "system.hpp"

namespace zcdsim {

struct PciLocation {
    uint32_t domain = 0;
    uint32_t bus = 0;
    uint32_t device = 0;
    uint32_t function = 0;
    uint32_t slot = 0;
    uint32_t vendor = 0;
    uint32_t device_id = 0;
    uint32_t subsystem_vendor = 0;
    uint32_t subsystem_id = 0;
};

struct CardBar {
    uint64_t start = 0;
    uint64_t length = 0;
};

// The card's location as its state gives it (defaults: see req_pci.cpp).
PciLocation card_pci_location(const System &sys, int node);
// "dddd:bb:dd.f".
std::string pci_address_text(const PciLocation &loc);
// Where the card's register window lies ('h'30).
CardBar card_bar(const System &sys, int node);
// Writes DIR/root/sys/bus/pci/devices/<address>/resource for the card on NODE from its
// state: six lines "start end flags" in hex. False when it cannot be written.
bool write_resource_file(System &sys, int node);

}  // namespace zcdsim
