/*
 * Firmware archives: the "fw_archive" kind (handle type id 8), one opened archive (a zip
 * file with an INFO manifest), and the "fw_archive_entry" kind (type id 9), one component
 * image the archive holds for one card part number.
 *
 * Walk an archive's entries with zarn_fw_archive_entry_iterate: pass the address of your
 * entry variable, null to start. Each true answer leaves the next entry in it (destroying
 * the previous one when release_previous is true); false ends the walk, with code 0 at the
 * end or the failure's code. After the end the variable holds null when release_previous
 * was true, else the last entry, which stays yours to destroy. An entry in the variable
 * that no walk made, or whose walk has ended, is refused with 36 ("Invalid input."); a
 * handle of another kind counts as null and is neither destroyed nor kept.
 *
 * The attributes (accessors in <zarn/fw_archive_accessors.h>): of an archive description,
 * name, version, revision and release_day/month/year; of an entry file_name (the image's
 * member in the archive; absent for a created entry), fw_version (the version text as the
 * manifest gives it; absent when none), part_number (the manifest section, that is the card
 * part number; a created entry's text, absent when that was null) and type_name (the image
 * kind's name, "" for a kind outside 0 to 6). Every one is restricted: it answers only while the
 * library is unlocked (the access code given to zarn_init) or the handle has internal access, else
 * 17 ("<name> is not available."). The archive's own attributes are not implemented and answer 18
 * ("This capability is not currently implemented."). Getters on a handle of another kind answer 20,
 * on a null handle 1. Texts are the handle's own and stay valid while it lives; an entry's texts
 * are its own copies, so they outlive the archive.
 *
 * Entries are destroyed with zarn_destroy, archives too (which closes the archive).
 */
#ifndef ZARN_FW_ARCHIVE_H
#define ZARN_FW_ARCHIVE_H

#include <stdbool.h>
#include <stdint.h>

#include <zarn/error.h>
#include <zarn/export.h>
#include <zarn/fw_archive_accessors.h>
#include <zarn/handle.h>

ZARN_BEGIN_DECLS

/* Opens the archive at `path` into a new handle in *out and answers 0; otherwise 36 (null
 * path or out), 50 ("Invalid tpk path.  File not found."), 51 ("Invalid tpk file.": not a
 * zip or no INFO member) or 6, with *out untouched. An INFO manifest that does not parse
 * still opens; the archive then lists no entries. */
ZARN_EXPORT qim_error_code_t zarn_create_fw_archive_handle(const char *path, zarn_handle_t **out,
                                                           qim_error_t *err);

/* The next entry of `archive` in *cursor (see above). */
ZARN_EXPORT bool zarn_fw_archive_entry_iterate(zarn_handle_t *archive, zarn_handle_t **cursor,
                                               bool release_previous, qim_error_t *err);

/* A free-standing entry for image kind `part` (0 CONTROLLER, 1 SMP, 2 SMPBASE, 3 SMPCTRL,
 * 4 SMPADAPT, 5 UEFI, 6 DP) with the part-number text (may be null; copied), no file name
 * and no version; `unused` is ignored. 0, 36 for a null out, or 6. */
ZARN_EXPORT qim_error_code_t zarn_create_fw_archive_entry(const char *part_number, int32_t part,
                                                          int32_t unused, zarn_handle_t **out,
                                                          qim_error_t *err);

ZARN_END_DECLS

#endif
