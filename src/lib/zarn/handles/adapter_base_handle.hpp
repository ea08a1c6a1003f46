/*
 * zarn::adapter_base_handle: the abstract base of the two adapter kinds (the adapter of a
 * device and its register-access variant). An adapter is a product with a board; unlike its
 * bases it must say how it opens and closes, so open, close and is_open are pure here.
 */
#ifndef ZARN_HANDLES_ADAPTER_BASE_HANDLE_HPP
#define ZARN_HANDLES_ADAPTER_BASE_HANDLE_HPP

#include "zarn/handles/product_handle.hpp"

namespace zarn {

class adapter_base_handle : public product_handle {
  public:
    adapter_base_handle() = default;
    ~adapter_base_handle() override = default;

    qim_error_code_t open(qim_error_t *err) override = 0;
    qim_error_code_t close(qim_error_t *err) override = 0;
    bool is_open(qim_error_t *err) override = 0;
};

}  // namespace zarn

#endif
