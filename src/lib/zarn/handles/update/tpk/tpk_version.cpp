// Version texts of the manifest and of member names, and how the two are merged.
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "zarn/handles/update/tpk/tpk.hpp"

namespace zarn {

namespace {

// Turns a version text into numbers and lays one version over another. tpk_parse_version resets
// its output, cuts the text at the dots, has piece_number convert each piece, and lets the count
// of numbers decide the form: one is a revision, three or four a dotted version, other counts
// none. tpk_merge_version then uses the source's form to decide which fields of the target it
// replaces. No state is shared between calls.
constexpr std::size_t version_text_limit = 128;
constexpr int most_numbers = 9;

// One piece as an unsigned 32-bit number with base prefixes; false unless the whole
// piece is one ("08" is no octal number, "bin" no number at all).
bool piece_number(const char *begin, std::size_t length, std::uint32_t *out) {
    // The caller's copy is at most version_text_limit characters long, so a piece and its NUL fit.
    char piece[version_text_limit + 1];
    std::memcpy(piece, begin, length);
    piece[length] = '\0';
    // strtoull would accept leading spaces and a sign, turning "-1" into a huge value; requiring a
    // digit first shuts these out.
    if (std::isdigit(static_cast<unsigned char>(piece[0])) == 0) {
        return false;
    }
    // strtoull sets errno on overflow but does not clear it on success, so an old error would
    // otherwise reject a good number.
    errno = 0;
    char *end = nullptr;
    const unsigned long long value = std::strtoull(piece, &end, 0);
    if (errno != 0 || *end != '\0' || value > 0xFFFFFFFFULL) {
        return false;
    }
    *out = static_cast<std::uint32_t>(value);
    return true;
}

}  // namespace

void tpk_version_reset(tpk_version *version) {
    *version = tpk_version{};
}

void tpk_version_copy(tpk_version *target, const tpk_version *source) {
    if (target != nullptr && source != nullptr) {
        *target = *source;
    }
}

std::int32_t tpk_parse_version(const char *text, tpk_version *version) {
    tpk_version_reset(version);
    if (text == nullptr || *text == '\0') {
        return version->form;
    }
    char copy[version_text_limit + 1];
    const std::size_t length = strnlen(text, version_text_limit);
    std::memcpy(copy, text, length);
    copy[length] = '\0';
    // In a member name such as "fw_2.1.0.bin" only the part after the last '_' counts.
    const char *underscore = std::strrchr(copy, '_');
    const char *p = underscore != nullptr ? underscore + 1 : copy;

    std::uint32_t numbers[most_numbers] = {};
    int count = 0;
    while (*p != '\0') {
        const std::size_t piece = std::strcspn(p, ".");
        // Empty pieces are passed over, so "2..1.0" reads like "2.1.0".
        if (piece != 0) {
            std::uint32_t value = 0;
            if (!piece_number(p, piece, &value)) {
                // Ends the scan but keeps the numbers so far: "fw_2.1.0.bin" stops at "bin" with
                // 2, 1 and 0, a three-part version.
                break;
            }
            if (count == most_numbers) {
                return version->form;  // a tenth number: no version
            }
            numbers[count++] = value;
        }
        p += piece;
        if (*p == '.') {
            ++p;
        }
    }
    switch (count) {
        case 1:
            version->revision = numbers[0];
            version->form = tpk_version::revision_only;
            break;
        case 3:
        case 4:
            version->major = numbers[0];
            version->minor = numbers[1];
            version->micro = numbers[2];
            version->revision = count == 4 ? numbers[3] : 0;
            version->form = count == 4 ? tpk_version::four_part : tpk_version::three_part;
            break;
        // Two numbers, or five to nine, leave the version as it was reset.
        default:
            break;
    }
    return version->form;
}

void tpk_merge_version(tpk_version *target, const tpk_version *source) {
    if (target == nullptr || source == nullptr) {
        return;
    }
    switch (source->form) {
        case tpk_version::four_part:
            *target = *source;
            break;
        case tpk_version::revision_only:
            target->revision = source->revision;
            if (target->form == tpk_version::invalid) {
                target->form = tpk_version::revision_only;
            } else if (target->form == tpk_version::three_part) {
                target->form = tpk_version::four_part;
            }
            break;
        case tpk_version::three_part:
            target->major = source->major;
            target->minor = source->minor;
            target->micro = source->micro;
            if (target->form == tpk_version::invalid) {
                target->form = tpk_version::three_part;
            } else if (target->form == tpk_version::revision_only) {
                target->form = tpk_version::four_part;
            }
            break;
        default:
            break;
    }
}

}  // namespace zarn
