/*
 * The attribute groups of the device kind and their dispatch.
 *
 * The groups are the table groups/kiv.def (number, name, requests, loader); their constants
 * (kiv_group_interface, ...) come from kind_groups.hpp. kiv_handle::load_attribute_group
 * opens the handle, runs the group's loader and closes the handle again; group 0 and every
 * group above the table do nothing. A request loader prepares its record, sends the request
 * on the node the dispatcher holds open, records the group's status (the mapped errno of a
 * failed request, which keeps the group from being asked again until its status is dropped)
 * and hands a successful answer to its decoder (kiv_group_decoders.hpp). The derived groups'
 * loaders (kiv_health_loaders.cpp) compute their values from other groups.
 */
#ifndef ZARN_HANDLES_KIV_GROUPS_HPP
#define ZARN_HANDLES_KIV_GROUPS_HPP

#include <zarn/error.h>

#include <cstdint>

#include "zarn/handles/kind_groups.hpp"

namespace zarn {

class kiv_handle;

// A group loader: loads `group` on a handle whose node is open, records the group's
// status as its rules say, and answers the code.
using kiv_group_loader = qim_error_code_t (*)(kiv_handle &handle, std::uint16_t group,
                                              qim_error_t *err);

// The loader of a group in the table, or null for 0 and any number above it.
kiv_group_loader kiv_loader_for(std::uint16_t group);

}  // namespace zarn

#endif
