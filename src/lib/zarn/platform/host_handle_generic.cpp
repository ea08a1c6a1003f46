// The generic host back end: no property is supported on this build's platforms.
#include "zarn/core/error.hpp"
#include "zarn/platform/host_handle_platform.hpp"

namespace zarn {

void host_handle_generic::load_property(std::uint32_t, qim_error_t *err) {
    set_error_plain(err::unsupported_os, err);
}

qim_error_code_t host_handle_generic::create(host_handle_platform **out, qim_error_t *err) {
    return create_host_back_end<host_handle_generic>(out, err);
}

}  // namespace zarn
