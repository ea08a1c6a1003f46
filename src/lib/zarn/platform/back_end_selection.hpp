/*
 * Which back ends the host and cluster factories select.
 *
 * This build ships the generic host back end and no cluster back end. The Linux back ends
 * (memory figures from /proc/meminfo, cluster membership from the cluster-manager commands)
 * are built all the same; select_linux_back_ends exists for tests, which switch the two
 * factories to them. It is not part of the exported interface, and nothing in the library
 * reads the environment to choose.
 */
#ifndef ZARN_PLATFORM_BACK_END_SELECTION_HPP
#define ZARN_PLATFORM_BACK_END_SELECTION_HPP

namespace zarn {

// Tests only: true makes host_handle_platform::create build a host_handle_linux and
// cluster_handle_platform::create a cluster_handle_linux; answers the previous choice.
bool select_linux_back_ends(bool selected);

bool linux_back_ends_selected();

}  // namespace zarn

#endif
