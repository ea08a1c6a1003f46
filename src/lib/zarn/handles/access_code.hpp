/*
 * The stored access code: the value the client passed to its last zarn_init. While it
 * equals the installation's access code (ZARN_ACCESS_CODE) the library is "unlocked" and
 * restricted attributes answer on every handle. 0 at load; never reset, not by zarn_fini.
 * No lock: zarn_init runs before the client uses the library from several threads.
 */
#ifndef ZARN_HANDLES_ACCESS_CODE_HPP
#define ZARN_HANDLES_ACCESS_CODE_HPP

#include <cstdint>

namespace zarn {

void store_access_code(std::uint32_t code);
std::uint32_t stored_access_code();
bool library_unlocked();

}  // namespace zarn

#endif
