// The Linux cluster back end over the cluster reader.
#include "zarn/platform/cluster_handle_linux.hpp"

#include <memory>
#include <stdexcept>

#include "zarn/core/error.hpp"
#include "zarn/platform/property_bits.hpp"

namespace zarn {

// Copies the cluster's name or address from the shared client into the object's own fields, one
// property per load.
qim_error_code_t cluster_handle_linux::create(cluster_handle_linux **out, qim_error_t *err) {
    // Construction may throw, so *out is written only afterwards and keeps its old value on
    // failure.
    auto made = std::make_unique<cluster_handle_linux>();
    *out = made.release();
    clear_error_record(err);
    return 0;
}

void cluster_handle_linux::load_property(std::uint32_t id, qim_error_t *err) {
    try {
        const bool address = id == cluster_ip_address_property;
        std::string &field = address ? ip_address : cluster_name;
        field = address ? reader_.ip_address() : reader_.cluster_name();
        if (!field.empty()) {
            // Marks the property actually loaded, not the raw id: id 7 loads the name and marks
            // property 0.
            mark_property_filled(*this,
                                 address ? cluster_ip_address_property : cluster_name_property);
        }
    } catch (const std::runtime_error &failure) {
        set_error_formatted(err::internal_failure, err, failure.what());
    } catch (...) {
        set_error_plain(err::internal_failure, err);
    }
}

}  // namespace zarn
