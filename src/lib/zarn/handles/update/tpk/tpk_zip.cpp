// tpk_zip over minizip's unzip interface.
#include "zarn/handles/update/tpk/tpk_zip.hpp"

#include <sys/stat.h>
#include <unzip.h>

#include <climits>

namespace zarn {

namespace {

// Finds, sizes and reads zip members by exact name, trusting a member's stated size only after
// checking it against the archive's own. tpk_zip_open records the file's size and the minizip
// handle, which the other functions use until tpk_zip_close. Reading goes through
// tpk_zip_member_size, which goes through tpk_zip_locate. Locating moves the handle's current
// member, so calls on one archive must not interleave.
constexpr int case_sensitive = 1;

// Deflate never expands a byte of compressed data to more than 1032 bytes of output.
constexpr std::uint64_t deflate_max_expansion = 1032;
constexpr int method_stored = 0;
constexpr int method_deflated = 8;

// Whether a member's claimed sizes could be true of an archive of `archive_bytes` bytes.
bool sizes_are_plausible(const unz_file_info64 &info, std::uint64_t archive_bytes) {
    // The second limit lets the size be returned as a signed 64-bit number, where negative means
    // failure.
    if (info.compressed_size > archive_bytes || info.uncompressed_size > INT64_MAX) {
        return false;
    }
    switch (info.compression_method) {
        case method_stored:
            return info.uncompressed_size == info.compressed_size;
        case method_deflated:
            // Dividing avoids the overflow that compressed_size * 1032 could give. It rounds down:
            // 10 compressed bytes allow up to 11351 bytes of output, and 11352 is refused (11 >
            // 10).
            return info.uncompressed_size / deflate_max_expansion <= info.compressed_size;
        default:
            return false;  // a method the reader cannot inflate
    }
}

unzFile file_of(const tpk_zip *zip) {
    return static_cast<unzFile>(zip->file);
}

}  // namespace

int tpk_zip_open(tpk_zip *zip, const char *path) {
    if (zip == nullptr || path == nullptr) {
        return -1;
    }
    struct stat st {};
    if (stat(path, &st) != 0) {
        return -1;
    }
    zip->bytes = static_cast<std::uint64_t>(st.st_size);
    zip->file = unzOpen64(path);
    return zip->file != nullptr ? 0 : -1;
}

void tpk_zip_close(tpk_zip *zip) {
    if (zip != nullptr && zip->file != nullptr) {
        unzClose(file_of(zip));
        zip->file = nullptr;
    }
}

int tpk_zip_locate(tpk_zip *zip, const char *name) {
    if (zip == nullptr || zip->file == nullptr || name == nullptr) {
        return -1;
    }
    return unzLocateFile(file_of(zip), name, case_sensitive) == UNZ_OK ? 0 : -1;
}

std::int64_t tpk_zip_member_size(tpk_zip *zip, const char *name) {
    // Locating also selects the member that the information call below, and the open in
    // tpk_zip_read_member, act on.
    if (tpk_zip_locate(zip, name) != 0) {
        return -1;
    }
    unz_file_info64 info{};
    if (unzGetCurrentFileInfo64(file_of(zip), &info, nullptr, 0, nullptr, 0, nullptr, 0) !=
            UNZ_OK ||
        !sizes_are_plausible(info, zip->bytes)) {
        return -1;
    }
    return static_cast<std::int64_t>(info.uncompressed_size);
}

std::int64_t tpk_zip_read_member(tpk_zip *zip, const char *name, void *buffer,
                                 std::size_t capacity) {
    const std::int64_t size = tpk_zip_member_size(zip, name);
    // The size is worked out afresh here, so a buffer smaller than the member is refused before
    // anything is written.
    if (size < 0 || static_cast<std::uint64_t>(size) > capacity || buffer == nullptr) {
        return -1;
    }
    unzFile file = file_of(zip);
    if (unzOpenCurrentFile(file) != UNZ_OK) {
        return -1;
    }
    auto *out = static_cast<unsigned char *>(buffer);
    std::uint64_t total = 0;
    const auto wanted = static_cast<std::uint64_t>(size);
    bool failed = false;
    while (total < wanted) {
        const std::uint64_t left = wanted - total;
        // unzReadCurrentFile returns its byte count as an int, so a request is held to 1 GiB to
        // fit.
        const unsigned chunk = left > (1U << 30) ? (1U << 30) : static_cast<unsigned>(left);
        const int got = unzReadCurrentFile(file, out + total, chunk);
        // A return of 0 means the data ended early: not a read error, but the total falls short
        // and the check after the close rejects it.
        if (got <= 0) {
            failed = got < 0;
            break;
        }
        total += static_cast<std::uint64_t>(got);
    }
    // The checksum is only checked by the close once every byte was read; a short member
    // fails on its count instead.
    const int closed = unzCloseCurrentFile(file);
    if (failed || closed != UNZ_OK || total != wanted) {
        return -1;
    }
    return static_cast<std::int64_t>(total);
}

}  // namespace zarn
