/*
 * The cluster kind ("cluster", handle type id 1): the cluster this host belongs to, with
 * its name (cluster_name) and address (ip_address), both in attribute group 1.
 *
 * The values come from a cluster back end (cluster_handle_platform) owned through a
 * platform_ref record. The kind is no cachable handle, so zarn_clear_cache refuses it, and
 * its group loads record no status: every read runs load_cluster_attributes again, and the
 * back end's fetched bits keep it from being asked twice. In this build the back-end
 * factory selects no back end, so create answers error 15 and no cluster handle is made.
 *
 * Virtual slot added after those of handle_base: load_cluster_attributes.
 */
#ifndef ZARN_HANDLES_CLUSTER_HANDLE_HPP
#define ZARN_HANDLES_CLUSTER_HANDLE_HPP

#include <cstdint>
#include <memory>

#include "zarn/handles/handle_base.hpp"
#include "zarn/handles/kind_blocks.hpp"
#include "zarn/platform/cluster_handle_platform.hpp"
#include "zarn/platform/platform_ref.hpp"

namespace zarn {

class cluster_handle : public kind_class<ZARN_HANDLE_TYPE_CLUSTER, handle_base> {
  public:
    cluster_handle() = default;
    ~cluster_handle() override;

    // The body of zarn_create_cluster_handle: the back-end factory's failure is returned
    // unchanged with *out untouched; otherwise a new handle holding the back end goes to
    // *out with 0 (6 without memory, the back end deleted again).
    static qim_error_code_t create(cluster_handle **out, qim_error_t *err);

    // Group 1: load_cluster_attributes, its result returned; any other group 18. Neither
    // records a status nor writes `err`.
    qim_error_code_t load_attribute_group(std::uint16_t group, qim_error_t *err) override;

    // Stores cluster_name and ip_address from the back end (each property fetched once),
    // with the group result rule; success with nothing stored when there is no back end.
    virtual qim_error_code_t load_cluster_attributes();

    cluster_handle_platform *platform() const { return platform_.get(); }
    void adopt_platform(std::unique_ptr<cluster_handle_platform> platform) {
        platform_.adopt(std::move(platform));
    }

  private:
    platform_link<cluster_handle_platform> platform_;
};

}  // namespace zarn

#endif
