/*
 * The Linux cluster back end: the cluster's name and address from the cluster-manager
 * client (cluster_client.hpp). Constructing it makes sure the process-wide client exists,
 * so a host without a configured manager cannot get one.
 */
#ifndef ZARN_PLATFORM_CLUSTER_HANDLE_LINUX_HPP
#define ZARN_PLATFORM_CLUSTER_HANDLE_LINUX_HPP

#include "zarn/platform/cluster_client.hpp"
#include "zarn/platform/cluster_handle_platform.hpp"

namespace zarn {

class cluster_handle_linux : public cluster_handle_platform {
  public:
    // Property 1: the address; any other id: the name. A non-empty answer sets both bits;
    // an empty one leaves the property unavailable without an error. A failed query gives
    // error 11 in `err`, its text formatted in when it has one.
    void load_property(std::uint32_t id, qim_error_t *err) override;

    // A new back end in *out, the record at success, 0. Catches nothing: a failed
    // detection or out of memory leaves as its exception, and the object is freed.
    static qim_error_code_t create(cluster_handle_linux **out, qim_error_t *err);

  private:
    cluster_reader reader_;
};

}  // namespace zarn

#endif
