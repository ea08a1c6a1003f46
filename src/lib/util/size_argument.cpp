// parse_size_argument: a size with an optional one-letter unit, as the utilities take it.
#include "util/size_argument.hpp"

#include <zarn/util.h>

#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace zarn::util {
namespace {

constexpr std::uint64_t largest_size = UINT64_MAX;
constexpr std::uint32_t largest_percent = 100;

// The "not a usable number" complaint, in the form for the zero-allowed flag in force.
void report_not_numeric(const char *text, char option, bool zero_allowed) {
    // The two wordings differ in whether zero is named as a mistake; the line with the upper limit
    // follows both.
    if (zero_allowed) {
        std::fprintf(stderr, "Invalid argument '%s' for -%c. Size must be numeric.\n", text,
                     option);
    } else {
        std::fprintf(stderr, "Invalid argument '%s' for -%c. Size must be numeric and non-zero,\n",
                     text, option);
    }
    std::fprintf(stderr, "    and must be less than %" PRIu64 "\n", largest_size);
}

// Multiplier of a unit character (already upper case); 0 for a character without one.
std::uint64_t unit_multiplier(char unit, bool base2) {
    // Callers pass upper case, so there are no lower-case rows. Base 2 steps by 1024 and base 10
    // by 1000: "2K" becomes 2048 or 2000 bytes.
    switch (unit) {
        case '\0':
        case 'B':
            return 1;
        case 'K':
            return base2 ? UINT64_C(1) << 10 : UINT64_C(1000);
        case 'M':
            return base2 ? UINT64_C(1) << 20 : UINT64_C(1000000);
        case 'G':
            return base2 ? UINT64_C(1) << 30 : UINT64_C(1000000000);
        case 'T':
            return base2 ? UINT64_C(1) << 40 : UINT64_C(1000000000000);
        case 'P':
            return base2 ? UINT64_C(1) << 50 : UINT64_C(1000000000000000);
        default:
            return 0;
    }
}

}  // namespace

bool unit_in_list(const char *unit_list, char unit) {
    // A missing unit is accepted whatever the list says; parse_size_argument enforces required
    // units itself. With a null list, a bare number is all that passes.
    return unit == '\0' || (unit_list != nullptr && std::strchr(unit_list, unit) != nullptr);
}

void report_invalid_units(char option, char unit, const char *unit_list,
                          const char *const *unit_names) {
    std::fprintf(stderr, "Argument -%c has invalid units '%c'. Must be one of ", option, unit);
    const std::size_t listed = unit_list != nullptr ? std::strlen(unit_list) : 0;
    for (std::size_t i = 0; i < listed; ++i) {
        std::fprintf(stderr, "%s'%c'", i > 0 ? "," : "", unit_list[i]);
    }
    std::fputs("\n    (", stderr);
    // Names are paired with the list by position, so printing stops at the shorter of the two and
    // a short name array is not overrun if it ends in null.
    for (std::size_t i = 0; unit_names != nullptr && i < listed && unit_names[i] != nullptr; ++i) {
        std::fprintf(stderr, "%s%s", i > 0 ? ", " : "", unit_names[i]);
    }
    std::fputs(")\n", stderr);
}

}  // namespace zarn::util

// Returns 0 for a usable size, 2 for a bad argument and 1 when the caller's list allows a unit
// that has no multiplier. Each complaint goes to stderr first. The three output pointers may be
// null.
extern "C" int parse_size_argument(const char *text, char option, const char *unit_list,
                                   const char *const *unit_names, bool *is_percent,
                                   uint32_t *percent, uint64_t *bytes, bool base2,
                                   bool units_required, bool zero_allowed) {
    using namespace zarn::util;
    if (text == nullptr) {
        text = "";
    }

    // The standard conversion would read "-1" as the largest value and let it through, so a
    // sign is refused before converting.
    const char *start = text;
    // strtoull skips leading blanks too, so the sign has to be looked for behind them: " -1" is
    // refused like "-1".
    while (std::isspace(static_cast<unsigned char>(*start))) {
        ++start;
    }
    if (*start == '-') {
        report_not_numeric(text, option, zero_allowed);
        return 2;
    }
    char *unit_part = nullptr;
    // strtoull sets errno on overflow but does not clear it on success, so an old ERANGE would
    // otherwise condemn a good number.
    errno = 0;
    const unsigned long long parsed = std::strtoull(text, &unit_part, 10);
    // Saturated values are not sizes either; they fail at the limit check below.
    const bool out_of_range = errno == ERANGE;
    const auto number = static_cast<std::uint64_t>(parsed);

    // Text without digits also lands here, since strtoull then returns 0 and leaves unit_part at
    // the start: "abc" is refused even when zero is allowed. So is "0K"; an allowed zero must be
    // written without a unit.
    if (number == 0) {
        if (!zero_allowed || *unit_part != '\0') {
            report_not_numeric(text, option, zero_allowed);
            return 2;
        }
    }

    if (is_percent != nullptr) {
        *is_percent = false;
    }

    char unit = '\0';
    // One character is the most a unit may have, so "10KB" and "10 K" both stop here.
    if (std::strlen(unit_part) > 1) {
        std::fprintf(stderr, "Invalid unit specification '%s'.\n", unit_part);
        return 2;
    }
    if (*unit_part != '\0') {
        // Upper-casing lets "10k" match a 'K' in the list, which therefore has to hold upper-case
        // letters.
        unit = static_cast<char>(std::toupper(static_cast<unsigned char>(*unit_part)));
    } else if (units_required) {
        std::fprintf(stderr, "Invalid parameter '-%c %s'.\n", option, text);
        std::fputs("  Did you specify units?\n", stderr);
        return 2;
    }

    // Comes before the multiplier lookup, so a unit this function knows is still refused when the
    // caller's list lacks it.
    if (!unit_in_list(unit_list, unit)) {
        report_invalid_units(option, unit, unit_list, unit_names);
        return 2;
    }

    std::uint64_t multiplier = 1;
    if (unit == '%') {
        if (is_percent != nullptr) {
            *is_percent = true;
            // A percentage leaves by this branch and skips the limit check: "50%" gives percent 50
            // and bytes 0, while "101%" is refused. An overflowing number is far above 100 and
            // fails here as well.
            if (number < 1 || number > largest_percent) {
                std::fprintf(stderr,
                             "Invalid argument '%s' for -%c.  Percentage must be between 1%% "
                             "and %u%%.\n",
                             text, option, static_cast<unsigned>(largest_percent));
                return 2;
            }
            if (bytes != nullptr) {
                *bytes = 0;
            }
            if (percent != nullptr) {
                *percent = static_cast<std::uint32_t>(number);
            }
            return 0;
        }
        // Without a percent output the number is taken as bytes.
    } else {
        multiplier = unit_multiplier(unit, base2);
        // Reached when the caller's list contains a character that unit_multiplier does not know,
        // which is the caller's mistake and not the user's, hence the separate code 1.
        if (multiplier == 0) {
            std::fprintf(stderr, "Internal error, unhandled unit type: %c.\n", unit);
            return 1;
        }
    }

    // Dividing first keeps the product below from wrapping. For base-2 'K' the limit is
    // 18014398509481983; one more would no longer fit in 64 bits once multiplied.
    const std::uint64_t limit = largest_size / multiplier;
    // The flag is needed when the multiplier is 1: an overflowing number was cut to the largest
    // value, which equals the limit and would pass the comparison.
    if (out_of_range || number > limit) {
        std::fprintf(stderr, "Invalid argument '%s' for -%c. Size must be less than %" PRIu64 "\n",
                     text, option, limit);
        return 2;
    }
    // Written after the last check, so a refused argument leaves bytes and percent as the caller
    // had them; is_percent may have been set already.
    if (bytes != nullptr) {
        *bytes = number * multiplier;
    }
    if (percent != nullptr) {
        *percent = 0;
    }
    return 0;
}
