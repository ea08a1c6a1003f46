// Reading a whole XSVF file into memory, for callers that play a stream from a file.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>

#include "zarn/handles/update/xsvf_player.hpp"

namespace zarn {

int xsvf_read_file(const char *path, std::uint8_t **buffer, std::uint32_t *size) {
    *buffer = nullptr;
    *size = 0;
    struct stat st {};
    if (stat(path, &st) != 0 || st.st_size < 0 ||
        static_cast<unsigned long long>(st.st_size) > 0xFFFFFFFFull) {
        std::printf("error: unable to stat file %s\n", path);
        return -1;
    }
    std::FILE *file = std::fopen(path, "rb");
    if (file == nullptr) {
        std::printf("error: unable to open %s for reading\n", path);
        return -1;
    }
    const std::size_t length = static_cast<std::size_t>(st.st_size);
    // One byte more than the file, so that an empty file still gets a buffer.
    auto *bytes = static_cast<std::uint8_t *>(std::malloc(length + 1));
    if (bytes == nullptr) {
        std::printf("error: failed to read file %s\n", path);
        std::fclose(file);
        return -1;
    }
    const std::size_t got = std::fread(bytes, 1, length, file);
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) {
        std::printf("error: failed to read file %s\n", path);
        std::free(bytes);
        return -1;
    }
    if (got != length) {
        std::printf("error: read incorrect number of bytes");
        std::free(bytes);
        return -1;
    }
    *buffer = bytes;
    *size = static_cast<std::uint32_t>(length);
    return 0;
}

}  // namespace zarn
