/*
 * The host kind ("host", handle type id 10): the machine the library runs on.
 *
 * Apart from driver_loaded, which the handle asks the library (a probe of the control
 * device nodes), every value comes from the handle's host back end, a platform object made
 * by host_handle_platform::create and owned through a platform_ref record. Attribute
 * groups:
 *   1  is_cluster_master                               back-end property 9
 *   2  driver_loaded                                   zarn_is_driver_loaded()
 *   3  ram_available_kernel, ram_total_physical, ram_total_virtual, ram_available_virtual,
 *      ram_available_physical (bytes)                  properties 4, 0, 2, 3, 1
 *   4  trim_enabled, os_trim_supported, os_trim_active, trelvan_trim_running
 *                                                      properties 5, 6, 7, 8
 * Groups 1, 3 and 4 follow the group result rule of property_bits.hpp. The kind keeps the
 * base clear_cache: clearing drops the attribute store and the group states but not the
 * back end's load-once properties, so the next read stores the same values again (or, for a
 * property whose load failed, records success without a value).
 */
#ifndef ZARN_HANDLES_HOST_HANDLE_HPP
#define ZARN_HANDLES_HOST_HANDLE_HPP

#include <cstdint>
#include <memory>

#include "zarn/handles/cachable_handle.hpp"
#include "zarn/handles/kind_blocks.hpp"
#include "zarn/platform/host_handle_platform.hpp"
#include "zarn/platform/platform_ref.hpp"

namespace zarn {

class host_handle : public kind_class<ZARN_HANDLE_TYPE_HOST, cachable_handle> {
  public:
    host_handle() = default;
    ~host_handle() override;

    // The body of zarn_host_create: a new handle over a new back end in *out and 0; the
    // back end's failure, or 6 without memory, with *out untouched.
    static qim_error_code_t create(host_handle **out, qim_error_t *err);

    // trim_enabled goes to the back end (error 5 in this build); every other id to the base.
    qim_error_code_t set_bool_attribute(std::uint32_t id, std::uint8_t value,
                                        qim_error_t *err) override;
    qim_error_code_t load_attribute_group(std::uint16_t group, qim_error_t *err) override;

    host_handle_platform *platform() const { return platform_.get(); }
    void adopt_platform(std::unique_ptr<host_handle_platform> platform) {
        platform_.adopt(std::move(platform));
    }

  private:
    // The loaders of groups/host.def: each answers its group's result and leaves the record
    // of the group's last back-end load in `detail`.
    qim_error_code_t load_cluster_master_group(qim_error_t &detail);
    qim_error_code_t load_driver_group(qim_error_t &detail);
    qim_error_code_t load_memory_group(qim_error_t &detail);
    qim_error_code_t load_trim_group(qim_error_t &detail);

    platform_link<host_handle_platform> platform_;
};

}  // namespace zarn

#endif
