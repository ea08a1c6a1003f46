/*
 * The cluster back ends: the object behind a cluster handle that knows the name and the
 * address of the cluster this host belongs to.
 *
 * cluster_handle_platform is the abstract back end (load-once properties with the bits of
 * property_bits.hpp). cluster_handle_platform::create is the back-end factory, the one place
 * that chooses a back end: this build chooses none and answers error 15, so no cluster
 * handle is ever made. A back end for a particular operating system derives from
 * cluster_handle_platform and is created from the factory's body, inside its handlers; the
 * Linux one (cluster_handle_linux.hpp) is selected only by tests (back_end_selection.hpp).
 */
#ifndef ZARN_PLATFORM_CLUSTER_HANDLE_PLATFORM_HPP
#define ZARN_PLATFORM_CLUSTER_HANDLE_PLATFORM_HPP

#include <zarn/error.h>

#include <cstdint>
#include <string>

namespace zarn {

enum cluster_property : std::uint32_t {
    cluster_name_property = 0,
    cluster_ip_address_property = 1,
};

class cluster_handle_platform {
  public:
    cluster_handle_platform() = default;
    cluster_handle_platform(const cluster_handle_platform &) = delete;
    cluster_handle_platform &operator=(const cluster_handle_platform &) = delete;
    virtual ~cluster_handle_platform();

    // Fills the property's field and sets both its bits, or leaves them clear (with an error
    // in `err` when the query failed). The caller sets the fetched bit.
    virtual void load_property(std::uint32_t id, qim_error_t *err) = 0;

    // The back-end factory: a new back end in *out and 0, or the failing code with *out
    // untouched. A runtime error from a back end's construction becomes error 11 with its
    // text, any other exception error 11.
    static qim_error_code_t create(cluster_handle_platform **out, qim_error_t *err);

    std::uint32_t fetched_properties = 0;
    std::uint32_t available_properties = 0;
    std::string cluster_name;
    std::string ip_address;
};

}  // namespace zarn

#endif
