// The abstract host back end and the factory that picks this build's back end.
#include "zarn/platform/host_handle_platform.hpp"

#include "zarn/core/error.hpp"
#include "zarn/platform/back_end_selection.hpp"
#include "zarn/platform/host_handle_linux.hpp"

namespace zarn {

host_handle_platform::~host_handle_platform() = default;

qim_error_code_t host_handle_platform::set_trim_enabled(bool, qim_error_t *err) {
    return set_error_plain(err::attribute_not_settable, err);
}

qim_error_code_t host_handle_platform::create(host_handle_platform **out, qim_error_t *err) {
    // This build selects the generic back end; tests may select the Linux one.
    if (linux_back_ends_selected()) {
        return host_handle_linux::create(out, err);
    }
    return host_handle_generic::create(out, err);
}

}  // namespace zarn
