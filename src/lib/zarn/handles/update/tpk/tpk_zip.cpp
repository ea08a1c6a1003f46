// tpk_zip over minizip's unzip interface.
#include "zarn/handles/update/tpk/tpk_zip.hpp"

#include <unzip.h>

#include <climits>

namespace zarn {

namespace {

constexpr int case_sensitive = 1;

unzFile file_of(const tpk_zip *zip) {
    return static_cast<unzFile>(zip->file);
}

}  // namespace

int tpk_zip_open(tpk_zip *zip, const char *path) {
    if (zip == nullptr || path == nullptr) {
        return -1;
    }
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
    if (tpk_zip_locate(zip, name) != 0) {
        return -1;
    }
    unz_file_info64 info{};
    if (unzGetCurrentFileInfo64(file_of(zip), &info, nullptr, 0, nullptr, 0, nullptr, 0) !=
            UNZ_OK ||
        info.uncompressed_size > static_cast<ZPOS64_T>(INT64_MAX)) {
        return -1;
    }
    return static_cast<std::int64_t>(info.uncompressed_size);
}

std::int64_t tpk_zip_read_member(tpk_zip *zip, const char *name, void *buffer,
                                 std::size_t capacity) {
    const std::int64_t size = tpk_zip_member_size(zip, name);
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
        const unsigned chunk = left > (1U << 30) ? (1U << 30) : static_cast<unsigned>(left);
        const int got = unzReadCurrentFile(file, out + total, chunk);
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
