// The NAND-module kinds: type ids, names and schemas, and group loads that answer 18.
#include "zarn/handles/nand_module_handle.hpp"

#include <zarn/handle_types.h>

#include "zarn/core/error.hpp"
#include "zarn/handles/kind_blocks.hpp"

namespace zarn {

qim_error_code_t nand_module_handle::load_attribute_group(std::uint16_t, qim_error_t *err) {
    return set_error_plain(err::not_implemented, err);
}

qim_error_code_t csr_nand_module_handle::load_attribute_group(std::uint16_t, qim_error_t *err) {
    return set_error_plain(err::not_implemented, err);
}

}  // namespace zarn
