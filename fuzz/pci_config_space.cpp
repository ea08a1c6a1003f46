// A function's configuration space as the driver hands it over, walked as qim-pci-check and
// the library walk it: the identity, the capability lists and the link bandwidth. Every
// capability found must lie wholly inside the copy and be the kind it was looked for.
#include <zarn/pcidev.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "qim-pci-check/capability_walk.hpp"

using namespace pci_check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    static pcidev_entry entry;
    std::memset(entry.config, 0, sizeof entry.config);
    std::memcpy(entry.config, data, size < sizeof entry.config ? size : sizeof entry.config);

    pcidev_copy_ids(&entry);
    (void)pcidev_is_own(&entry);
    (void)pcidev_memory_enabled(&entry);

    for (const bool require_list : {false, true}) {
        const std::uint32_t cap = find_pcie_capability(&entry, require_list);
        if (cap != 0 &&
            (cap + pcie_capability_bytes > PCIDEV_CONFIG_SIZE || entry.config[cap] != 0x10)) {
            __builtin_trap();
        }
    }
    for (const bool maximum : {false, true}) {
        const int bandwidth = link_bandwidth_mbs(&entry, maximum);
        if (bandwidth < 0 || bandwidth > 63 * 1000) {
            __builtin_trap();
        }
    }
    extended_walk walk;
    int found = 0;
    for (std::uint32_t aer = next_aer_capability(&entry, walk); aer != 0;
         aer = next_aer_capability(&entry, walk)) {
        if (aer < 0x100 || aer + aer_capability_bytes > PCIDEV_CONFIG_SIZE ||
            (copy_u32(&entry, aer) & 0xfffffu) != 0x10001u || ++found > extended_capability_limit) {
            __builtin_trap();
        }
    }
    return 0;
}
