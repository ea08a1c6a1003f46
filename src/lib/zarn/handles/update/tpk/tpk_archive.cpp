// Opening an archive, its manifest sections and the listing of its entries.
#include <strings.h>

#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "iniparser/src/iniparser.hpp"
#include "zarn/handles/update/tpk/tpk.hpp"
#include "zarn/handles/update/tpk/tpk_keys.hpp"

namespace zarn {

namespace {

// Loads an archive's INFO text into a dictionary and answers lookups from it. tpk_init opens the
// zip, reads INFO and parses it under the manifest lock; tpk_fini releases both and so comes last.
// In between, a component's number picks a row of key names, a section and a key are joined into
// one lookup, and tpk_entry_info also asks the zip whether the named member exists. Texts handed
// out belong to the manifest and end with tpk_fini.
constexpr tpk_part_keys part_keys[] = {
    {"CONTROLLER", "file", "version", "format", "ecc", "optrom"},
    {"SMP", "avrfile", "avrversion", nullptr, nullptr, nullptr},
    {"SMPBASE", "avrbasefile", "avrbaseversion", nullptr, nullptr, nullptr},
    {"SMPCTRL", "cntrpdifile", "cntrpdiversion", nullptr, nullptr, nullptr},
    {"SMPADAPT", "adaptpdifile", "adaptpdiversion", nullptr, nullptr, nullptr},
    {"UEFI", "optromfile", "optromversion", nullptr, nullptr, "optrom"},
    {"DP", "dpfile", "version", "dpformat", "dpecc", "optrom"},
};
// tpk_keys_of indexes the table with the part value itself, so the rows must stand in enum order.
// This checks their count only; two swapped rows would still build.
static_assert(std::size(part_keys) == tpk_part_last + 1);

constexpr std::size_t key_lookup_limit = 256;

// Reads the INFO member into a NUL-terminated heap text; null on any failure. The size
// comes from the archive's directory, so it is bounded before anything is allocated.
char *read_info(tpk_zip *zip, std::size_t *length) {
    const std::int64_t size = tpk_zip_member_size(zip, "INFO");
    if (size < 0 || static_cast<std::uint64_t>(size) > tpk_info_size_limit) {
        return nullptr;
    }
    const auto bytes = static_cast<std::uint64_t>(size);
    if (bytes + 1 > SIZE_MAX) {
        return nullptr;
    }
    auto *text = static_cast<char *>(std::malloc(static_cast<std::size_t>(bytes + 1)));
    if (text == nullptr) {
        return nullptr;
    }
    // Anything but the full size is a failure, a checksum mismatch included, so the parser is
    // never given a partial manifest.
    if (tpk_zip_read_member(zip, "INFO", text, static_cast<std::size_t>(bytes)) != size) {
        std::free(text);
        return nullptr;
    }
    text[bytes] = '\0';
    *length = static_cast<std::size_t>(bytes);
    return text;
}

// Four ten-digit numbers and their dots need 43 characters, more than the 31 an entry holds;
// snprintf then cuts the text and still ends it with a NUL.
void format_entry_version(const tpk_version &v, char *out) {
    switch (v.form) {
        case tpk_version::three_part:
            std::snprintf(out, tpk_entry_version_size, "%u.%u.%u", v.major, v.minor, v.micro);
            break;
        case tpk_version::four_part:
            std::snprintf(out, tpk_entry_version_size, "%u.%u.%u.%u", v.major, v.minor, v.micro,
                          v.revision);
            break;
        case tpk_version::revision_only:
            std::snprintf(out, tpk_entry_version_size, "%u", v.revision);
            break;
        default:
            out[0] = '\0';
    }
}

}  // namespace

const tpk_part_keys *tpk_keys_of(std::int32_t part) {
    return part >= 0 && part <= tpk_part_last ? &part_keys[part] : nullptr;
}

// A part lacking some key has null in its row, and that null comes back as an absent value, so
// callers can pass row fields unchecked.
const char *tpk_section_value(const tpk_archive *tpk, const char *section, const char *key) {
    if (tpk->info == nullptr || section == nullptr || key == nullptr) {
        return nullptr;
    }
    const std::string composite = std::string(section) + ":" + key;
    return iniparser_lookup_string(tpk->info, composite.c_str(), nullptr);
}

int tpk_init(tpk_archive *tpk, const char *path) {
    assert(tpk != 0);
    if (tpk_zip_open(&tpk->zip, path) != 0) {
        return -1;
    }
    std::size_t length = 0;
    char *text = read_info(&tpk->zip, &length);
    // The wait is reached only with a text in hand, so this failure path never holds the lock and
    // owes no post.
    if (text == nullptr || tpk_sem_wait() != 0) {
        std::free(text);
        tpk_zip_close(&tpk->zip);
        return -1;
    }
    tpk->info = iniparser_load_buffer(text, length);
    tpk_sem_post();
    std::free(text);
    return 0;
}

void tpk_fini(tpk_archive *tpk) {
    assert(tpk != 0);
    iniparser_destroy(tpk->info);
    tpk->info = nullptr;
    tpk_zip_close(&tpk->zip);
}

int tpk_part_count(const tpk_archive *tpk) {
    return tpk != nullptr ? iniparser_section_count(tpk->info) : -1;
}

const char *tpk_part_name(std::int32_t part) {
    const tpk_part_keys *keys = tpk_keys_of(part);
    return keys != nullptr ? keys->name : "";
}

const char *tpk_key_lookup(const tpk_archive *tpk, const char *section, const char *key) {
    assert(tpk != 0);
    // The count leaves out the NUL: with the nine-character key "dpversion" a section of 245
    // characters still passes (245 + 1 + 9 = 255), one of 246 does not.
    if (section == nullptr || key == nullptr ||
        std::strlen(section) + 1 + std::strlen(key) >= key_lookup_limit) {
        return nullptr;
    }
    return tpk_section_value(tpk, section, key);
}

int tpk_entry_info(tpk_archive *tpk, std::int32_t part, int section, tpk_entry *entry) {
    assert(tpk != 0);
    const tpk_part_keys *keys = tpk_keys_of(part);
    if (keys == nullptr || entry == nullptr || section < 0 || section >= tpk_part_count(tpk)) {
        return -1;
    }
    const char *name = iniparser_section_name(tpk->info, section);
    if (name == nullptr || strcasecmp(name, "general") == 0) {
        return -1;
    }
    const char *member = tpk_section_value(tpk, name, keys->member);
    // The manifest may name a member the zip does not hold; such an entry is refused here. The
    // caller's entry is written only after this last check, so -1 leaves it as it was.
    if (member == nullptr || tpk_zip_locate(&tpk->zip, member) != 0) {
        return -1;
    }
    tpk_version version;
    // Unlike tpk_open, the listing does not merge in the member name's version, so the two can
    // differ for the same image.
    tpk_parse_version(tpk_section_value(tpk, name, keys->version), &version);
    entry->member_name = member;
    entry->section_name = name;
    entry->part = part;
    format_entry_version(version, entry->version);
    return 0;
}

}  // namespace zarn
