// The NAND-module kinds: type ids, names and schemas, and group loads that answer 18.
#include "zarn/handles/nand_module_handle.hpp"

#include <zarn/handle_types.h>

#include "zarn/core/error.hpp"
#include "zarn/handles/kind_blocks.hpp"

namespace zarn {

std::uint64_t nand_module_handle::type_id() const {
    return ZARN_HANDLE_TYPE_NAND_MODULE;
}

qim_error_code_t nand_module_handle::load_attribute_group(std::uint16_t, qim_error_t *err) {
    return set_error_plain(err::not_implemented, err);
}

const char *nand_module_handle::type_name() const {
    return "nand_module";
}

qim_error_code_t nand_module_handle::attribute_group_of(std::uint32_t id, std::uint16_t *group,
                                                        qim_error_t *err) {
    return nand_module_attribute_group(id, group, err);
}

std::uint64_t csr_nand_module_handle::type_id() const {
    return ZARN_HANDLE_TYPE_CSR_NAND_MODULE;
}

qim_error_code_t csr_nand_module_handle::load_attribute_group(std::uint16_t, qim_error_t *err) {
    return set_error_plain(err::not_implemented, err);
}

const char *csr_nand_module_handle::type_name() const {
    return "csr_nand_module";
}

qim_error_code_t csr_nand_module_handle::attribute_group_of(std::uint32_t id, std::uint16_t *group,
                                                            qim_error_t *err) {
    return csr_nand_module_attribute_group(id, group, err);
}

}  // namespace zarn
