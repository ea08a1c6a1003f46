// The /proc entries the library and qim-status read: /proc/meminfo into the host's memory
// figures, and the driver's data_device and client entries (one short read of at most 79
// bytes each) into node paths. A path is always "/dev/" and the entry's name.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "qim-status/proc_entry_text.hpp"
#include "zarn/platform/host_handle_linux.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size > 0) {
        std::FILE *stream = fmemopen(const_cast<std::uint8_t *>(data), size, "r");
        if (stream == nullptr) {
            __builtin_trap();
        }
        zarn::host_handle_linux host;
        host.read_meminfo(stream);
        std::fclose(stream);
    }

    char text[80];
    const std::size_t length = size < sizeof text - 1 ? size : sizeof text - 1;
    std::memcpy(text, data, length);
    text[length] = '\0';
    for (const std::size_t room : {std::size_t{0}, std::size_t{4}, std::size_t{96}}) {
        char path[96];
        std::memset(path, 'x', sizeof path);
        qim::data_device_path(text, path, room);
        if (room > 0 && (std::memchr(path, '\0', room) == nullptr ||
                         std::strncmp(path, "/dev/", room - 1 < 5 ? room - 1 : 5) != 0 ||
                         std::strchr(path, ':') != nullptr)) {
            __builtin_trap();
        }
        char client[80];
        std::memcpy(client, data, length);
        std::memset(path, 'x', sizeof path);
        const int result = qim::client_device_path(client, length, path, room);
        if (result != 0 && result != -2) {
            __builtin_trap();
        }
        if (result == 0 && room > 0 &&
            (std::memchr(path, '\0', room) == nullptr ||
             std::strncmp(path, "/dev/", room - 1 < 5 ? room - 1 : 5) != 0)) {
            __builtin_trap();
        }
    }
    return 0;
}
