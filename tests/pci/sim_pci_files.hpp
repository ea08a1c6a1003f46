// Files of the simulated system that the PCI library and the register context read: the
// sysfs resource file of a PCI function, and the passive /dev/mem window at a physical
// address. Both live in the simulator's state directory.
#pragma once

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace sim_files {

struct resource_line {
    std::uint64_t start;
    std::uint64_t end;
    std::uint64_t flags;
};

inline constexpr std::uint64_t memory_bar = 0x40200;

// Writes DIR/root/sys/bus/pci/devices/<address>/resource with the given lines as the kernel
// formats them, or with `raw` text when given.
inline void write_resource(const std::string &state_dir, const std::string &address,
                           const std::vector<resource_line> &lines, const char *raw = nullptr) {
    const std::filesystem::path dir =
        std::filesystem::path(state_dir) / "root/sys/bus/pci/devices" / address;
    std::filesystem::create_directories(dir);
    std::ofstream out(dir / "resource", std::ios::trunc);
    if (raw != nullptr) {
        out << raw;
        return;
    }
    for (const resource_line &l : lines) {
        char text[80];
        std::snprintf(text, sizeof text, "0x%016" PRIx64 " 0x%016" PRIx64 " 0x%016" PRIx64 "\n",
                      l.start, l.end, l.flags);
        out << text;
    }
}

// Six resource lines: BAR `bar` at [start, start + length), the others empty.
inline std::vector<resource_line> one_bar(int bar, std::uint64_t start, std::uint64_t length,
                                          std::uint64_t flags = memory_bar) {
    std::vector<resource_line> lines(6, resource_line{0, 0, 0});
    lines[static_cast<std::size_t>(bar)] = {start, start + length - 1, flags};
    return lines;
}

// Path of the passive /dev/mem window mapped at physical address `start`.
inline std::filesystem::path window_file(const std::string &state_dir, std::uint64_t start) {
    char name[32];
    std::snprintf(name, sizeof name, "%" PRIx64, start);
    return std::filesystem::path(state_dir) / "mem" / name;
}

// Reads or writes a u32 in that window file (creating it, 64 KiB, when needed).
inline std::uint32_t window_u32(const std::string &state_dir, std::uint64_t start,
                                std::uint32_t offset) {
    std::ifstream in(window_file(state_dir, start), std::ios::binary);
    std::uint32_t v = 0;
    in.seekg(offset);
    in.read(reinterpret_cast<char *>(&v), sizeof v);
    return in ? v : 0xdeadbeef;
}

inline void set_window_u32(const std::string &state_dir, std::uint64_t start, std::uint32_t offset,
                           std::uint32_t value) {
    const auto path = window_file(state_dir, start);
    std::filesystem::create_directories(path.parent_path());
    if (!std::filesystem::exists(path)) {
        std::ofstream(path, std::ios::binary).put('\0');
        std::filesystem::resize_file(path, 0x10000);
    }
    std::fstream io(path, std::ios::binary | std::ios::in | std::ios::out);
    io.seekp(offset);
    io.write(reinterpret_cast<const char *>(&value), sizeof value);
}

}  // namespace sim_files
