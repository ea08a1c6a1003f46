// The Linux host back end: /proc/meminfo and the cluster-master flag.
#include "zarn/platform/host_handle_linux.hpp"

#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "zarn/core/error.hpp"
#include "zarn/platform/cluster_client.hpp"
#include "zarn/platform/property_bits.hpp"

namespace zarn {

namespace {

// Longest piece of a line parsed at once; a longer line is parsed piece by piece.
constexpr int meminfo_piece = 255;

// One "Key: value [unit]" line; false (key and value cleared) unless both convert. The key
// is bounded to 31 characters, so a longer one cannot overrun and matches nothing.
bool parse_meminfo_line(const char *line, char (&key)[32], unsigned long long &value) {
    if (std::sscanf(line, "%31s %llu %*s", key, &value) == 2) {
        return true;
    }
    key[0] = '\0';
    value = 0;
    return false;
}

std::uint64_t kilobytes_to_bytes(unsigned long long kilobytes) {
    return static_cast<std::uint64_t>(kilobytes) << 10;
}

}  // namespace

qim_error_code_t host_handle_linux::create(host_handle_platform **out, qim_error_t *err) {
    return create_host_back_end<host_handle_linux>(out, err);
}

void host_handle_linux::load_property(std::uint32_t id, qim_error_t *err) {
    if (id == host_is_cluster_master) {
        read_cluster_master(err);
    } else {
        read_meminfo();
    }
}

void host_handle_linux::read_meminfo(const char *path) {
    std::FILE *stream = std::fopen(path, "re");
    if (stream == nullptr) {
        return;
    }
    read_meminfo(stream);
    std::fclose(stream);
}

void host_handle_linux::read_meminfo(std::FILE *stream) {
    char line[meminfo_piece + 1];
    bool free_seen = false;
    std::uint64_t free_bytes = 0;
    while (std::fgets(line, sizeof line, stream) != nullptr) {
        char key[32] = {};
        unsigned long long value = 0;
        if (!parse_meminfo_line(line, key, value)) {
            continue;
        }
        const std::uint64_t bytes = kilobytes_to_bytes(value);
        if (std::strcmp(key, "MemTotal:") == 0) {
            ram_total_physical = bytes;
            mark_property_filled(*this, host_ram_total_physical);
        } else if (std::strcmp(key, "MemFree:") == 0) {
            ram_available_kernel = bytes;
            mark_property_filled(*this, host_ram_available_kernel);
            free_bytes = bytes;
            free_seen = true;
        } else if (std::strcmp(key, "SwapTotal:") == 0) {
            ram_total_virtual = bytes;
            mark_property_filled(*this, host_ram_total_virtual);
        } else if (std::strcmp(key, "SwapFree:") == 0) {
            ram_available_virtual = bytes;
            mark_property_filled(*this, host_ram_available_virtual);
        } else if (std::strcmp(key, "Inactive:") == 0 && free_seen) {
            // Available physical memory counts the inactive pages as reclaimable.
            ram_available_physical = bytes + free_bytes;
            mark_property_filled(*this, host_ram_available_physical);
        }
    }
}

void host_handle_linux::read_cluster_master(qim_error_t *err) {
    try {
        cluster_reader reader;
        is_cluster_master = reader.is_cluster_master();
        mark_property_filled(*this, host_is_cluster_master);
    } catch (const std::runtime_error &failure) {
        set_error_formatted(err::internal_failure, err, failure.what());
    } catch (...) {
        set_error_plain(err::internal_failure, err);
    }
}

}  // namespace zarn
