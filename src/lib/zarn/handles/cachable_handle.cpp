// cachable_handle: the cache clearing that zarn_clear_cache reaches.
#include "zarn/handles/cachable_handle.hpp"

namespace zarn {

qim_error_code_t cachable_handle::clear_cache(qim_error_t *) {
    clear_attribute_store();
    return 0;
}

}  // namespace zarn
