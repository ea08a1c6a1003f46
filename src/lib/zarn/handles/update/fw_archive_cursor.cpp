// The walk over an archive's (section, part) pairs.
#include "zarn/handles/update/fw_archive_cursor.hpp"

namespace zarn {

// Swaps the order: callers here pass section then part, while tpk_entry_info takes part first.
bool fw_archive_entry_info(tpk_archive &archive, int section, std::int32_t part, tpk_entry *entry) {
    return tpk_entry_info(&archive, part, section, entry) == 0;
}

bool fw_archive_section_valid(const tpk_archive &archive, int section) {
    return section >= 0 && section < tpk_part_count(&archive);
}

// The first pair may be absent from the archive, in which case the walk moves on to the first one
// present. `ended` is not reset, so an ended cursor stays ended.
bool fw_archive_cursor_start(fw_archive_cursor &cursor) {
    cursor.section = 0;
    cursor.part = tpk_part_controller;
    return fw_archive_cursor_current(cursor) != nullptr || fw_archive_cursor_advance(cursor);
}

bool fw_archive_cursor_advance(fw_archive_cursor &cursor) {
    // The cursor holds only a weak reference; this shared pointer keeps the archive alive for the
    // whole walk.
    const std::shared_ptr<tpk_archive> archive = cursor.archive.lock();
    if (cursor.ended || archive == nullptr) {
        return false;
    }
    for (;;) {
        // Parts run fastest: after tpk_part_last the walk returns to the controller part of the
        // next section. Missing pairs are skipped until the section runs out.
        if (++cursor.part > tpk_part_last) {
            cursor.part = tpk_part_controller;
            ++cursor.section;
        }
        if (!fw_archive_section_valid(*archive, cursor.section)) {
            return false;
        }
        if (fw_archive_entry_info(*archive, cursor.section, cursor.part, &cursor.current)) {
            return true;
        }
    }
}

// Looks the entry up again on each call. The pointer refers to the cursor's own storage, so the
// next advance overwrites what it shows.
const tpk_entry *fw_archive_cursor_current(fw_archive_cursor &cursor) {
    const std::shared_ptr<tpk_archive> archive = cursor.archive.lock();
    if (cursor.ended || archive == nullptr ||
        !fw_archive_entry_info(*archive, cursor.section, cursor.part, &cursor.current)) {
        return nullptr;
    }
    return &cursor.current;
}

}  // namespace zarn
