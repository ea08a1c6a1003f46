// The platform step of zarn_init on Linux.
#include "zarn/api/platform_init.hpp"

#include "zarn/core/error.hpp"

namespace zarn {

qim_error_code_t platform_init(qim_error_t *err) {
    clear_error_record(err);
    return 0;
}

}  // namespace zarn
