/*
 * Handles that may own an open resource (a control device node for the device kinds).
 * Kinds without open semantics keep the defaults of handle_base, which refuse with
 * error 20.
 */
#ifndef ZARN_HANDLES_OPENABLE_HANDLE_HPP
#define ZARN_HANDLES_OPENABLE_HANDLE_HPP

#include <zarn/error.h>

#include "zarn/handles/handle_identity.hpp"

namespace zarn {

class openable_handle : public handle_identity {
  public:
    virtual qim_error_code_t open(qim_error_t *err) = 0;
    virtual qim_error_code_t close(qim_error_t *err) = 0;
    virtual bool is_open(qim_error_t *err) = 0;
};

}  // namespace zarn

#endif
