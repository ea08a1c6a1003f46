/*
 * zarn::csr_adapter_handle (type id 2, "csr_adapter"): the register-access variant of the
 * adapter. Its parent would be a register-access device, which cannot be made on this
 * platform, so it never has one; opening answers 15 ("Not supported on current OS.") and
 * so does its creator. It keeps its type id, name and schema so that the exported
 * functions answer in the regular way.
 */
#ifndef ZARN_HANDLES_CSR_ADAPTER_HANDLE_HPP
#define ZARN_HANDLES_CSR_ADAPTER_HANDLE_HPP

#include <zarn/error.h>
#include <zarn/handle.h>

#include <cstdint>

#include "zarn/handles/adapter_base_handle.hpp"
#include "zarn/handles/kind_blocks.hpp"

namespace zarn {

class csr_adapter_handle : public kind_class<ZARN_HANDLE_TYPE_CSR_ADAPTER, adapter_base_handle> {
  public:
    // The adapter of `device`, whose register-access copy is asked for (and refused).
    explicit csr_adapter_handle(handle_base *device);
    ~csr_adapter_handle() override;

    qim_error_code_t open(qim_error_t *err) override;
    // 0 while not open; otherwise one level less, the last closing the parent.
    qim_error_code_t close(qim_error_t *err) override;
    bool is_open(qim_error_t *err) override;
    // Opens first; the open answers 15, which is returned with no status recorded.
    qim_error_code_t load_attribute_group(std::uint16_t group, qim_error_t *err) override;

    zarn_handle_t *parent() const { return parent_; }

  private:
    // The loader of every group of groups/csr_adapter.def.
    qim_error_code_t load_unsupported(std::uint16_t group, qim_error_t *err);

    zarn_handle_t *parent_ = nullptr;
    std::uint16_t open_count_ = 0;
    std::uint32_t open_word_ = 0;  // cleared at the last close
};

// The body of zarn_csr_adapter_create: *out null, error 15.
qim_error_code_t csr_adapter_create(csr_adapter_handle **out, qim_error_t *err);

}  // namespace zarn

#endif
