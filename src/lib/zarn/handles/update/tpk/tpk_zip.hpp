/*
 * tpk_zip: the member reader of a firmware archive's zip container, over minizip.
 *
 * Members are found by exact, case-sensitive name. A member is handed out only whole and
 * intact: a read that yields fewer bytes than the member's size, or whose checksum does not
 * match, fails, so a damaged image never reaches a programmer.
 */
#ifndef ZARN_HANDLES_UPDATE_TPK_TPK_ZIP_HPP
#define ZARN_HANDLES_UPDATE_TPK_TPK_ZIP_HPP

#include <cstddef>
#include <cstdint>

namespace zarn {

struct tpk_zip {
    void *file = nullptr;     // the open unzFile, null when closed
    std::uint64_t bytes = 0;  // size of the archive file, bounding what a member can hold
};

// 0 when the zip at `path` opens; -1 otherwise.
int tpk_zip_open(tpk_zip *zip, const char *path);
// Closes the zip when it is open.
void tpk_zip_close(tpk_zip *zip);
// 0 when the zip holds a member of exactly that name; -1 otherwise.
int tpk_zip_locate(tpk_zip *zip, const char *name);
// The member's uncompressed size, or -1 when there is no such member or its header claims
// more than its bytes in the archive can hold (a stored member exactly its compressed size,
// a deflated one at most deflate's greatest expansion of it, the compressed bytes at most
// the archive's), so a forged size never decides an allocation.
std::int64_t tpk_zip_member_size(tpk_zip *zip, const char *name);
// Reads the whole member into `buffer` (room for `capacity` bytes) and answers the bytes
// read, which equal the member's size; -1 when the member is missing, larger than the
// buffer, cannot be read, gives fewer bytes than its size or fails its checksum.
std::int64_t tpk_zip_read_member(tpk_zip *zip, const char *name, void *buffer,
                                 std::size_t capacity);

}  // namespace zarn

#endif
