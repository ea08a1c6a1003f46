/*
 * The NAND-module kinds: zarn::nand_module_handle (type id 19, "nand_module") and
 * zarn::csr_nand_module_handle (type id 4, "csr_nand_module"). They carry the attributes of
 * a board record but hold nothing on this platform: no function makes a handle of them,
 * their iterations end at once, and a group load answers 18 ("This capability is not
 * currently implemented.") without recording a status. open, close and is_open keep the
 * handle_base defaults (error 20).
 */
#ifndef ZARN_HANDLES_NAND_MODULE_HANDLE_HPP
#define ZARN_HANDLES_NAND_MODULE_HANDLE_HPP

#include "zarn/handles/handle_base.hpp"
#include "zarn/handles/kind_blocks.hpp"

namespace zarn {

class nand_module_handle : public kind_class<ZARN_HANDLE_TYPE_NAND_MODULE, handle_base> {
  public:
    qim_error_code_t load_attribute_group(std::uint16_t group, qim_error_t *err) override;
};

class csr_nand_module_handle : public kind_class<ZARN_HANDLE_TYPE_CSR_NAND_MODULE, handle_base> {
  public:
    qim_error_code_t load_attribute_group(std::uint16_t group, qim_error_t *err) override;
};

}  // namespace zarn

#endif
