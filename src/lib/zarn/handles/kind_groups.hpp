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

#include <zarn/error.h>

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <span>
#include <utility>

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

// Runs the loader of `group` from a kind's loader column (one loader per row, in number
// order) with `args`; a number outside the table loads nothing and answers 0.
template <typename Loader, std::size_t N, typename... Args>
qim_error_code_t run_group_loader(const Loader (&loaders)[N], std::uint16_t group, Args &&...args) {
    if (group < 1 || group > N) {
        return 0;
    }
    return loaders[group - 1](std::forward<Args>(args)...);
}

#define ZARN_GROUP(number, name, requests, ...) inline constexpr std::uint16_t name = number;
#include "zarn/handles/groups/adapter.def"
#include "zarn/handles/groups/csr_adapter.def"
#include "zarn/handles/groups/csr_kiv.def"
#include "zarn/handles/groups/host.def"
#include "zarn/handles/groups/kiv.def"
#include "zarn/handles/groups/kiv_format.def"
#include "zarn/handles/groups/pool.def"
#include "zarn/handles/groups/pool_volume.def"
#include "zarn/handles/groups/vsu.def"
#undef ZARN_GROUP

#define ZARN_GROUP(number, name, requests, ...) {number, #name, requests},
inline constexpr group_row adapter_group_rows[] = {
#include "zarn/handles/groups/adapter.def"
};
inline constexpr group_row csr_adapter_group_rows[] = {
#include "zarn/handles/groups/csr_adapter.def"
};
inline constexpr group_row csr_kiv_group_rows[] = {
#include "zarn/handles/groups/csr_kiv.def"
};
inline constexpr group_row host_group_rows[] = {
#include "zarn/handles/groups/host.def"
};
inline constexpr group_row kiv_group_rows[] = {
#include "zarn/handles/groups/kiv.def"
};
inline constexpr group_row kiv_format_group_rows[] = {
#include "zarn/handles/groups/kiv_format.def"
};
inline constexpr group_row pool_group_rows[] = {
#include "zarn/handles/groups/pool.def"
};
inline constexpr group_row pool_volume_group_rows[] = {
#include "zarn/handles/groups/pool_volume.def"
};
inline constexpr group_row vsu_group_rows[] = {
#include "zarn/handles/groups/vsu.def"
};
#undef ZARN_GROUP

static_assert(numbered_in_order(adapter_group_rows));
static_assert(numbered_in_order(csr_adapter_group_rows));
static_assert(numbered_in_order(csr_kiv_group_rows));
static_assert(numbered_in_order(host_group_rows));
static_assert(numbered_in_order(kiv_group_rows));
static_assert(numbered_in_order(kiv_format_group_rows));
static_assert(numbered_in_order(pool_group_rows));
static_assert(numbered_in_order(pool_volume_group_rows));
static_assert(numbered_in_order(vsu_group_rows));

inline constexpr std::uint16_t kiv_group_count = std::size(kiv_group_rows);

}  // namespace zarn

#endif
