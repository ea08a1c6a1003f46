/*
 * fw_archive_cursor: the position of one iteration over an archive's entries, a
 * (section, part) pair walked section by section in manifest order and, within a section,
 * part by part. Only the pairs for which the reader lists an entry are visited.
 *
 * All entries an iteration hands out share its cursor, and the cursor lives as long as the
 * last of them: an iteration that has ended (or was abandoned) leaves the cursor marked
 * ended, so iterating again from one of its entries is refused rather than reading freed
 * memory. The archive is referred to weakly, so an archive destroyed under a live iteration
 * is noticed too.
 */
#ifndef ZARN_HANDLES_UPDATE_FW_ARCHIVE_CURSOR_HPP
#define ZARN_HANDLES_UPDATE_FW_ARCHIVE_CURSOR_HPP

#include <memory>

#include "zarn/handles/update/tpk/tpk.hpp"

namespace zarn {

struct fw_archive_cursor {
    std::weak_ptr<tpk_archive> archive;
    int section = 0;
    std::int32_t part = tpk_part_controller;
    tpk_entry current;   // valid while the walk stands on an entry
    bool ended = false;  // the walk is over; nothing may advance it again
};

// Whether the archive lists an entry for (section, part), filling `entry`.
bool fw_archive_entry_info(tpk_archive &archive, int section, std::int32_t part, tpk_entry *entry);
// Whether 0 <= section < the archive's section count.
bool fw_archive_section_valid(const tpk_archive &archive, int section);

// To (0, 0), or the first entry after it; false when the archive lists nothing.
bool fw_archive_cursor_start(fw_archive_cursor &cursor);
// To the next listed entry; false at the end (or when the archive is gone).
bool fw_archive_cursor_advance(fw_archive_cursor &cursor);
// The entry the cursor stands on, or null.
const tpk_entry *fw_archive_cursor_current(fw_archive_cursor &cursor);

}  // namespace zarn

#endif
