/*
 * The firmware archive entry kind ("fw_archive_entry", handle type id 9): one component
 * image an archive lists (a manifest section and a part), or a free-standing entry made for
 * a part alone, which serves to ask the part's name.
 *
 * The entry copies its texts (part number, member name, version) when it is made, so its
 * attributes stay readable after its archive, or the caller's text, is gone. They reach the
 * attribute store (group 1) on the first read.
 */
#ifndef ZARN_HANDLES_UPDATE_FW_ARCHIVE_ENTRY_HANDLE_HPP
#define ZARN_HANDLES_UPDATE_FW_ARCHIVE_ENTRY_HANDLE_HPP

#include <memory>
#include <optional>
#include <string>

#include "zarn/handles/handle_base.hpp"
#include "zarn/handles/kind_blocks.hpp"
#include "zarn/handles/update/fw_archive_cursor.hpp"

namespace zarn {

class fw_archive_entry_handle : public kind_class<ZARN_HANDLE_TYPE_FW_ARCHIVE_ENTRY, handle_base> {
  public:
    // Null texts are absent attributes; `version` may be empty (no fw_version).
    fw_archive_entry_handle(const char *part_number, const char *member_name, std::int32_t part,
                            const char *version, std::shared_ptr<fw_archive_cursor> cursor);

    // Group 1: stores the entry's values and marks the group loaded; other groups: 0.
    qim_error_code_t load_attribute_group(std::uint16_t group, qim_error_t *err) override;

    // The iteration that made the entry; null for a created entry.
    const std::shared_ptr<fw_archive_cursor> &cursor() const { return cursor_; }

  private:
    std::optional<std::string> part_number_;
    std::optional<std::string> member_name_;
    std::int32_t part_;
    std::string version_;
    std::shared_ptr<fw_archive_cursor> cursor_;
};

// The body of zarn_create_fw_archive_entry: 36 for a null out pointer, 6 without memory;
// otherwise a new entry with the text and part, no member name, no version, no cursor.
qim_error_code_t create_fw_archive_entry(const char *part_number, std::int32_t part,
                                         fw_archive_entry_handle **out, qim_error_t *err);

// The body of zarn_fw_archive_entry_iterate. *slot holds the previous entry (null to
// start from `archive`). True with the next entry in *slot (the previous one destroyed when
// `release_previous`); false at the end without error, the slot keeping what it held (null
// when it was released). Failures: 36 for a null slot or an entry whose iteration has
// ended or that none made, 1 for a missing or wrong archive, 6 without memory.
bool fw_archive_entry_iterate(handle_base *archive, fw_archive_entry_handle **slot,
                              bool release_previous, qim_error_t *err);

// The handle as an entry handle; null for null and for every other kind.
fw_archive_entry_handle *as_fw_archive_entry_handle(handle_base *handle);

}  // namespace zarn

#endif
