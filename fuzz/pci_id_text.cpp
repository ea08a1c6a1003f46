// PCI location texts ("dddd:bb:dd.f" and "bb:dd.f") as a user or sysfs gives them: an
// accepted text must read back as the location it was parsed into.
#include <zarn/pcidev.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::string text(reinterpret_cast<const char *>(data), size);
    std::uint16_t domain = 0;
    std::uint8_t bus = 0, device = 0, function = 0;
    if (pcidev_parse_id(text.c_str(), &domain, &bus, &device, &function) != nullptr) {
        return 0;
    }
    char again[32];
    std::snprintf(again, sizeof again, "%04x:%02x:%02x.%x", domain, bus, device, function);
    std::uint16_t domain2 = 1;
    std::uint8_t bus2 = 1, device2 = 1, function2 = 1;
    if (pcidev_parse_id(again, &domain2, &bus2, &device2, &function2) != nullptr ||
        domain2 != domain || bus2 != bus || device2 != device || function2 != function) {
        __builtin_trap();
    }
    return 0;
}
