/*
 * The attribute groups of the device kind and their loaders.
 *
 * kiv_handle::load_attribute_group opens the handle, runs the group's loader from one table
 * (indexed by group number, 1..45) and closes the handle again; group 0, group 22 and every
 * group above 45 do nothing. A request loader prepares its record, sends the request on the
 * node the dispatcher holds open, records the group's status (the mapped errno of a failed
 * request, which keeps the group from being asked again until its status is dropped) and
 * hands a successful answer to its decoder (kiv_group_decoders.hpp).
 *
 * Groups 2, 12, 13, 19, 20, 21 and 43 hold values derived from other groups and from
 * per-LEB requests; their loaders belong to the health unit, which registers them here with
 * register_kiv_derived_loader at load. A derived group without a registered loader answers
 * 18 ("This capability is not currently implemented.") and records no status.
 */
#ifndef ZARN_HANDLES_KIV_GROUPS_HPP
#define ZARN_HANDLES_KIV_GROUPS_HPP

#include <zarn/error.h>

#include <cstdint>

namespace zarn {

class kiv_handle;

// Group numbers that other code of the kind names.
inline constexpr std::uint16_t kiv_group_interface = 1;
inline constexpr std::uint16_t kiv_group_selected_leb_bad = 2;
inline constexpr std::uint16_t kiv_group_device_names = 7;
inline constexpr std::uint16_t kiv_group_device_identity = 8;
inline constexpr std::uint16_t kiv_group_selected_leb_erase_count = 12;
inline constexpr std::uint16_t kiv_group_selected_leb = 22;
inline constexpr std::uint16_t kiv_group_lifetime_ext = 23;
inline constexpr std::uint16_t kiv_group_selected_leb_retired = 24;
inline constexpr std::uint16_t kiv_group_identification = 26;
inline constexpr std::uint16_t kiv_group_state = 33;
inline constexpr std::uint16_t kiv_group_count = 45;

// A group loader: loads `group` on a handle whose node is open, records the group's
// status as its rules say, and answers the code.
using kiv_group_loader = qim_error_code_t (*)(kiv_handle &handle, std::uint16_t group,
                                              qim_error_t *err);

// The loader of a group, or null for a group without one (0, 22, above 45, and a derived
// group nobody registered).
kiv_group_loader kiv_loader_for(std::uint16_t group);

// Whether `group` is one of the derived groups (2, 12, 13, 19, 20, 21, 43).
bool kiv_group_is_derived(std::uint16_t group);

// Installs the loader of a derived group; false for any other group.
bool register_kiv_derived_loader(std::uint16_t group, kiv_group_loader loader);

}  // namespace zarn

#endif
