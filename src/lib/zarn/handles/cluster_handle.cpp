// cluster_handle: the cluster kind over its back end.
#include "zarn/handles/cluster_handle.hpp"

#include <zarn/fields.h>
#include <zarn/handle_types.h>

#include <new>

#include "zarn/core/error.hpp"
#include "zarn/handles/kind_blocks.hpp"
#include "zarn/platform/property_bits.hpp"

namespace zarn {

namespace {

constexpr std::uint16_t cluster_group = 1;
constexpr std::uint32_t cluster_text_size = 255;

}  // namespace

cluster_handle::~cluster_handle() = default;

qim_error_code_t cluster_handle::create(cluster_handle **out, qim_error_t *err) {
    cluster_handle_platform *backend = nullptr;
    const qim_error_code_t code = cluster_handle_platform::create(&backend, err);
    if (code != 0) {
        return code;
    }
    std::unique_ptr<cluster_handle_platform> owned(backend);
    if (!owned) {
        // A factory that answers success must deliver a back end; a handle without one is
        // never handed out.
        return set_error_plain(err::unsupported_os, err);
    }
    try {
        auto handle = std::make_unique<cluster_handle>();
        handle->adopt_platform(std::move(owned));
        *out = handle.release();
    } catch (const std::bad_alloc &) {
        return set_error_plain(err::out_of_memory, err);
    }
    return 0;
}

qim_error_code_t cluster_handle::load_attribute_group(std::uint16_t group, qim_error_t *) {
    if (group != cluster_group) {
        return err::not_implemented;
    }
    return load_cluster_attributes();
}

qim_error_code_t cluster_handle::load_cluster_attributes() {
    if (platform() == nullptr) {
        return 0;
    }
    property_group_loader<cluster_handle_platform> loader(*platform());
    // A failure while storing (no memory for a text) counts as error 11 when it happens in
    // the first step, and for the second step only when the first one had failed.
    bool first_step = true;
    try {
        loader.property(cluster_name_property, [this](const cluster_handle_platform &p) {
            write_string_value(ZARN_FIELD_CLUSTER_NAME, p.cluster_name.c_str(), cluster_text_size);
        });
        first_step = false;
        loader.property(cluster_ip_address_property, [this](const cluster_handle_platform &p) {
            write_string_value(ZARN_FIELD_IP_ADDRESS, p.ip_address.c_str(), cluster_text_size);
        });
    } catch (...) {
        if (first_step || loader.result() != 0) {
            return err::internal_failure;
        }
        return 0;
    }
    return loader.result();
}

}  // namespace zarn
