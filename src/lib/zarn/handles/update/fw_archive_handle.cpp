// fw_archive_handle: an opened firmware archive.
#include "zarn/handles/update/fw_archive_handle.hpp"

#include <sys/stat.h>
#include <zarn/handle_types.h>

#include <new>

#include "zarn/core/error.hpp"
#include "zarn/handles/kind_blocks.hpp"

namespace zarn {

namespace {

// Opens an archive from a path and closes it with the handle. The record exists from construction
// on, and opened_ notes whether tpk_init accepted it, so the destructor finishes only a record
// that was set up. Creation runs from the path check through allocation to opening, and hands the
// handle out last.
constexpr std::uint16_t archive_group = 1;

}  // namespace

fw_archive_handle::fw_archive_handle() : archive_(std::make_shared<tpk_archive>()) {}

fw_archive_handle::~fw_archive_handle() {
    if (opened_) {
        tpk_fini(archive_.get());
    }
}

qim_error_code_t fw_archive_handle::load_attribute_group(std::uint16_t group, qim_error_t *err) {
    if (group == archive_group) {
        return record_group_result(archive_group, err::not_implemented, err);
    }
    return 0;
}

int fw_archive_handle::open_archive(const char *path) {
    if (tpk_init(archive_.get(), path) != 0) {
        return -1;
    }
    opened_ = true;
    return 0;
}

qim_error_code_t create_fw_archive_handle(const char *path, fw_archive_handle **out,
                                          qim_error_t *err) {
    if (path == nullptr || out == nullptr) {
        return set_error_plain(err::invalid_input, err);
    }
    struct stat st {};
    // Separates a missing path from a bad archive. A directory passes this test, so its contents
    // are left for tpk_init to judge.
    if (stat(path, &st) != 0) {
        return set_error_plain(err::tpk_not_found, err);
    }
    fw_archive_handle *handle = new (std::nothrow) fw_archive_handle();
    if (handle == nullptr) {
        return set_error_plain(err::out_of_memory, err);
    }
    if (handle->open_archive(path) != 0) {
        // opened_ is still false here, so the destructor frees the record without calling tpk_fini
        // on it.
        delete handle;
        return set_error_plain(err::tpk_invalid, err);
    }
    *out = handle;
    return 0;
}

fw_archive_handle *as_fw_archive_handle(handle_base *handle) {
    return dynamic_cast<fw_archive_handle *>(handle);
}

}  // namespace zarn
