/*
 * The named attribute groups of the kinds that have more than one.
 *
 * Each such kind lists its groups once, in groups/<kind>.def, one row per group in number
 * order (1, 2, ...):
 *   ZARN_GROUP(number, name, requests, loader...)
 *     name      the group's constant, prefixed with the kind (kiv_group_beacon, ...)
 *     requests  what one load of the group sends to the driver, as text
 *     loader    the kind's own columns: the function or functions that load the group
 *
 * This header turns every row into its constant (`name` = number), which the schema rows
 * (schemas/<kind>.def), the kind's code and the tests use, and into a row of
 * <kind>_group_rows (number, name and requests, for lookups and checks). The kind's group
 * dispatcher includes the same file again and takes its loader column.
 */
#ifndef ZARN_HANDLES_KIND_GROUPS_HPP
#define ZARN_HANDLES_KIND_GROUPS_HPP

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <span>

namespace zarn {

struct group_row {
    std::uint16_t number;
    const char *name;
    const char *requests;
};

// True when the rows are numbered 1, 2, ... in order: a group's row is rows[number - 1].
constexpr bool numbered_in_order(std::span<const group_row> rows) {
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].number != i + 1) {
            return false;
        }
    }
    return true;
}

#define ZARN_GROUP(number, name, requests, ...) inline constexpr std::uint16_t name = number;
#include "zarn/handles/groups/adapter.def"
#include "zarn/handles/groups/kiv.def"
#include "zarn/handles/groups/vsu.def"
#undef ZARN_GROUP

#define ZARN_GROUP(number, name, requests, ...) {number, #name, requests},
inline constexpr group_row adapter_group_rows[] = {
#include "zarn/handles/groups/adapter.def"
};
inline constexpr group_row kiv_group_rows[] = {
#include "zarn/handles/groups/kiv.def"
};
inline constexpr group_row vsu_group_rows[] = {
#include "zarn/handles/groups/vsu.def"
};
#undef ZARN_GROUP

static_assert(numbered_in_order(adapter_group_rows));
static_assert(numbered_in_order(kiv_group_rows));
static_assert(numbered_in_order(vsu_group_rows));

inline constexpr std::uint16_t kiv_group_count = std::size(kiv_group_rows);

}  // namespace zarn

#endif
