/*
 * The firmware archive kind ("fw_archive", handle type id 8): one opened archive. The
 * handle owns its archive record and closes it when destroyed. The kind's attributes (the
 * archive's description, name, version, revision and release date) are not implemented:
 * their group answers error 18.
 *
 * The record is held by a shared owner so that the iterations over the archive can tell
 * that it is gone (their cursors keep only a weak reference): iterating from an entry of an
 * archive the caller has destroyed answers an error instead of reading freed memory.
 */
#ifndef ZARN_HANDLES_UPDATE_FW_ARCHIVE_HANDLE_HPP
#define ZARN_HANDLES_UPDATE_FW_ARCHIVE_HANDLE_HPP

#include <memory>

#include "zarn/handles/handle_base.hpp"
#include "zarn/handles/kind_blocks.hpp"
#include "zarn/handles/update/tpk/tpk.hpp"

namespace zarn {

class fw_archive_handle : public kind_class<ZARN_HANDLE_TYPE_FW_ARCHIVE, handle_base> {
  public:
    fw_archive_handle();
    ~fw_archive_handle() override;

    // Group 1: status 18 recorded (and set in the record); other groups: 0, nothing loaded.
    qim_error_code_t load_attribute_group(std::uint16_t group, qim_error_t *err) override;

    // tpk_init on the record; sets the opened flag on success.
    int open_archive(const char *path);
    const std::shared_ptr<tpk_archive> &archive() const { return archive_; }

  private:
    std::shared_ptr<tpk_archive> archive_;
    bool opened_ = false;
};

// The body of zarn_create_fw_archive_handle: 36 for a null path or out pointer, 50 when
// nothing is at the path, 51 when it is no readable archive (the handle is destroyed
// again), 6 without memory; *out is written only on success.
qim_error_code_t create_fw_archive_handle(const char *path, fw_archive_handle **out,
                                          qim_error_t *err);

// The handle as an archive handle; null for null and for every other kind.
fw_archive_handle *as_fw_archive_handle(handle_base *handle);

}  // namespace zarn

#endif
