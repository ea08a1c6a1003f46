// The abstract cluster back end and the factory, which selects no back end in this build.
#include "zarn/platform/cluster_handle_platform.hpp"

#include <stdexcept>

#include "zarn/core/error.hpp"
#include "zarn/platform/back_end_selection.hpp"
#include "zarn/platform/cluster_handle_linux.hpp"

namespace zarn {

cluster_handle_platform::~cluster_handle_platform() = default;

qim_error_code_t cluster_handle_platform::create(cluster_handle_platform **out, qim_error_t *err) {
    try {
        // This build selects no back end; tests may select the Linux one.
        if (linux_back_ends_selected()) {
            cluster_handle_linux *made = nullptr;
            const qim_error_code_t code = cluster_handle_linux::create(&made, err);
            if (code == 0) {
                *out = made;
            }
            return code;
        }
        return set_error_plain(err::unsupported_os, err);
    } catch (const std::runtime_error &failure) {
        return set_error_formatted(err::internal_failure, err, failure.what());
    } catch (...) {
        return set_error_plain(err::internal_failure, err);
    }
}

}  // namespace zarn
