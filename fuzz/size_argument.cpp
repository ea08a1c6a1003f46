// Size arguments as a user types them, under every unit list and mode a utility uses.
#include <zarn/util.h>

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    // The first byte picks the options, the rest is the argument.
    const std::uint8_t mode = data[0];
    const std::string text(reinterpret_cast<const char *>(data + 1), size - 1);
    static const char *const names[] = {"bytes",     "kilobytes", "megabytes", "gigabytes",
                                        "terabytes", "petabytes", "percent",   nullptr};
    const char *units = (mode & 1) != 0 ? "BKMGTP%" : "KMGT";
    bool is_percent = false;
    std::uint32_t percent = 0;
    std::uint64_t bytes = 0;
    const int result = parse_size_argument(
        text.c_str(), 's', units, names, (mode & 2) != 0 ? &is_percent : nullptr, &percent, &bytes,
        (mode & 4) != 0, (mode & 8) != 0, (mode & 16) != 0);
    if (result == 0 && is_percent && (percent < 1 || percent > 100)) {
        __builtin_trap();  // a percentage outside 1..100 was accepted
    }
    return 0;
}
