// The generic host back end: no property is supported on this build's platforms.
#include <new>

#include "zarn/core/error.hpp"
#include "zarn/platform/host_handle_platform.hpp"

namespace zarn {

void host_handle_generic::load_property(std::uint32_t, qim_error_t *err) {
    set_error_plain(err::unsupported_os, err);
}

qim_error_code_t host_handle_generic::create(host_handle_platform **out, qim_error_t *err) {
    try {
        *out = new host_handle_generic;
    } catch (const std::bad_alloc &) {
        return set_error_plain(err::out_of_memory, err);
    } catch (...) {
        return set_error_plain(err::internal_failure, err);
    }
    clear_error_record(err);
    return 0;
}

}  // namespace zarn
