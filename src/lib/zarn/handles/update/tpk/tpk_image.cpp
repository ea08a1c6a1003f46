// Choosing a board's section and reading one part's image and version from it.
#include <strings.h>
#include <sys/stat.h>

#include <cassert>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "iniparser/src/iniparser.hpp"
#include "zarn/handles/update/tpk/tpk.hpp"
#include "zarn/handles/update/tpk/tpk_keys.hpp"

namespace zarn {

namespace {

// Whether the section name matches the start of the part number: letters in either
// case, '.' standing for any character.
bool section_matches(const char *name, std::size_t length, const char *part_number) {
    // Reads part_number up to the pattern's length without looking for its end, so the caller must
    // rule out patterns longer than the part number first.
    for (std::size_t i = 0; i < length; ++i) {
        const auto n = static_cast<unsigned char>(name[i]);
        const auto p = static_cast<unsigned char>(part_number[i]);
        if (n != '.' && std::tolower(n) != std::tolower(p)) {
            return false;
        }
    }
    return true;
}

// The longest section that matches the part number, the first of equally long ones; null
// when none does, when there is no manifest or the lock cannot be taken.
const char *choose_section(const tpk_archive *tpk, const char *part_number) {
    if (tpk->info == nullptr || tpk_sem_wait() != 0) {
        return nullptr;
    }
    // For part number "ABC123" with sections "ab.", "ABC1" and "abc.", the first matches with
    // length 3, the second replaces it with length 4, and the third is skipped because it is no
    // longer than the best.
    const std::size_t wanted = std::strlen(part_number);
    const char *best = nullptr;
    std::size_t best_length = 0;
    const int sections = iniparser_section_count(tpk->info);
    for (int i = 0; i < sections; ++i) {
        const char *name = iniparser_section_name(tpk->info, i);
        const std::size_t length = std::strlen(name);
        // Using <= keeps the first of equally long names and also drops an empty name, since
        // best_length starts at 0. The second test keeps section_matches inside the part number.
        if (length <= best_length || length > wanted) {
            continue;
        }
        if (section_matches(name, length, part_number)) {
            best = name;
            best_length = length;
            // No later section can be longer than the part number, so a full-length match is
            // final.
            if (length == wanted) {
                break;
            }
        }
    }
    tpk_sem_post();
    return best;
}

// Reads hexadecimal with or without a 0x prefix: "10" gives 16. Missing or unreadable text gives
// tpk_no_optrom, which keeps a given 0 distinct from no value.
std::uint32_t optrom_value(const char *text) {
    unsigned value = 0;
    return text != nullptr && std::sscanf(text, "%x", &value) == 1 ? value : tpk_no_optrom;
}

// Fills the image's member name, version and properties from the chosen section; -1 when
// no section fits or it lacks the part.
int read_part_keys(const tpk_archive *tpk, const char *part_number, std::int32_t part,
                   tpk_image *fw) {
    const tpk_part_keys *keys = tpk_keys_of(part);
    if (keys == nullptr) {
        return -1;
    }
    const char *section = choose_section(tpk, part_number);
    if (section == nullptr) {
        return -1;
    }
    fw->member_name = tpk_section_value(tpk, section, keys->member);
    if (fw->member_name == nullptr) {
        return -1;
    }
    // The result is not checked: a section with a member but no usable version still succeeds, and
    // the member name may supply the version later.
    tpk_parse_version(tpk_section_value(tpk, section, keys->version), &fw->version);
    switch (part) {
        case tpk_part_controller:
        case tpk_part_dp: {
            const char *format = tpk_section_value(tpk, section, keys->format);
            fw->format = format != nullptr && strcasecmp(format, "bin") == 0 ? tpk_format_nor
                                                                             : tpk_format_other;
            const char *ecc = tpk_section_value(tpk, section, keys->ecc);
            fw->ecc = 0;
            // Only an absent key gets the default of 11; a key that is present but holds no number
            // leaves 0.
            if (ecc == nullptr) {
                fw->ecc = tpk_default_ecc;
            } else {
                unsigned short value = 0;
                if (std::sscanf(ecc, "%hu", &value) == 1) {
                    fw->ecc = value;
                }
            }
            fw->optrom = optrom_value(tpk_section_value(tpk, section, keys->optrom));
            break;
        }
        case tpk_part_uefi:
            fw->optrom = optrom_value(tpk_section_value(tpk, section, keys->optrom));
            break;
        case tpk_part_smp:
        case tpk_part_smpbase:
            fw->format = tpk_format_smp;
            // Build number 131328 is 0x020100 and becomes major 2, minor 1, micro 0. The revision
            // keeps the whole number, hence the four-part form.
            if (fw->version.form == tpk_version::revision_only) {
                // A build number carries the three version bytes in its low 24 bits.
                const std::uint32_t n = fw->version.revision;
                fw->version.major = (n >> 16) & 0xFF;
                fw->version.minor = (n >> 8) & 0xFF;
                fw->version.micro = n & 0xFF;
                fw->version.form = tpk_version::four_part;
            }
            break;
        default:
            fw->format = tpk_format_other;
            break;
    }
    fw->part = part;
    return 0;
}

// Runs after read_part_keys, which sets both the member name and the manifest version. Where the
// two disagree, the numbers in the member name win.
void merge_member_version(tpk_image *fw) {
    tpk_version from_name;
    tpk_parse_version(fw->member_name, &from_name);
    tpk_merge_version(&fw->version, &from_name);
}

}  // namespace

// The record is overwritten without freeing, so an image still holding data must go through
// tpk_close before it is reused. On failure data stays null and size 0, though the member name and
// properties may already be filled in.
int tpk_open(tpk_archive *tpk, tpk_image *fw, const char *part_number, std::int32_t part) {
    assert(tpk != 0);
    assert(fw != 0);
    *fw = tpk_image{};
    fw->part = part;
    if (part_number == nullptr || read_part_keys(tpk, part_number, part, fw) != 0) {
        return -1;
    }
    const std::int64_t size = tpk_zip_member_size(&tpk->zip, fw->member_name);
    // The image keeps its size in 32 bits, so a larger member is refused here instead of being cut
    // by the cast below.
    if (size < 0 || size > static_cast<std::int64_t>(UINT32_MAX) ||
        static_cast<std::uint64_t>(size) > SIZE_MAX) {
        return -1;
    }
    const auto bytes = static_cast<std::size_t>(size);
    // malloc(0) may return null, so an empty member asks for one byte; null then means only that
    // memory ran out.
    auto *data = static_cast<std::uint8_t *>(std::malloc(bytes != 0 ? bytes : 1));
    if (data == nullptr) {
        return -1;
    }
    if (tpk_zip_read_member(&tpk->zip, fw->member_name, data, bytes) != size) {
        std::free(data);
        return -1;
    }
    // The buffer passes to the image only once it has been read whole; until then each failure
    // path frees it here.
    fw->data = data;
    fw->size = static_cast<std::uint32_t>(bytes);
    merge_member_version(fw);
    return 0;
}

// Clearing the pointer makes a second close harmless. The other fields keep their values.
void tpk_close(tpk_image *fw) {
    assert(fw != 0);
    std::free(fw->data);
    fw->data = nullptr;
    fw->size = 0;
}

// Works from the manifest and the member name alone, so it succeeds even when the zip lacks the
// member. The scratch image never gets data and needs no tpk_close. A failure resets the caller's
// version, and a null version is accepted.
int tpk_part_version(tpk_archive *tpk, const char *part_number, tpk_version *version,
                     std::int32_t part) {
    assert(tpk != 0);
    tpk_image scratch;
    if (part_number == nullptr || read_part_keys(tpk, part_number, part, &scratch) != 0) {
        if (version != nullptr) {
            tpk_version_reset(version);
        }
        return -1;
    }
    merge_member_version(&scratch);
    tpk_version_copy(version, &scratch.version);
    return 0;
}

int tpk_file_part_version(const char *part_number, const char *path, tpk_version *version) {
    struct stat st {};
    // The stat tells a missing path apart from a file that exists but does not open as an archive.
    // Both answers leave the caller's version untouched, while a missing part resets it.
    if (path == nullptr || stat(path, &st) != 0) {
        return tpk_file_version_no_path;
    }
    tpk_archive tpk;
    if (tpk_init(&tpk, path) != 0) {
        return tpk_file_version_unreadable;
    }
    const int found = tpk_part_version(&tpk, part_number, version, tpk_part_controller);
    tpk_fini(&tpk);
    return found == 0 ? tpk_file_version_found : tpk_file_version_no_part;
}

}  // namespace zarn
