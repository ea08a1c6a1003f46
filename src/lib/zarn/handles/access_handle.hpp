/*
 * Handles that may be reached by persistent paths (VSUs, storage objects, devices).
 * Virtual slot added after clear_cache: persistent_paths.
 */
#ifndef ZARN_HANDLES_ACCESS_HANDLE_HPP
#define ZARN_HANDLES_ACCESS_HANDLE_HPP

#include <cstdint>

#include "zarn/handles/cachable_handle.hpp"

namespace zarn {

class access_handle : public cachable_handle {
  public:
    // The handle's persistent paths: an array of texts owned by the handle (or its shared
    // platform object), never by the caller. Default: null array, count 0, record set to
    // success, 0.
    virtual qim_error_code_t persistent_paths(const char ***paths, std::uint16_t *count,
                                              qim_error_t *err);
};

}  // namespace zarn

#endif
