// A PCI function's sysfs resource file, as the register mapping reads it: every line number
// (and the out-of-range ones, which are held to 0..5) either gives a region or is refused
// with EINVAL, and a refusal leaves the caller's values alone.
#include <cerrno>
#include <cstdint>
#include <cstdio>

#include "qim/pci/pci_resource.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    for (int bar = -1; bar <= 6; ++bar) {
        // fmemopen refuses an empty buffer; an empty file reads as one without bytes.
        static const std::uint8_t nothing[1] = {0};
        std::FILE *stream = size > 0 ? fmemopen(const_cast<std::uint8_t *>(data), size, "r")
                                     : fmemopen(const_cast<std::uint8_t *>(nothing), 1, "r");
        if (stream == nullptr) {
            __builtin_trap();
        }
        if (size == 0) {
            std::fgetc(stream);
        }
        std::uint64_t start = 7, length = 7;
        bool memory = true;
        const int result = pci_resource_parse(stream, bar, &start, &length, &memory);
        std::fclose(stream);
        if (result != 0 && (result != EINVAL || start != 7 || length != 7 || !memory)) {
            __builtin_trap();
        }
    }
    return 0;
}
