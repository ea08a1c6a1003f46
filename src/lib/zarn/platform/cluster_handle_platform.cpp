// The abstract cluster back end and the factory, which selects no back end in this build.
#include "zarn/platform/cluster_handle_platform.hpp"

#include <stdexcept>

#include "zarn/core/error.hpp"

namespace zarn {

cluster_handle_platform::~cluster_handle_platform() = default;

qim_error_code_t cluster_handle_platform::create(cluster_handle_platform **, qim_error_t *err) {
    try {
        // An operating-system back end would be constructed here and stored in *out.
        return set_error_plain(err::unsupported_os, err);
    } catch (const std::runtime_error &failure) {
        return set_error_formatted(err::internal_failure, err, failure.what());
    } catch (...) {
        return set_error_plain(err::internal_failure, err);
    }
}

}  // namespace zarn
