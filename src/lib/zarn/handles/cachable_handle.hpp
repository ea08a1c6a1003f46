/*
 * Handles whose attribute cache a caller may drop (zarn_clear_cache).
 * Virtual slot added after those of handle_base: clear_cache.
 */
#ifndef ZARN_HANDLES_CACHABLE_HANDLE_HPP
#define ZARN_HANDLES_CACHABLE_HANDLE_HPP

#include "zarn/handles/handle_base.hpp"

namespace zarn {

class cachable_handle : public handle_base {
  public:
    // Empties every cached text (pointers stay valid), drops all other values and every
    // group status; returns 0 without writing the record.
    virtual qim_error_code_t clear_cache(qim_error_t *err);
};

}  // namespace zarn

#endif
