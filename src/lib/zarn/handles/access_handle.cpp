// access_handle: the default of persistent_paths for kinds that keep no such list.
#include "zarn/handles/access_handle.hpp"

#include "zarn/core/error.hpp"

namespace zarn {

qim_error_code_t access_handle::persistent_paths(const char ***paths, std::uint16_t *count,
                                                 qim_error_t *err) {
    if (paths != nullptr) {
        *paths = nullptr;
    }
    if (count != nullptr) {
        *count = 0;
    }
    clear_error_record(err);
    return 0;
}

}  // namespace zarn
