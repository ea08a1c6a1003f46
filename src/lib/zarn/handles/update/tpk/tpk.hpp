/*
 * The firmware archive reader: a zip file with one image member per component and an INI
 * manifest member named INFO.
 *
 * The manifest holds one section per board family. A section name is a pattern matched
 * against the start of a board's part number (letters in either case, '.' any character;
 * the longest match wins, the first of equally long ones); a section "general" (any case)
 * is archive-wide and never listed. Within a board section the keys of each part
 * (tpk_part_keys) name the image member, its version and a few properties.
 *
 * Outside input throughout: the INFO member is read only up to a fixed size, an image only
 * whole and with a matching checksum, and a manifest that does not parse leaves the archive
 * open with no manifest (it then lists nothing and opens no image).
 *
 * Plain functions answering 0 or -1 (or none); they print nothing themselves. A missing
 * archive or image record is a programming error (assertions). Manifest parsing and the
 * section walk run under tpk_sem once the update module has created it.
 */
#ifndef ZARN_HANDLES_UPDATE_TPK_TPK_HPP
#define ZARN_HANDLES_UPDATE_TPK_TPK_HPP

#include <cstddef>
#include <cstdint>

#include "iniparser/src/dictionary.hpp"
#include "zarn/core/helper_functions.hpp"
#include "zarn/handles/update/tpk/tpk_zip.hpp"

namespace zarn {

// The components an archive can carry, numbered in this order.
enum tpk_part : std::int32_t {
    tpk_part_controller = 0,  // controller firmware: NOR image or XSVF stream
    tpk_part_smp = 1,         // board micro-controller, over I2C
    tpk_part_smpbase = 2,     // base-board micro-controller, over I2C
    tpk_part_smpctrl = 3,     // controller-side micro-controller, over PDI
    tpk_part_smpadapt = 4,    // adapter micro-controller, relayed through the controller's
    tpk_part_uefi = 5,        // option ROM
    tpk_part_dp = 6,          // controller firmware of a card with two virtual controllers
};
inline constexpr std::int32_t tpk_part_last = tpk_part_dp;

// One version: the firmware_version record, its `form` being the version kind.
using tpk_version = firmware_version;

// What the image's format field says.
enum tpk_format : std::int32_t {
    tpk_format_other = 0,  // XSVF stream, PDI image, option ROM
    tpk_format_nor = 1,    // NOR image ("bin")
    tpk_format_smp = 2,    // SMP and SMPBASE images
};

inline constexpr std::uint16_t tpk_default_ecc = 11;
inline constexpr std::uint32_t tpk_no_optrom = 0xFFFFFFFFU;
inline constexpr std::size_t tpk_entry_version_size = 32;  // 31 characters and the NUL

// One component's image, filled by tpk_open and released by tpk_close.
struct tpk_image {
    std::uint8_t *data = nullptr;       // the member's bytes, owned by the image
    const char *member_name = nullptr;  // manifest text, valid until tpk_fini
    tpk_version version;                // manifest version merged with the member name's
    std::uint32_t size = 0;
    std::int32_t part = tpk_part_controller;
    std::uint16_t ecc = 0;                 // CONTROLLER and DP
    std::uint32_t optrom = tpk_no_optrom;  // CONTROLLER, DP and UEFI
    std::int32_t format = tpk_format_other;
};

// One listed entry: texts of the manifest and the version as the manifest gives it.
struct tpk_entry {
    const char *member_name = nullptr;
    const char *section_name = nullptr;
    std::int32_t part = tpk_part_controller;
    char version[tpk_entry_version_size] = "";
};

struct tpk_archive {
    ini_dictionary *info = nullptr;  // null when the manifest did not parse
    tpk_zip zip;
};

// Largest INFO member read; a manifest is a few kilobytes.
inline constexpr std::uint64_t tpk_info_size_limit = 1024 * 1024;

int tpk_init(tpk_archive *tpk, const char *path);
void tpk_fini(tpk_archive *tpk);
int tpk_open(tpk_archive *tpk, tpk_image *fw, const char *part_number, std::int32_t part);
void tpk_close(tpk_image *fw);
int tpk_part_version(tpk_archive *tpk, const char *part_number, tpk_version *version,
                     std::int32_t part);
// Number of manifest sections ("general" included); -1 without archive or manifest.
int tpk_part_count(const tpk_archive *tpk);
// "CONTROLLER", "SMP", ... for 0 to 6; "" for any other value.
const char *tpk_part_name(std::int32_t part);
int tpk_entry_info(tpk_archive *tpk, std::int32_t part, int section, tpk_entry *entry);
// The value of "<section>:<key>", or null; null too when that key needs 256 characters or
// more.
const char *tpk_key_lookup(const tpk_archive *tpk, const char *section, const char *key);

std::int32_t tpk_parse_version(const char *text, tpk_version *version);
void tpk_merge_version(tpk_version *target, const tpk_version *source);
void tpk_version_reset(tpk_version *version);
void tpk_version_copy(tpk_version *target, const tpk_version *source);

// The process-wide manifest lock (initial count 1). create: 0, or -1 when it exists already
// or cannot be made. wait/post answer 0 when there is no lock.
int tpk_sem_create();
void tpk_sem_destroy();
int tpk_sem_wait();
void tpk_sem_post();

// Answers of tpk_file_part_version.
enum tpk_file_version_result : int {
    tpk_file_version_found = 0,
    tpk_file_version_no_path = 2,
    tpk_file_version_no_part = 3,
    tpk_file_version_unreadable = 4,
};
// The CONTROLLER version for a part number in the archive at `path`, opening and closing
// the archive itself.
int tpk_file_part_version(const char *part_number, const char *path, tpk_version *version);

}  // namespace zarn

#endif
